/*
 * Runs the home screen's own logic without any QML: the hidden dialog, the AI chat flow, the
 * action list and closing with a save. A test builds a Home, a real HomeScreen over real stores in
 * a temporary data root, and a ScriptedInteraction takes the user's place by recording toasts and
 * handing out queued student picks. Flows go through runTask, so their effects can be checked on
 * the next line, while runAction returns nothing to wait for and is followed by a spin. Where
 * saving matters, the tests read the files back from disk.
 */
#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "chat/ChatListStore.h"
#include "chat/ChatTile.h"
#include "chat/HomeActionModel.h"
#include "chat/HomeScreen.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "students/TeacherAvatar.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>

namespace {

using namespace quillo;
using quillo::test::ScriptedInteraction;

// Members are constructed in the order written and destroyed in reverse. The screen takes the
// stores, the conversation, the settings and the catalogue as arguments, so it has to stay last.
struct Home {
    // The comma expression exists to run DataRoot::set as a member initialiser and always yields
    // true. It has to stay the first member: the data root is then in place before the settings
    // and stores below are constructed.
    bool rooted = (DataRoot::set(test::TempHome::makeDir(QStringLiteral("root"))), true);
    test::LoadedSettings loaded = test::loadSettings({});
    StudentCatalogue catalogue{nullptr};
    ChatListStore chats{catalogue, nullptr};
    OpenConversation conversation{nullptr};
    HomeScreen home{chats, conversation, *loaded.settings, catalogue};
};

// Only the tap that completes a round of nine returns true, so 18 taps give exactly the two
// entries 9 and 18.
TEST(HiddenDialog, OpensOnEveryNinthTap) {
    Home h;
    std::vector<int> opened;
    for (int tap = 1; tap <= 18; ++tap)
        if (h.home.tapPicture()) opened.push_back(tap);
    EXPECT_EQ(opened, (std::vector<int>{9, 18}));
    // Zero after tap 18 shows that the opening tap also ends its round, so the next round starts
    // from nothing.
    EXPECT_EQ(h.home.tapCount(), 0);
}

TEST(HiddenDialog, OnlyTheAccessCodeUnlocks) {
    ScriptedInteraction ui;
    Home h;
    // The wrong entries are an empty one, a near miss and the right code behind a space, so the
    // input is compared as typed, without trimming.
    for (const QString& wrong : {QString(), QStringLiteral("6846"), QStringLiteral(" 6847")}) {
        EXPECT_FALSE(h.home.checkAccessCode(wrong));
        EXPECT_EQ(ui.lastToast(), QStringLiteral("密码错误"));
    }
    EXPECT_FALSE(h.home.unlocked());
    EXPECT_TRUE(h.home.checkAccessCode(QStringLiteral("6847")));
    EXPECT_TRUE(h.home.unlocked());
    // Three toasts belong to the three wrong entries; the accepted code adds none.
    EXPECT_EQ(ui.toasts.size(), 3);
    // Creating the home locks it again, so an unlock lasts no longer than the home it was made on.
    h.home.homeCreated();
    EXPECT_FALSE(h.home.unlocked());

    // The code is a preference.
    ASSERT_TRUE(test::runTask(h.loaded.settings->set(test::key(keys::hiddenAccessCode), QStringLiteral("2468"))));
    // The same screen object refuses the earlier code at once, so the check has to use the current
    // setting and not a value kept from construction.
    EXPECT_FALSE(h.home.checkAccessCode(QStringLiteral("6847")));
    EXPECT_TRUE(h.home.checkAccessCode(QStringLiteral("2468")));
}

// The wide layout needs only some group to exist and selects the first one itself, while the
// narrow layout insists on a group that is already selected. The same state is therefore run under
// both layouts, and the toast or the number of student picks tells which guard answered.
TEST(HomeAiChat, GuardsOfTheTwoLayouts) {
    ScriptedInteraction ui;
    Home h;
    // The layout is the router's: the action itself takes none.
    ui.wide = true;
    test::runTask(h.home.aiChatFlow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("暂无分组，请先创建分组"));
    ui.wide = false;
    test::runTask(h.home.aiChatFlow());
    // There is no group at all here either, yet the narrow layout reports the missing selection
    // and not the missing group.
    EXPECT_EQ(ui.lastToast(), QStringLiteral("未选择分组，请展开任意分组"));
    EXPECT_EQ(ui.studentPicks, 0);

    for (const char* name : {"A", "B", "C"}) h.chats.addGroup(QString::fromLatin1(name));
    // With -1 no group is selected although three exist: the narrow run stops before the picker,
    // and the wide run falls back to group 0.
    h.chats.setSelectedGroup(-1);
    test::runTask(h.home.aiChatFlow());
    EXPECT_EQ(ui.studentPicks, 0);
    ui.wide = true;
    ui.queueStudentPick(std::nullopt);
    test::runTask(h.home.aiChatFlow());
    // The pick was cancelled, yet group 0 stays selected, because the fallback selection does not
    // depend on the picker's result.
    EXPECT_EQ(h.chats.selectedGroup(), 0);
    EXPECT_EQ(ui.studentPicks, 1);
}

// Reads one role down all rows as strings, so that a single comparison covers the content, the
// number and the order of the actions.
QStringList column(const HomeActionModel& model, int role) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.data(model.index(row), role).toString();
    return out;
}

// Both homes read their actions from one list: the wide home has all three as tool buttons, the
// narrow home's action button unfolds into two. The layout can change under a live model.
TEST(HomeActions, OneListForBothLayouts) {
    HomeActionModel model;
    // Attached before the layout changes, so the tester also sees the rows change under a live
    // model. In Fatal mode an inconsistent signal or index aborts the run on the spot.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(column(model, HomeActionModel::LabelRole),
              (QStringList{QStringLiteral("AI聊天"), QStringLiteral("添加分组")}));
    EXPECT_EQ(column(model, HomeActionModel::ActionRole),
              (QStringList{QStringLiteral("aiChat"), QStringLiteral("addGroup")}));
    // The save action appears between the two existing rows, not at the end, so a row number does
    // not name the same action in both layouts.
    model.setWideLayout(true);
    EXPECT_EQ(column(model, HomeActionModel::LabelRole),
              (QStringList{QStringLiteral("AI聊天"), QStringLiteral("保存消息记录"), QStringLiteral("添加分组")}));
    EXPECT_EQ(
        column(model, HomeActionModel::ButtonNameRole),
        (QStringList{QStringLiteral("aiButton"), QStringLiteral("saveButton"), QStringLiteral("groupAddButton")}));
    EXPECT_EQ(column(model, HomeActionModel::IconRole),
              (QStringList{QStringLiteral("smart_toy"), QStringLiteral("save"), QStringLiteral("group_add")}));
    for (const QString& picture : column(model, HomeActionModel::PictureRole))
        EXPECT_TRUE(picture.startsWith(QStringLiteral("qrc:/assets/images/chattools/"))) << picture.toStdString();
    // QML delegates reach a role by this name, so renaming it breaks them without a compile error.
    EXPECT_EQ(model.roleNames().value(HomeActionModel::ActionRole), QByteArray("actionName"));
}

// Each action of the list does what its label says: the AI chat's guard speaks, the save saves
// (an empty conversation saves at once), and a new group asks the home for its dialog.
TEST(HomeActions, EachActionRuns) {
    // An empty toast means that none may appear; dialogs is the expected number of
    // addGroupRequested signals.
    struct Case {
        const char* action;
        const char* toast;
        int dialogs;
    };
    // The last case shows that an unknown action name is ignored: no toast, no dialog and no pick.
    for (const Case& c : {Case{"aiChat", "未选择分组，请展开任意分组", 0}, Case{"save", "保存消息记录成功", 0},
                          Case{"addGroup", "", 1}, Case{"noSuchAction", "", 0}}) {
        ScriptedInteraction ui;
        ui.wide = false;
        Home h;
        QSignalSpy dialogs(&h.home, &HomeScreen::addGroupRequested);
        h.home.runAction(QString::fromLatin1(c.action));
        const QString toast = QString::fromUtf8(c.toast);
        // The action may finish after runAction has returned, so a case with a toast waits up to
        // 2000 ms for it. The other cases are checked at once.
        if (!toast.isEmpty()) test::spinUntil([&] { return !ui.toasts.isEmpty(); }, 2000);
        EXPECT_EQ(ui.toasts, toast.isEmpty() ? QStringList() : QStringList{toast}) << c.action;
        EXPECT_EQ(dialogs.size(), c.dialogs) << c.action;
        EXPECT_EQ(ui.studentPicks, 0) << c.action;
    }
}

// The picked student, from the catalogue or the custom students, gets a new AI chat in the
// selected group; leaving the picker adds nothing.
TEST(HomeAiChat, APickedStudentGetsAChatInTheSelectedGroupAndACancelAddsNothing) {
    ScriptedInteraction ui;
    Home h;
    h.catalogue.mutableCatalogue().put(EStudent::fromJson(
        {{"id", 120}, {"familyName", {{"nm", "星野"}}}, {"givenName", {{"nm", "光"}, {"cn", "光"}}}}));
    h.catalogue.mutableCustom().put(EStudent::custom(123456, "自", "定", ""));
    test::runTask(h.chats.load());
    for (const char* name : {"A", "B"}) h.chats.addGroup(QString::fromLatin1(name));
    h.chats.setSelectedGroup(1);
    // Returns a copy of the group's tiles, so it has to be called again after a flow to see what
    // that flow added.
    const auto tilesOf = [&](int group) { return h.chats.groups()[static_cast<size_t>(group)].chatTiles; };

    ui.queueStudentPick(std::nullopt);
    test::runTask(h.home.aiChatFlow());
    EXPECT_TRUE(tilesOf(0).empty());
    EXPECT_TRUE(tilesOf(1).empty());

    // Picks are handed out in the order queued, one per flow: 120 goes to the first run and 123456
    // to the second, which fixes the order of the tiles below.
    ui.queueStudentPick(120);
    ui.queueStudentPick(123456);
    test::runTask(h.home.aiChatFlow());
    test::runTask(h.home.aiChatFlow());
    // The conversation file and the chat list are read from disk below, so pending writes have to
    // be finished first.
    test::waitForFileWrites();
    EXPECT_TRUE(tilesOf(0).empty());
    const auto tiles = tilesOf(1);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].senderId, 120);
    EXPECT_EQ(tiles[0].tileTitle, QStringLiteral("光 (AI)"));
    EXPECT_EQ(tiles[1].senderId, 123456);
    EXPECT_EQ(tiles[1].tileTitle, QStringLiteral("定 (AI)"));
    EXPECT_EQ(test::readBytes(OpenConversation::conversationPath(tiles[0].chatTileUID)), QByteArray("[]"));
    const QByteArray saved = test::readBytes(DataFiles::chatList());
    EXPECT_TRUE(saved.contains(tiles[1].chatTileUID.toUtf8())) << saved.toStdString();
    // One cancelled pick and two real ones: the cancelled run did reach the picker.
    EXPECT_EQ(ui.studentPicks, 3);
}

// The wide home's close button with a conversation whose save fails for real: a folder with
// content stands where its file goes.
struct ClosingHome : Home {
    ScriptedInteraction ui;
    qint64 now = 1000;
    int closes = 0;
    QString file;

    explicit ClosingHome(const char* uid) {
        QObject::connect(&home, &HomeScreen::closeRequested, [this] { ++closes; });
        // The screen reads its time from now, so a test moves past the close window by adding to a
        // number instead of waiting.
        home.setClock([this] { return now; });
        ChatTile tile;
        tile.chatTileUID = QString::fromLatin1(uid);
        file = OpenConversation::conversationPath(tile.chatTileUID);
        conversation.open(tile);
        // One message gives the conversation something unsaved; an empty one would save at once
        // and never reach the failure.
        conversation.append(ChatMessage{});
        test::writeBytes(file + QStringLiteral("/blocker"), "x");
    }
    void press() { test::runTask(home.saveFlow(true)); }
};

TEST(HomeClose, AFailedSaveKeepsTheWindowOpenUntilASecondPress) {
    ClosingHome h("close-twice");
    test::CapturedLog log;
    h.press();
    EXPECT_EQ(h.closes, 0);
    EXPECT_EQ(h.ui.toasts, (QStringList{QStringLiteral("保存消息记录失败，请稍后重试"),
                                        QStringLiteral("再次点击关闭按钮将不保存直接退出")}));
    EXPECT_TRUE(h.conversation.isDirty());

    // Exactly at the end of the window still counts as the second press: 1000 plus
    // closeAnywayWindowMs is inside, one millisecond more is not.
    h.now += HomeScreen::closeAnywayWindowMs;
    h.press();
    EXPECT_EQ(h.closes, 1) << "the user chose to close without the save";
}

TEST(HomeClose, ASecondPressLaterSavesAgainAndClosesOnlyWhenItWorks) {
    ClosingHome h("close-later");
    test::CapturedLog log;
    h.press();
    // One millisecond past the window, so this press starts over with a new save attempt.
    h.now += HomeScreen::closeAnywayWindowMs + 1;
    h.press();
    EXPECT_EQ(h.closes, 0) << "too late to count as the second press: it saved again and failed";
    EXPECT_EQ(h.ui.toasts.count(QStringLiteral("保存消息记录失败，请稍后重试")), 2);

    QDir(h.file).removeRecursively();
    // Again past the window, counted from the failed second press. The close can then only come
    // from the save that works, not from a confirmed exit.
    h.now += HomeScreen::closeAnywayWindowMs + 1;
    h.press();
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.ui.lastToast(), QStringLiteral("保存消息记录成功"));
    // The single message is in the file once, so the two failed attempts left no duplicates
    // behind.
    EXPECT_EQ(test::readBytes(h.file).count("senderId"), 1);
}

TEST(HomeClose, HeldWritesCountAsAFailedSave) {
    ClosingHome h("close-held");
    // The blocking folder is removed first, so the hold on writes is the only thing left that can
    // make this save fail.
    QDir(h.file).removeRecursively();
    holdWritesBelow(DataRoot::path());
    test::CapturedLog log;
    h.press();
    // The hold is set through a free function and not on the fixture, so h going out of scope
    // would not lift it for later tests.
    holdWritesBelow(QString());
    EXPECT_EQ(h.closes, 0);
    EXPECT_FALSE(QFileInfo::exists(h.file));
}

}  // namespace
