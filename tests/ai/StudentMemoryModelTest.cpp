/*
 * Checks the list model behind a student's memory page against notebooks, a student catalogue and
 * a chat list that are shared services. A test writes a notebook file into a data root of its own,
 * opens the model on it, then changes entries through the model or behind its back. Results are
 * read from three sides: the rows and signals of the model, the JSON file, and the toasts and
 * questions recorded by the scripted interaction. The file must be written before the model opens
 * the notebook, and pending writes must be over before the file is read back.
 */
#include <gtest/gtest.h>

#include "ai/StudentMemoryModel.h"
#include "chat/ChatListStore.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <memory>
#include <time.h>

using namespace quillo;
using quillo::test::readBytes;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;
using quillo::test::services;
using quillo::test::writeBytes;
using Json = nlohmann::ordered_json;
using Role = StudentMemoryModel::Role;

namespace {

// Kept as 64 bits for the catalogue and the paths. The model takes an int, so the value has to fit
// one.
constexpr qint64 kStudent = 104;
// Lies in the past on purpose: an entry added or edited during a test gets the current time and so
// sorts above the ones dated from here.
constexpr qint64 kNovember = 1700000000000;  // 2023-11-14 22:13:20 UTC

// Builds one entry as the notebook file stores it. An empty chat means written by hand, and a chat
// uid that is not in the chat list reads as a deleted chat.
Json entry(const char* id, const char* text, const char* chat, qint64 time, bool pinned = false) {
    return {{"id", id}, {"text", text}, {"chatTileUID", chat}, {"time", time}, {"pinned", pinned}};
}

// The screen's model on a fresh data root: the shared notebooks, catalogue and chat list of the
// application's services, a student named 星野 and one chat with her, "和星野的聊天" (uid "c1").
class StudentMemoryTest : public ::testing::Test {
protected:
    // The data root is set before the notebooks are first asked for a path, and its folder is
    // named after the running test. The student and the chat have to be in the shared services
    // before the model is opened, because titles and sources are looked up there.
    void SetUp() override {
        // Times are shown in local time; the expected texts are UTC.
        qputenv("TZ", "UTC");
        // Changing the variable alone is not enough: the C library may hold on to the zone it read
        // earlier until tzset reads it again.
        tzset();
        const QString root = quillo::test::TempHome::makeDir(QString::fromStdString(
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) +
                             QStringLiteral("/Quillo-AI");
        QDir().mkpath(root);
        DataRoot::set(root);
        StudentCatalogue& catalogue = services().catalogue();
        catalogue.mutableCatalogue().put(EStudent::custom(kStudent, QString(), QStringLiteral("星野"), QString()));
        ChatTile chat;
        chat.senderId = kStudent;
        chat.chatTileUID = QStringLiteral("c1");
        chat.chatTileName = QStringLiteral("星野");
        chat.tileTitle = QStringLiteral("和星野的聊天");
        services().chatList().appendToFirstGroup(chat);
    }
    // Saves run in the background. Without this wait a late write of one test could run on while
    // the next one already sets up its own data root.
    void TearDown() override { quillo::test::waitForFileWrites(); }

    // Writes the notebook file before anything opens it, then opens the page's model on it.
    void open(const Json& entries) {
        writeBytes(path(), QByteArray::fromStdString(entries.dump()));
        openModel();
    }
    void openModel() {
        model = std::make_unique<StudentMemoryModel>();
        // Attached while the model is still empty, so the filling by the setters below is checked
        // too. In Fatal mode a broken rule of the item model contract aborts the run instead of
        // just failing one expectation.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->setCatalogue(&services().catalogue());
        model->setChats(&services().chatList());
        model->setNotebooks(&services().notebooks());
        // The student comes last, when the catalogue, the chats and the notebooks it is looked up
        // in are already connected.
        model->setStudentId(static_cast<int>(kStudent));
    }
    static QString path() { return StudentNotebooks::pathOf(kStudent); }
    // Gives the notebook from the same shared service the model uses, so a change made through it
    // should show up in the rows. It stays with kStudent even after the model has been switched to
    // another student.
    std::shared_ptr<StudentNotebook> notebook() const { return services().notebooks().of(kStudent); }
    QVariant at(int row, Role role) const { return model->index(row).data(role); }
    QString text(int row, Role role) const { return at(row, role).toString(); }
    // Rows are ordered by the time of their last change, in milliseconds.
    static void nextMillisecond() {
        // Two changes within one millisecond would tie, and a tie is settled by the order in the
        // file, with the later one on top. Waiting until the clock has moved on makes the newer
        // change win by its time. A failed ASSERT leaves just this helper, not the test that
        // called it.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(quillo::test::spinUntil([now] { return QDateTime::currentMSecsSinceEpoch() > now; }));
    }
    // Reads through toString, so a bool role arrives as "true" or "false" and can be compared as
    // text like the others.
    QStringList column(Role role) const {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row) out << at(row, role).toString();
        return out;
    }
    // The file as a later start reads it.
    static Json onDisk() { return Json::parse(readBytes(path()).toStdString()); }
    // Ids in file order, which is not the order on screen: a new entry is appended to the file but
    // shown at the top of the list.
    static QStringList idsOnDisk() {
        QStringList out;
        for (const Json& e : onDisk()) out << QString::fromStdString(e["id"].get<std::string>());
        return out;
    }

    ScriptedInteraction ui;
    std::unique_ptr<StudentMemoryModel> model;
    // Declared after the model so that it is destroyed first and does not outlive what it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(StudentMemoryTest, PinnedFirstThenNewestWithEveryRole) {
    // m3 is the second oldest but pinned, so it leads. m4 and m2 share a time, and m4 wins because
    // it stands later in the file. Then comes m1, and m5 with time 0 sinks to the end.
    open(Json::array({entry("m1", "老师喜欢草莓牛奶", "c1", kNovember),
                      entry("m2", "老师的生日在四月", "", kNovember + 60'000),
                      entry("m3", "一起去过水族馆", "gone", kNovember - 60'000, true),
                      entry("m4", "老师怕打雷", "c1", kNovember + 60'000),  // same time as m2, written later
                      entry("m5", "很久以前的事", "", 0)}));
    EXPECT_EQ(model->title(), services().catalogue().displayName(kStudent) + "的记忆");
    EXPECT_TRUE(model->title().contains("星野"));
    EXPECT_EQ(model->count(), 5);
    EXPECT_EQ(model->total(), 5);
    EXPECT_EQ(model->emptyText(), "");
    EXPECT_EQ(model->ids(), (QStringList{"m3", "m4", "m2", "m1", "m5"}));
    EXPECT_EQ(column(Role::TextRole),
              (QStringList{"一起去过水族馆", "老师怕打雷", "老师的生日在四月", "老师喜欢草莓牛奶", "很久以前的事"}));
    // The uid "gone" belongs to no chat in the list, so m3 counts as coming from a deleted chat.
    // m2 and m5 have no uid and count as handwritten.
    EXPECT_EQ(column(Role::SourceRole), (QStringList{"来自已删除的聊天", "来自「和星野的聊天」", "老师手写",
                                                     "来自「和星野的聊天」", "老师手写"}));
    // kNovember is 22:13:20, so a minute less gives 22:12 and a minute more 22:14; seconds are cut
    // off. A time of 0 is shown as unknown, not as a date in 1970.
    EXPECT_EQ(column(Role::TimeTextRole), (QStringList{"2023-11-14 22:12", "2023-11-14 22:14", "2023-11-14 22:14",
                                                       "2023-11-14 22:13", "时间未知"}));
    EXPECT_EQ(column(Role::PinnedRole), (QStringList{"true", "false", "false", "false", "false"}));
    EXPECT_EQ(column(Role::IdRole), model->ids());
    // QML delegates reach the roles by these names. A renamed role would still compile and fail
    // only when the page is shown.
    const QHash<int, QByteArray> names = model->roleNames();
    EXPECT_EQ(names.value(Role::IdRole), "memoryId");
    EXPECT_EQ(names.value(Role::TextRole), "text");
    EXPECT_EQ(names.value(Role::SourceRole), "source");
    EXPECT_EQ(names.value(Role::TimeTextRole), "timeText");
    EXPECT_EQ(names.value(Role::PinnedRole), "pinned");
}

TEST_F(StudentMemoryTest, SourcesFollowTheChatList) {
    open(Json::array({entry("m1", "老师喜欢草莓牛奶", "c1", kNovember)}));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

    // The first two arguments are the group and the chat within it; the last is the unread number
    // as text. Just the title matters here: the row has to take it over with a dataChanged for the
    // source role alone.
    services().chatList().editChat(0, 0, QStringLiteral("星野（AI）"), QStringLiteral("0"));
    EXPECT_EQ(text(0, Role::SourceRole), "来自「星野（AI）」");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Role::SourceRole});

    // The entry outlives its chat. Its row stays and merely changes its source text, which is why
    // no reset may occur.
    runTask(services().chatList().deleteChat(0, 0, false));
    EXPECT_EQ(text(0, Role::SourceRole), "来自已删除的聊天");
    EXPECT_EQ(reset.size(), 0);
}

TEST_F(StudentMemoryTest, TheSearchNarrowsByTextIgnoringCaseAndSaysWhenNothingIsFound) {
    // The times are a millisecond apart, so the full order is fixed as m3, m2, m1 and a search has
    // to keep it.
    open(Json::array({entry("m1", "老师喜欢 Strawberry 牛奶", "c1", kNovember),
                      entry("m2", "老师的生日在四月", "", kNovember + 1),
                      entry("m3", "strawberry 蛋糕也喜欢", "", kNovember + 2)}));
    // The first three queries find something, so the text stays empty and nothing is emitted. The
    // two misses carry different words and emit once each, and the cleared query emits the third
    // time.
    QSignalSpy emptyChanged(model.get(), &StudentMemoryModel::emptyTextChanged);
    struct Case {
        QString query;
        QStringList ids;
        QString empty;
    };
    const Case cases[] = {
        {"STRAWBERRY", {"m3", "m1"}, ""},
        {"  喜欢 ", {"m3", "m1"}, ""},  // the field's spaces around the words do not count
        {"生日", {"m2"}, ""},
        {"和星野的聊天", {}, "没有找到包含「和星野的聊天」的记忆"},  // the source is not searched
        {"不存在", {}, "没有找到包含「不存在」的记忆"},
        {"", {"m3", "m2", "m1"}, ""},
    };
    // The cases run on one model and their order matters: the number of emptyText changes checked
    // below depends on which query follows which.
    for (const Case& c : cases) {
        model->setQuery(c.query);
        EXPECT_EQ(model->ids(), c.ids) << c.query.toStdString();
        EXPECT_EQ(model->emptyText(), c.empty) << c.query.toStdString();
        EXPECT_EQ(model->count(), c.ids.size());
        // count follows the search, while total keeps counting the whole notebook.
        EXPECT_EQ(model->total(), 3);
    }
    EXPECT_EQ(emptyChanged.size(), 3);  // each miss names its words, then the list is back

    // An entry the search hides is still changed where it is.
    model->setQuery("生日");
    // Created after the query is set, so that the change of count caused by the search itself is
    // not recorded.
    QSignalSpy counts(model.get(), &StudentMemoryModel::countChanged);
    // The new text lacks 生日, so the visible list still holds m2 alone. The total goes from 3 to 4,
    // and that is enough for countChanged to be emitted although count stays at 1.
    ASSERT_TRUE(runTask(model->addEntry("草莓大福 strawberry")));
    EXPECT_EQ(model->ids(), (QStringList{"m2"}));
    EXPECT_EQ(model->total(), 4);
    EXPECT_EQ(counts.size(), 1);
    // The entry added behind the search appears as m4, and on top because it carries the current
    // time.
    model->setQuery("Strawberry");
    EXPECT_EQ(model->ids(), (QStringList{"m4", "m3", "m1"}));
}

TEST_F(StudentMemoryTest, AnEmptyNotebookSaysSoAndTheTitleFollowsNicknames) {
    // No file has been written for this student, so a missing notebook opens as an empty one.
    openModel();
    EXPECT_EQ(model->count(), 0);
    EXPECT_EQ(model->emptyText(), "还没有记忆\n和她聊天时记下的事会出现在这里，\n也可以点右下角「+」写一条");
    // With no entries at all the hint for an empty notebook wins over the "nothing found" text,
    // whatever the query is.
    model->setQuery("草莓");
    EXPECT_EQ(model->emptyText(), "还没有记忆\n和她聊天时记下的事会出现在这里，\n也可以点右下角「+」写一条");

    QSignalSpy titles(model.get(), &StudentMemoryModel::titleChanged);
    StudentCatalogue& catalogue = services().catalogue();
    catalogue.setNickname(kStudent, 0, QStringLiteral("大叔"));
    // At least one emission is asked for, not an exact number, since one nickname may be announced
    // more than once.
    EXPECT_GE(titles.size(), 1);
    EXPECT_EQ(model->title(), "大叔的记忆");
}

TEST_F(StudentMemoryTest, AddEditPinAndDeleteAreSavedAtOnce) {
    open(Json::array({entry("m1", "老师喜欢草莓牛奶", "c1", kNovember)}));
    // These spies live through the whole test, so their sizes add up over the steps. The moves are
    // checked right after the edit, before pinning moves rows again.
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // Added by hand: trimmed, on top, written by the teacher.
    ASSERT_TRUE(runTask(model->addEntry("  老师周末要去海边  ")));
    EXPECT_EQ(model->ids(), (QStringList{"m2", "m1"}));
    EXPECT_EQ(text(0, Role::TextRole), "老师周末要去海边");
    EXPECT_EQ(text(0, Role::SourceRole), "老师手写");
    EXPECT_EQ(inserted.size(), 1);
    // The add has run to its end, and its save with it, so the file can be read without a further
    // wait. The new entry is the second in the file though it is the first row.
    Json saved = onDisk();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1]["text"], "老师周末要去海边");
    EXPECT_EQ(saved[1]["chatTileUID"], "");

    // A correction keeps the chat it came from and, being the latest change, moves up.
    nextMillisecond();
    // The edit stamps the entry with the current time. That lifts m1 above m2 and is seen as one
    // row move, not as a removal and an insert.
    ASSERT_TRUE(runTask(model->editEntry("m1", "老师喜欢香蕉牛奶")));
    EXPECT_EQ(model->ids(), (QStringList{"m1", "m2"}));
    EXPECT_EQ(text(0, Role::SourceRole), "来自「和星野的聊天」");
    EXPECT_EQ(moved.size(), 1);
    saved = onDisk();
    EXPECT_EQ(saved[0]["text"], "老师喜欢香蕉牛奶");
    EXPECT_EQ(saved[0]["chatTileUID"], "c1");
    EXPECT_GT(saved[0]["time"].get<qint64>(), kNovember);

    // Pinning the older one brings it to the top; unpinning puts it back.
    ASSERT_TRUE(runTask(model->togglePinnedEntry("m2")));
    EXPECT_EQ(model->ids(), (QStringList{"m2", "m1"}));
    EXPECT_TRUE(at(0, Role::PinnedRole).toBool());
    EXPECT_EQ(onDisk()[1]["pinned"], true);
    // Unpinning lets m2 fall back below m1, so pinning does not touch the time. Had it counted as
    // a change, m2 would now be the newest and stay on top.
    ASSERT_TRUE(runTask(model->togglePinnedEntry("m2")));
    EXPECT_EQ(model->ids(), (QStringList{"m1", "m2"}));
    EXPECT_EQ(onDisk()[1]["pinned"], false);

    // Deleting asks; "no" keeps the entry and its file.
    ui.queueConfirm(false);
    // The answer must be queued before the call, because the question is asked while the task
    // runs.
    EXPECT_FALSE(runTask(model->deleteEntry("m1")));
    EXPECT_EQ(model->ids(), (QStringList{"m1", "m2"}));
    EXPECT_EQ(idsOnDisk(), (QStringList{"m1", "m2"}));
    ui.queueConfirm(true);
    EXPECT_TRUE(runTask(model->deleteEntry("m1")));
    EXPECT_EQ(model->ids(), (QStringList{"m2"}));
    EXPECT_EQ(idsOnDisk(), (QStringList{"m2"}));
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0].title, "删除记忆");
    EXPECT_EQ(ui.questions[0].text, "确定删除这条记忆吗？");
    // Two questions but one removal: the declined one did not touch the rows.
    EXPECT_EQ(removed.size(), 1);

    EXPECT_EQ(reset.size(), 0);
    EXPECT_TRUE(ui.toasts.isEmpty()) << ui.toasts.join('|').toStdString();
}

TEST_F(StudentMemoryTest, TheInvokableFormsAnswerAtOnceAndSaveBehind) {
    openModel();
    // Unlike the task forms used above, these return the result directly while the save is still
    // pending. The list can be checked at once, the file only after waitForFileWrites.
    EXPECT_TRUE(model->add("老师喜欢猫"));
    EXPECT_EQ(model->count(), 1);
    EXPECT_TRUE(model->edit("m1", "老师喜欢猫和狗"));
    model->togglePinned("m1");
    quillo::test::waitForFileWrites();
    EXPECT_EQ(onDisk()[0]["pinned"], true);
    EXPECT_EQ(onDisk()[0]["text"], "老师喜欢猫和狗");

    // A refused call returns false and leaves one toast, so the two toasts below stand in the
    // order of the two calls.
    EXPECT_FALSE(model->add("   "));
    EXPECT_FALSE(model->edit("m9", "不存在的"));
    EXPECT_EQ(ui.toasts, (QStringList{"记忆内容为空", "没有 id 为 m9 的记忆"}));

    ui.queueConfirm(true);
    // Returns before the question has been answered and the entry removed, hence the wait on the
    // count. Removing the last entry leaves a file with an empty array.
    model->startDelete("m1");
    ASSERT_TRUE(quillo::test::spinUntil([this] { return model->count() == 0; }));
    quillo::test::waitForFileWrites();
    EXPECT_EQ(onDisk(), Json::array());
}

// What the notebook refuses is told in its own words and changes neither the list nor the file.
TEST_F(StudentMemoryTest, RefusalsAreToldAndChangeNothing) {
    open(Json::array({entry("m1", "老师喜欢草莓牛奶", "c1", kNovember)}));
    const QByteArray before = readBytes(path());
    // Lies outside the basic plane and takes two UTF-16 units, so a limit that counted QString's
    // size would already refuse 151 of them.
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString text;
        bool ok;
        QString toast;
    };
    const Case cases[] = {
        {"", false, "记忆内容为空"},
        {" \n\t ", false, "记忆内容为空"},
        {QString(301, u'铃'), false, "记忆内容超过 300 个字，请写得更简短"},
        {emoji.repeated(301), false, "记忆内容超过 300 个字，请写得更简短"},
        // 600 UTF-16 units but 300 characters: taken.
        {emoji.repeated(300), true, ""},
    };
    // Each text goes through both adding and editing, which have to apply the same limits. The
    // toasts are cleared in between, so each call is compared with its own message.
    for (const Case& c : cases) {
        ui.toasts.clear();
        EXPECT_EQ(runTask(model->addEntry(c.text)), c.ok) << c.text.left(4).toStdString();
        EXPECT_EQ(ui.toasts, c.ok ? QStringList{} : QStringList{c.toast}) << c.text.left(4).toStdString();
        ui.toasts.clear();
        EXPECT_EQ(runTask(model->editEntry("m1", c.text)), c.ok);
        EXPECT_EQ(ui.toasts, c.ok ? QStringList{} : QStringList{c.toast});
    }
    // Of the five texts just the last is taken: it adds one entry to m1 and then replaces the text
    // of m1. That is why the count is 2 and the file differs from the start.
    EXPECT_EQ(model->count(), 2);
    EXPECT_NE(readBytes(path()), before);
    EXPECT_EQ(notebook()->entry("m1")->text, emoji.repeated(300));

    // An entry gone meanwhile: the pin and the delete are refused as well.
    ui.toasts.clear();
    // No entry has this id. The delete is refused before it would ask, so no answer has to be
    // queued and no question is recorded.
    EXPECT_FALSE(runTask(model->togglePinnedEntry("m7")));
    EXPECT_FALSE(runTask(model->deleteEntry("m7")));
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(StudentMemoryTest, AFullNotebookRefusesAnotherEntry) {
    Json full = Json::array();
    // Fills the file directly up to the limit instead of adding through the model. The rising
    // times put m1, the oldest, at the bottom of the list.
    for (int i = 1; i <= StudentNotebook::maxEntries; ++i)
        full.push_back(entry(("m" + std::to_string(i)).c_str(), "一件事", "", kNovember + i));
    open(full);
    const QByteArray before = readBytes(path());
    EXPECT_FALSE(runTask(model->addEntry("再记一件")));
    ASSERT_EQ(ui.toasts.size(), 1);
    // The number in this text is that of StudentNotebook::maxEntries; a new limit needs a new text
    // here.
    EXPECT_EQ(ui.toasts[0], QStringLiteral("记忆本已满（200 条），请先删除一条再添加")) << ui.toasts[0].toStdString();
    EXPECT_EQ(model->count(), StudentNotebook::maxEntries);
    EXPECT_EQ(readBytes(path()), before);
    // A correction of a full notebook still goes through.
    EXPECT_TRUE(runTask(model->editEntry("m1", "改过的一件事")));
    // The limit concerns the number of entries, so an edit is allowed. Its new time takes m1 from
    // the last row to the first.
    EXPECT_EQ(model->ids().first(), "m1");
}

TEST_F(StudentMemoryTest, AFailedSaveIsTold) {
    // A file where the notebooks' folder should be: nothing can be written below it.
    writeBytes(DataRoot::path() + "/Memory", "not a folder");
    openModel();
    // The add itself succeeds and the entry stays in the list; the lost save is told by a toast
    // alone. Just the start of the message is compared, as the rest is not fixed here.
    EXPECT_TRUE(runTask(model->addEntry("老师喜欢猫")));
    EXPECT_EQ(model->count(), 1);
    ASSERT_EQ(ui.toasts.size(), 1);
    EXPECT_TRUE(ui.toasts[0].startsWith("记忆保存失败：")) << ui.toasts[0].toStdString();
}

// A chat's model writes while the screen is open; a restore replaces the file under it.
TEST_F(StudentMemoryTest, FollowsChangesMadeElsewhere) {
    open(Json::array({entry("m1", "老师喜欢草莓牛奶", "c1", kNovember)}));
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // Goes to the notebook directly, past the model, so the row can only come from the model
    // listening to the notebook.
    ASSERT_TRUE(notebook()->remember(QStringLiteral("老师今天很累"), QStringLiteral("c1")).ok);
    EXPECT_EQ(model->ids(), (QStringList{"m2", "m1"}));
    EXPECT_EQ(text(0, Role::SourceRole), "来自「和星野的聊天」");
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are the parent, the first and the last row, so index 1 is the
    // first row.
    EXPECT_EQ(inserted[0][1].toInt(), 0);

    // The id as third argument makes this a replacement of m2 instead of a new entry.
    ASSERT_TRUE(notebook()->remember(QStringLiteral("老师今天精神很好"), QStringLiteral("c1"), "m2").ok);
    EXPECT_EQ(text(0, Role::TextRole), "老师今天精神很好");
    ASSERT_TRUE(notebook()->forget("m1").ok);
    EXPECT_EQ(model->ids(), (QStringList{"m2"}));
    EXPECT_EQ(removed.size(), 1);

    writeBytes(path(), QByteArray::fromStdString(Json::array({entry("m5", "恢复来的", "", kNovember)}).dump()));
    // Overwriting the file does not by itself change a notebook that is already open; the reload
    // makes it read the new content.
    services().notebooks().reloadAll();
    EXPECT_EQ(model->ids(), (QStringList{"m5"}));

    // Another student: another notebook, its own title.
    services().catalogue().mutableCatalogue().put(EStudent::custom(105, QString(), QStringLiteral("阳菜"), QString()));
    model->setStudentId(105);
    EXPECT_EQ(model->count(), 0);
    EXPECT_TRUE(model->title().contains("阳菜"));
    // notebook() still means student 104, whom the model has left. Its changes must no longer
    // reach the rows of 105.
    ASSERT_TRUE(notebook()->remember(QStringLiteral("不会出现"), {}).ok);
    EXPECT_EQ(model->count(), 0);
}

}  // namespace
