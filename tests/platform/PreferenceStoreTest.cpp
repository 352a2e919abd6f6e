/*
 * Checks a typed preference store that keeps its values in a JSON file. The setters return tasks
 * that runTask drives to a bool, true once the change is on disk, while memory changes before
 * that. A restart is imitated by building a second store on the same path, so what it reads can
 * only have come from the file. Damaged content makes open() throw and leaves the store closed,
 * and a write that cannot reach the disk ends in false.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "platform/PreferenceStore.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

using quillo::PreferenceStore;
using quillo::PrefKind;
using quillo::PrefValue;
using quillo::test::runTask;

namespace {

// Gives a path inside a test folder and creates no file there, so a store starts without saved
// values unless the test writes the file first.
QString storePath() {
    return quillo::test::TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
}

using quillo::test::readBytes;

TEST(PreferenceStore, DefaultFileLivesInTheConfigurationFolderOutsideTheHomeDataRoot) {
    const QString path = PreferenceStore::defaultFilePath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << path.toStdString();
    EXPECT_FALSE(path.contains(QStringLiteral("Quillo-AI/Quillo-AI")));
}

TEST(PreferenceStore, EveryKindSurvivesARestartWithItsKindAndOrder) {
    const QString path = storePath();
    {
        PreferenceStore store(path);
        EXPECT_TRUE(runTask(store.setText(QStringLiteral("name"), QStringLiteral("老师"))));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through a double
        // would read back as 9007199254740992.
        EXPECT_TRUE(runTask(store.setInteger(QStringLiteral("count"), 9007199254740993LL)));
        EXPECT_TRUE(runTask(store.setReal(QStringLiteral("width"), 1228.0)));
        EXPECT_TRUE(runTask(store.setBoolean(QStringLiteral("flag"), false)));
        EXPECT_TRUE(runTask(store.setTextList(QStringLiteral("colour"), {QStringLiteral("76"), QStringLiteral("91")})));
    }
    // Owner-only, and reals keep their fraction on disk so the kind is not lost.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(readBytes(path).contains("\"width\":1228.0"));
    EXPECT_TRUE(readBytes(path).contains("老师"));  // not escaped

    PreferenceStore reopened(path);
    // The expected order is the order of the first writes. Sorted keys would put "colour" first
    // and "width" last.
    EXPECT_EQ(reopened.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("count"), QStringLiteral("width"),
                                            QStringLiteral("flag"), QStringLiteral("colour")}));
    EXPECT_EQ(std::get<QString>(*reopened.value(QStringLiteral("name"))), QStringLiteral("老师"));
    EXPECT_EQ(std::get<qint64>(*reopened.value(QStringLiteral("count"))), 9007199254740993LL);
    EXPECT_EQ(quillo::kindOf(*reopened.value(QStringLiteral("width"))), PrefKind::Real);
    // A stored false must stay distinct from an absent key: the optional holds a value here and is
    // empty for "missing" below.
    EXPECT_EQ(std::get<bool>(*reopened.value(QStringLiteral("flag"))), false);
    EXPECT_EQ(std::get<QStringList>(*reopened.value(QStringLiteral("colour"))).size(), 2);
    EXPECT_FALSE(reopened.value(QStringLiteral("missing")).has_value());

    // The check opens another store on the file, so it proves that the removal reached the disk
    // and not just the memory of the store that made it.
    EXPECT_TRUE(runTask(reopened.remove(QStringLiteral("count"))));
    EXPECT_FALSE(PreferenceStore(path).contains(QStringLiteral("count")));
    EXPECT_TRUE(runTask(reopened.clear()));
    EXPECT_TRUE(PreferenceStore(path).keys().isEmpty());
}

TEST(PreferenceStore, WriteChangesMemoryBeforeItIsPersisted) {
    PreferenceStore store(storePath());
    // The task is kept and not yet run to its end, so the next read sees the state before the
    // write has been waited for.
    auto pending = store.setInteger(QStringLiteral("themeIndex"), 2);
    EXPECT_EQ(std::get<qint64>(*store.value(QStringLiteral("themeIndex"))), 2);
    EXPECT_TRUE(runTask(std::move(pending)));
}

TEST(PreferenceStore, DamagedFileFailsToOpenAndALaterRequestTriesAgain) {
    struct Case {
        const char* content;
    };
    // In order: truncated JSON, an array at the top, a nested object, a list with a number in it,
    // a null, and a byte 0xFF, which never occurs in UTF-8.
    for (const Case& c : {Case{"{\"a\":"}, Case{"[1,2]"}, Case{"{\"a\":{\"nested\":1}}"}, Case{"{\"a\":[\"x\",3]}"},
                          Case{"{\"a\":null}"}, Case{"{\"a\":\"\xff\"}"}}) {
        const QString path = storePath();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        // Constructing on a damaged file must not throw, because the content is read by open() or
        // by the first use.
        PreferenceStore store(path);
        EXPECT_THROW(store.open(), quillo::PreferenceError) << c.content;
        EXPECT_FALSE(store.isOpen());
        // Repaired by hand: the next use loads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"a\":true}");
        f.close();
        EXPECT_TRUE(std::get<bool>(*store.value(QStringLiteral("a"))));
    }
}

TEST(PreferenceStore, FailedWriteCompletesWithFalse) {
    const QString blocker = quillo::test::TempHome::makeDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    PreferenceStore store(blocker + QStringLiteral("/preferences.json"));  // its folder is a regular file
    // The failure arrives as the task's result and not as an exception.
    EXPECT_FALSE(runTask(store.setBoolean(QStringLiteral("x"), true)));
    EXPECT_TRUE(std::get<bool>(*store.value(QStringLiteral("x"))));  // memory already changed
}

}  // namespace
