/*
 * Checks how a damaged data file is moved aside to a ".corrupt" name before a save may write over
 * it, and how saves are refused when no such name can be had. Some tests call keepDamagedCopy
 * directly; the others mark a path with noteUnreadableFile and then run saveJsonToPath, which acts
 * on the mark. Marks live outside the fixture and last until they are settled or forgotten, so the
 * fixture clears them before and after a test. Results are read from the disk, the captured log
 * and the list of toasts.
 */
#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "store/DamagedFile.h"
#include "store/JsonStore.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ostream>

#include <unistd.h>

// GoogleTest finds this overload through the namespace of QString, so it has to stand in the
// global namespace. Moved into the unnamed namespace below, it would no longer be found for
// printing.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using quillo::test::CapturedLog;
using quillo::test::readBytes;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;
using quillo::test::TempHome;
using quillo::test::writeBytes;
using namespace quillo;

class DamagedFileTest : public ::testing::Test {
protected:
    // Clears marks first, then names the folder after the running test, which keeps the ".corrupt"
    // files of one test from taking names in another.
    void SetUp() override {
        forgetDamagedFiles();
        folder = TempHome::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        path = folder + QStringLiteral("/list.json");
    }
    void TearDown() override { forgetDamagedFiles(); }

    // Every name ".corrupt" to ".corrupt.99" taken: no copy can be made.
    void takeEveryCopyName() {
        // The bare suffix and the numbers 1 to 99 together make a hundred names.
        writeBytes(path + QStringLiteral(".corrupt"), "old");
        for (int n = 1; n < 100; ++n) writeBytes(path + QStringLiteral(".corrupt.%1").arg(n), "old");
    }

    QString folder;
    QString path;
    // Built anew with the fixture for each test. The toast list is compared as a whole, so an
    // unexpected message fails a test just as a missing one does.
    ScriptedInteraction ui;
};

TEST_F(DamagedFileTest, MovesTheFileToTheFirstFreeNameAndReplacesNothing) {
    // The dangling link needs its own kind because QFileInfo::exists follows links and answers
    // false for it. A search relying on that answer alone would take the name for free.
    enum class Taken { File, Folder, DanglingLink };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Taken>> taken;  // suffixes already in use
        const char* expected;
    };
    // Names are tried from the bare suffix upwards. With ".corrupt" and ".corrupt.2" in use, the
    // search stops at ".corrupt.1" and does not go on behind the highest number.
    const Case cases[] = {
        {"nothing taken", {}, ".corrupt"},
        {"first taken", {{".corrupt", Taken::File}}, ".corrupt.1"},
        {"two taken, one a folder", {{".corrupt", Taken::File}, {".corrupt.1", Taken::Folder}}, ".corrupt.2"},
        {"a dangling link counts as taken", {{".corrupt", Taken::DanglingLink}}, ".corrupt.1"},
        {"a gap is used", {{".corrupt", Taken::File}, {".corrupt.2", Taken::File}}, ".corrupt.1"},
    };
    for (const Case& c : cases) {
        // Each case gets a folder of its own, since the copy made by one case would otherwise
        // count as taken in the next.
        const QString dir = TempHome::makeDir(QString::fromUtf8(c.name).replace(' ', '_'));
        const QString file = dir + QStringLiteral("/ChatTilesGroups.json");
        writeBytes(file, "[{\"broken");
        for (const auto& [suffix, kind] : c.taken) {
            const QString taken = file + QString::fromUtf8(suffix);
            if (kind == Taken::File) writeBytes(taken, "earlier copy");
            // Writing a file below the name turns the name itself into a folder with content,
            // which can be checked afterwards.
            if (kind == Taken::Folder) writeBytes(taken + QStringLiteral("/inside"), "x");
            if (kind == Taken::DanglingLink) {
                ASSERT_TRUE(QFile::link(dir + QStringLiteral("/nowhere"), taken));
            }
        }
        const std::optional<QString> kept = keepDamagedCopy(file);
        ASSERT_TRUE(kept.has_value()) << c.name;
        EXPECT_EQ(*kept, file + QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(readBytes(*kept), "[{\"broken") << c.name;
        // The damaged file is moved, not duplicated: its old path must be free afterwards.
        EXPECT_FALSE(QFileInfo::exists(file)) << c.name;
        // A second pass over the same list shows that whatever held a name before the move still
        // holds it, content included. The link is checked with isSymLink, which looks at the link
        // and not at its absent target.
        for (const auto& [suffix, kind] : c.taken) {
            const QFileInfo taken(file + QString::fromUtf8(suffix));
            switch (kind) {
            case Taken::File:
                EXPECT_EQ(readBytes(taken.filePath()), "earlier copy") << c.name;
                break;
            case Taken::Folder:
                EXPECT_EQ(readBytes(taken.filePath() + QStringLiteral("/inside")), "x") << c.name;
                break;
            case Taken::DanglingLink:
                EXPECT_TRUE(taken.isSymLink()) << c.name;
                break;
            }
        }
    }
}

TEST_F(DamagedFileTest, WhateverStandsAtThePathIsMovedAside) {
    writeBytes(path + QStringLiteral("/blocker"), "x");  // a folder where the file belongs
    const std::optional<QString> kept = keepDamagedCopy(path);
    // Comparing the optional itself also fails on an empty result, so the dereference below is
    // reached only with a value.
    ASSERT_EQ(kept, path + QStringLiteral(".corrupt"));
    EXPECT_EQ(readBytes(*kept + QStringLiteral("/blocker")), "x");
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(DamagedFileTest, NoCopyLeavesTheFileInPlace) {
    // All hundred names taken.
    writeBytes(path, "damaged");
    takeEveryCopyName();
    CapturedLog log;
    EXPECT_EQ(keepDamagedCopy(path), std::nullopt);
    EXPECT_EQ(readBytes(path), "damaged");
    EXPECT_EQ(readBytes(path + QStringLiteral(".corrupt.99")), "old");
    // Counted here because the same log keeps collecting during the failing moves further down.
    ASSERT_EQ(log.lines().size(), 1u);

    // A name the file system refuses (longer than a file name may be once ".corrupt" is added).
    const QString longName = folder + QLatin1Char('/') + QString(250, QLatin1Char('n'));
    // The 250 letters fit the usual Linux limit of 255 bytes for a name, so the file can be
    // written. With the 8 characters of ".corrupt" the name reaches 258 and the move fails.
    writeBytes(longName, "damaged");
    EXPECT_EQ(keepDamagedCopy(longName), std::nullopt);
    EXPECT_EQ(readBytes(longName), "damaged");

    // Nothing there: nothing to keep.
    EXPECT_EQ(keepDamagedCopy(folder + QStringLiteral("/missing.json")), std::nullopt);
}

TEST_F(DamagedFileTest, TheFirstSaveOverAnUnreadableFileKeepsItOnce) {
    // The byte 0xff cannot occur in UTF-8, so this is a file that readJson would reject.
    writeBytes(path, "[\"\xff\"]");
    // The first text is the toast for a copy that was kept, the second the toast for a save that
    // was refused.
    noteUnreadableFile(path, {QStringLiteral("已保留"), QStringLiteral("未保存")});
    ASSERT_TRUE(runTask(saveJsonToPath(path, QByteArrayLiteral("[1]"))).ok);
    EXPECT_EQ(readBytes(path + QStringLiteral(".corrupt")), "[\"\xff\"]");
    EXPECT_EQ(readBytes(path), "[1]");
    // The mark is used up by the first save, so this one overwrites "[1]" without another copy or
    // toast.
    ASSERT_TRUE(runTask(saveJsonToPath(path, nlohmann::ordered_json::array({2}))).ok);
    EXPECT_EQ(readBytes(path), "[2]");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt.1"))) << "one copy, before the first save only";
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("已保留")});
}

TEST_F(DamagedFileTest, WithoutACopySavesStayRefusedForTheRun) {
    writeBytes(path, "damaged");
    takeEveryCopyName();
    noteUnreadableFile(path, {QStringLiteral("已保留"), QStringLiteral("未保存")});
    CapturedLog log;
    // The second round shows that a refusal does not use up the mark: the damaged file is still
    // protected from the next save.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const WriteResult result = runTask(saveJsonToPath(path, QByteArrayLiteral("[]")));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(readBytes(path), "damaged");
    }
    // Even once a name is free again: the run has decided.
    QFile::remove(path + QStringLiteral(".corrupt.7"));
    EXPECT_FALSE(runTask(saveJsonToPath(path, QByteArrayLiteral("[]"))).ok);
    EXPECT_EQ(readBytes(path), "damaged");
    // Each refused save tells the user again, so two attempts in the loop and one after it give
    // three toasts.
    EXPECT_EQ(ui.toasts, (QStringList{QStringLiteral("未保存"), QStringLiteral("未保存"), QStringLiteral("未保存")}));
    // Only lines with this prefix are counted, so other log output cannot disturb the number.
    int refusals = 0;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("损坏的文件无法备份，本次运行不再保存: "))) ++refusals;
    EXPECT_EQ(refusals, 3);

    // Read whole again (an import put a good file there): saves write as usual.
    noteReadableFile(path);
    ASSERT_TRUE(runTask(saveJsonToPath(path, QByteArrayLiteral("[]"))).ok);
    EXPECT_EQ(readBytes(path), "[]");
}

TEST_F(DamagedFileTest, AFileGoneOrHeldIsNotMoved) {
    // Deleted since (its chat went): the save simply writes.
    noteUnreadableFile(path);
    // Nothing stands at the path, so there is no copy to make and the missing copy is no ground
    // for a refusal.
    ASSERT_TRUE(runTask(saveJsonToPath(path, QByteArrayLiteral("[]"))).ok);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt")));

    // Held saves write nothing, and the file they protect stays where it is.
    writeBytes(path, "restored");
    noteUnreadableFile(path);
    holdWritesBelow(folder);
    CapturedLog log;
    // The hold is looked at before the mark leads to a move. In the other order the file would end
    // up under ".corrupt" with nothing written in its place.
    EXPECT_FALSE(runTask(saveJsonToPath(path, QByteArrayLiteral("[]"))).ok);
    // An empty path lifts the hold. TearDown does not do this, so it must happen before the test
    // ends.
    holdWritesBelow(QString());
    EXPECT_EQ(readBytes(path), "restored");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
}

}  // namespace
