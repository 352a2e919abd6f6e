#include <gtest/gtest.h>

#include "store/DamagedFile.h"
#include "students/StudentNotebook.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace {

using namespace quillo;
using quillo::test::readBytes;
using quillo::test::runTask;
using quillo::test::writeBytes;
using Json = nlohmann::ordered_json;

QString rootFor(const char* name) { return test::TempHome::makeDir(QString::fromLatin1(name)); }

QStringList texts(const StudentNotebook& notebook) {
    QStringList out;
    for (const MemoryEntry& entry : notebook.entries()) out << entry.text;
    return out;
}

// What the notebook takes and what it refuses, counted in characters.
TEST(StudentNotebook, TakesAndRefusesByItsBounds) {
    StudentNotebook notebook(104, StudentNotebooks::pathOf(104, rootFor("bounds")));
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString text;
        QString replace;
        bool ok;
        const char* error;  // the start of the error
    };
    const Case cases[] = {
        {QStringLiteral("老师喜欢草莓牛奶"), {}, true, ""},
        {QStringLiteral("   "), {}, false, "记忆内容为空"},
        {QString(300, u'铃'), {}, true, ""},
        {QString(301, u'铃'), {}, false, "记忆内容超过 300 个字"},
        {emoji.repeated(300), {}, true, ""},  // 600 UTF-16 units, 300 characters
        {QStringLiteral("改过的"), QStringLiteral("m1"), true, ""},
        {QStringLiteral("不存在"), QStringLiteral("m99"), false, "没有 id 为 m99 的记忆"},
    };
    for (const Case& c : cases) {
        const StudentNotebook::Change change = notebook.remember(c.text, QStringLiteral("S1"), c.replace);
        EXPECT_EQ(change.ok, c.ok) << c.text.left(10).toStdString();
        EXPECT_TRUE(c.ok ? change.error.isEmpty() : change.error.startsWith(QString::fromUtf8(c.error)))
            << change.error.toStdString();
    }
    EXPECT_EQ(texts(notebook), (QStringList{QStringLiteral("改过的"), QString(300, u'铃'), emoji.repeated(300)}));

    EXPECT_FALSE(notebook.forget(QStringLiteral("m7")).ok);
    EXPECT_TRUE(notebook.forget(QStringLiteral("m2")).ok);
    // Forgetting by the entry's own id, as a list row hands it over.
    ASSERT_TRUE(notebook.remember(QStringLiteral("临时的"), QString()).ok);
    const StudentNotebook::Change own = notebook.forget(notebook.entries().back().id);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.id, QStringLiteral("m4"));
    EXPECT_EQ(notebook.entries().size(), 2u);

    // Full: an addition is refused and says how to go on; a replacement still works.
    while (static_cast<int>(notebook.entries().size()) < StudentNotebook::maxEntries)
        ASSERT_TRUE(notebook.remember(QStringLiteral("一件事"), QStringLiteral("S1")).ok);
    const StudentNotebook::Change full = notebook.remember(QStringLiteral("再一件"), QStringLiteral("S1"));
    EXPECT_FALSE(full.ok);
    EXPECT_TRUE(full.error.startsWith(QStringLiteral("记忆本已满（200 条）"))) << full.error.toStdString();
    EXPECT_TRUE(notebook.remember(QStringLiteral("替换"), QStringLiteral("S2"), QStringLiteral("m1")).ok);
    EXPECT_EQ(notebook.entry(QStringLiteral("m1"))->chatTileUID, QStringLiteral("S2"));
    // The teacher's correction keeps where the entry came from, and is held to the same bounds.
    EXPECT_TRUE(notebook.edit(QStringLiteral("m1"), QStringLiteral("老师改的")).ok);
    EXPECT_EQ(notebook.entry(QStringLiteral("m1"))->text, QStringLiteral("老师改的"));
    EXPECT_EQ(notebook.entry(QStringLiteral("m1"))->chatTileUID, QStringLiteral("S2"));
    EXPECT_FALSE(notebook.edit(QStringLiteral("m1"), QString(301, u'铃')).ok);
    EXPECT_FALSE(notebook.edit(QStringLiteral("m404"), QStringLiteral("x")).ok);
}

// Written and read again whole; entries a file holds beyond the bounds or without an id are not
// taken in.
TEST(StudentNotebook, IsWrittenAndReadAgainWholeAndTakesOnlySoundEntries) {
    const QString root = rootFor("round-trip");
    const QString path = StudentNotebooks::pathOf(104, root);
    {
        StudentNotebook notebook(104, path);
        ASSERT_TRUE(notebook.remember(QStringLiteral("老师生日是三月"), QStringLiteral("S1")).ok);
        ASSERT_TRUE(notebook.remember(QStringLiteral("<b>不是标签</b>"), QString()).ok);
        ASSERT_TRUE(notebook.setPinned(QStringLiteral("m2"), true).ok);
        ASSERT_TRUE(runTask(notebook.save()).ok);
    }
    StudentNotebook again(104, path);
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].chatTileUID, QStringLiteral("S1"));
    EXPECT_GT(again.entries()[0].time, 0);
    EXPECT_EQ(again.entries()[1].text, QStringLiteral("<b>不是标签</b>"));
    EXPECT_TRUE(again.entries()[1].pinned);

    writeBytes(path, QByteArray::fromStdString(
                         Json::array({Json{{"id", "m1"}, {"text", "好"}}, Json{{"text", "no id"}},
                                      Json{{"id", "m1"}, {"text", "dup"}},
                                      Json{{"id", "m3"}, {"text", std::string(301 * 3, 'a')}}, Json("not an entry"),
                                      Json{{"id", "m4"}, {"text", "也好"}, {"time", "soon"}, {"pinned", 1}}})
                             .dump()));
    StudentNotebook sound(104, path);
    EXPECT_EQ(texts(sound), (QStringList{QStringLiteral("好"), QStringLiteral("也好")}));
    EXPECT_FALSE(sound.entries()[1].pinned);
}

// A notebook that cannot be read opens empty; its file is kept under a free name before the
// first save over it.
TEST(StudentNotebook, ADamagedNotebookIsKeptUnderAFreeName) {
    const QString path = StudentNotebooks::pathOf(104, rootFor("damaged"));
    writeBytes(path, "[{\"id\":\"m1\",\"text\":\"半");
    writeBytes(path + QStringLiteral(".corrupt"), "an older copy");
    StudentNotebook notebook(104, path);
    EXPECT_TRUE(notebook.wasUnreadable());
    EXPECT_TRUE(notebook.entries().empty());
    ASSERT_TRUE(notebook.remember(QStringLiteral("新的"), QStringLiteral("S1")).ok);
    ASSERT_TRUE(runTask(notebook.save()).ok);
    EXPECT_EQ(readBytes(path + QStringLiteral(".corrupt")), QByteArray("an older copy"));
    EXPECT_EQ(readBytes(path + QStringLiteral(".corrupt.1")), QByteArray("[{\"id\":\"m1\",\"text\":\"半"));
    EXPECT_EQ(texts(StudentNotebook(104, path)), QStringList{QStringLiteral("新的")});

    // A file far larger than any notebook counts as damaged without being read whole.
    const QByteArray huge = "[" + QByteArray(StudentNotebook::maxFileBytes, ' ') + R"({"id":"m1","text":"藏在后面"}])";
    writeBytes(path, huge);
    StudentNotebook oversized(104, path);
    EXPECT_TRUE(oversized.wasUnreadable());
    EXPECT_TRUE(oversized.entries().empty());
    ASSERT_TRUE(runTask(oversized.save()).ok);
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".corrupt.2")).size(), huge.size());
    forgetDamagedFiles();
}

// Two chats with the same student at once share one notebook: no entry is lost, whatever order
// their saves finish in.
TEST(StudentNotebooks, TwoChatsWithOneStudentNeverLoseAnEntry) {
    const QString root = rootFor("shared");
    StudentNotebooks notebooks(root);
    const std::shared_ptr<StudentNotebook> first = notebooks.of(104);
    const std::shared_ptr<StudentNotebook> second = notebooks.of(104);
    ASSERT_EQ(first, second);
    EXPECT_NE(notebooks.of(105), first);
    std::vector<QCoro::Task<WriteResult>> saves;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(first->remember(QStringLiteral("一班的事%1").arg(i), QStringLiteral("S1")).ok);
        saves.push_back(first->save());
        ASSERT_TRUE(second->remember(QStringLiteral("二班的事%1").arg(i), QStringLiteral("S2")).ok);
        saves.push_back(second->save());
    }
    for (auto& save : saves) EXPECT_TRUE(runTask(std::move(save)).ok);
    EXPECT_EQ(StudentNotebook(104, StudentNotebooks::pathOf(104, root)).entries().size(), 20u);
}

// The system message's part: pinned first, then the relevant, then the newest, each whole, within
// the budget; nothing for an empty notebook.
TEST(NotebookPrompt, PinnedThenRelevantThenRecentWithinTheBudget) {
    StudentNotebook notebook(104, StudentNotebooks::pathOf(104, rootFor("prompt")));
    EXPECT_EQ(notebookPrompt(notebook), QString());
    for (const char* text : {"一：最早的事", "二：钉住的事", "三：相关的事", "四：较新的事", "五：最新的事"})
        ASSERT_TRUE(notebook.remember(QString::fromUtf8(text), QStringLiteral("S1")).ok);
    ASSERT_TRUE(notebook.setPinned(QStringLiteral("m2"), true).ok);
    const QString heading = notebookPrompt(notebook).section(u'\n', 0, 0);
    const auto lines = [&](const QStringList& relevant, int budget) {
        return notebookPrompt(notebook, relevant, budget).split(u'\n').mid(1);
    };
    EXPECT_EQ(lines({QStringLiteral("m3")}, 2000),
              (QStringList{"- [m2] 二：钉住的事", "- [m3] 三：相关的事", "- [m5] 五：最新的事", "- [m4] 四：较新的事",
                           "- [m1] 一：最早的事"}));
    // Room for the heading and three entries of thirteen characters a line.
    const int budget = static_cast<int>(heading.size()) + 3 * 14;
    EXPECT_EQ(lines({QStringLiteral("m3"), QStringLiteral("m404")}, budget),
              (QStringList{"- [m2] 二：钉住的事", "- [m3] 三：相关的事", "- [m5] 五：最新的事"}));
    EXPECT_EQ(notebookPrompt(notebook, {}, 5), QString()) << "not even the heading fits";
}

// What the teacher's message shares with an entry ranks it: pairs of characters in Chinese, whole
// words in English, rarer ones above common ones, newer first among equals.
TEST(StudentNotebook, RanksEntriesByWhatTheyShareWithAText) {
    StudentNotebook notebook(104, StudentNotebooks::pathOf(104, rootFor("relevance")));
    for (const char* text : {"老师喜欢草莓蛋糕", "老师的生日在三月", "We watched the Stars together", "老师怕猫",
                             "老师喜欢喝咖啡", "老师喜欢草莓"})
        ASSERT_TRUE(notebook.remember(QString::fromUtf8(text), QStringLiteral("S1")).ok);
    struct Case {
        const char* text;
        QStringList best;  // the first ids, in order
    };
    const Case cases[] = {
        {"你还记得我喜欢的草莓蛋糕吗？", {"m1", "m6"}},
        {"下个月是我的生日", {"m2"}},
        {"do you remember the STARS?", {"m3"}},
        {"猫", {"m4"}},
        {"今天天气不错", {}},
        {"！？……", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QStringList ids = notebook.relevantIds(QString::fromUtf8(c.text));
        EXPECT_EQ(ids.mid(0, c.best.size()), c.best) << c.text;
        if (c.best.isEmpty()) {
            EXPECT_TRUE(ids.isEmpty()) << c.text;
        }
    }
    EXPECT_EQ(notebook.relevantIds(QStringLiteral("老师"), 2).size(), 2);
    // A changed text is ranked by what it says now.
    ASSERT_TRUE(notebook.edit(QStringLiteral("m4"), QStringLiteral("老师养了一只狗")).ok);
    EXPECT_TRUE(notebook.relevantIds(QStringLiteral("猫")).isEmpty());
    EXPECT_EQ(notebook.relevantIds(QStringLiteral("狗")), QStringList{QStringLiteral("m4")});
}

// A notebook whose file was replaced underneath (a restore) reads it again when told.
TEST(StudentNotebooks, ReloadReadsWhatTheFileHoldsNow) {
    const QString root = rootFor("reload");
    StudentNotebooks notebooks(root);
    const std::shared_ptr<StudentNotebook> notebook = notebooks.of(104);
    ASSERT_TRUE(notebook->remember(QStringLiteral("旧的"), QStringLiteral("S1")).ok);
    writeBytes(StudentNotebooks::pathOf(104, root), R"([{"id":"m7","text":"恢复的"}])");
    int changes = 0;
    QObject::connect(notebook.get(), &StudentNotebook::changed, [&changes] { ++changes; });
    notebooks.reloadAll();
    EXPECT_EQ(texts(*notebook), QStringList{QStringLiteral("恢复的")});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notebook->remember(QStringLiteral("新的"), QString()).id, QStringLiteral("m8"));
}

}  // namespace
