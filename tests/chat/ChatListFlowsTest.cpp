/*
 * Checks the chat list actions as the user meets them: deleting chats and groups, adding groups,
 * moving chats between them, and opening a chat. A test loads a list, queues the answers to coming
 * questions on the fake interface, runs an action to its end, and then compares the questions,
 * notices and navigations with the list in memory and the files on disk. Actions, list and open
 * conversation come from shared test services, so a change made through one is seen by the others.
 * Answers must be queued before the action that asks for them.
 */
#include "ChatTestSupport.h"

#include "chat/ChatListFlows.h"
#include "store/DataOperationGate.h"
#include "support/services/TestServices.h"

#include <QFileInfo>

namespace quillo::test {
namespace {

// Both references point into the shared services, so the store inspected here is the one the
// actions work on.
class ChatListFlowsTest : public ChatFixture {
protected:
    ChatListFlows& actions = quillo::test::services().chatListFlows();
    ChatListStore& store = quillo::test::services().chatList();
};

TEST_F(ChatListFlowsTest, DeleteGroupNeedsThreeConfirmations) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    // Round by round, a "no" follows zero, one or two times "yes". The action must stop at that
    // "no", having asked yes + 1 questions, and leave the group in place.
    for (int yes = 0; yes < 3; ++yes) {
        ui.questions.clear();
        for (int i = 0; i < yes; ++i) ui.queueConfirm(true);
        ui.queueConfirm(false);
        runTask(actions.deleteGroupAsked(0));
        EXPECT_EQ(ui.questions.size(), static_cast<size_t>(yes + 1));
        EXPECT_EQ(store.groups().size(), 1u);
    }
    ui.questions.clear();
    for (int i = 0; i < 3; ++i) ui.queueConfirm(true);
    runTask(actions.deleteGroupAsked(0));
    // Stops the test if a question is missing, since the texts are then read by index.
    ASSERT_EQ(ui.questions.size(), 3u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("警告"));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("老师，您点击了删除按钮，是否删除分组？"));
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("老师，您点击了删除按钮，是否真的要删除分组？"));
    EXPECT_EQ(ui.questions[2].text, QStringLiteral("老师，您点击了删除按钮，是否真的真的要删除分组？"));
    EXPECT_TRUE(store.groups().empty());
}

TEST_F(ChatListFlowsTest, DeleteChatEmptiesItsPictureFolderButKeepsSubFolders) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    // The picture folder is named after the chat's id, here "A", with one file directly inside and
    // one in a subfolder.
    const QString pictures =
        dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A")});
    writeBytes(pictures + "/1.png", "1");
    writeBytes(pictures + "/sub/2.png", "2");
    writeBytes(OpenConversation::conversationPath("A"), "[]");

    // Declining comes first, while there is still something to lose: both chats must remain.
    ui.queueConfirm(false);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(store.chatCount(), 2);

    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("警告！"));
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("老师点击了删除按钮，是否要删除该聊天呢？"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("正在删除该聊天记录下的所有图片")});
    // The busy display came up once in the whole test so far, so the declined attempt never showed
    // it, and it is gone again at the end.
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());
    EXPECT_FALSE(QFileInfo::exists(pictures + "/1.png"));
    EXPECT_TRUE(QFileInfo::exists(pictures + "/sub/2.png"));
    EXPECT_FALSE(QFileInfo::exists(OpenConversation::conversationPath("A")));
    // Read from the file, not from memory, to show that the shortened list was saved.
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"].size(), 1u);

    // Without a picture folder there is no notice.
    ui.queueConfirm(true);
    // B has moved up to index 0 after A was removed. It has no pictures, so the number of notices
    // stays at one.
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(ui.toasts.size(), 1);
    EXPECT_EQ(store.chatCount(), 0);
}

// While a backup packs the data root, deleting a chat or a group is refused after the questions
// with the busy text; nothing is removed.
TEST_F(ChatListFlowsTest, DeletingWaitsForABackup) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    writeBytes(OpenConversation::conversationPath("A"), "[]");
    // Held in a local variable, so the backup counts as running through both attempts.
    DataOperationGate backup(DataOperation::Backup);
    ASSERT_TRUE(backup.acquired());
    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("备份正在进行中"));
    // All three questions are answered with yes, so the refusal can come only from the running
    // backup.
    for (int i = 0; i < 3; ++i) ui.queueConfirm(true);
    ui.toasts.clear();
    runTask(actions.deleteGroupAsked(0));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("备份正在进行中")});
    EXPECT_EQ(store.chatCount(), 1);
    EXPECT_EQ(store.groups().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(OpenConversation::conversationPath("A")));
}

// The chat open in the pane is deleted: the open conversation lets it go, and a reply that still
// lands (appended and saved) writes no file for it.
TEST_F(ChatListFlowsTest, DeletingTheOpenChatClosesItsConversation) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    OpenConversation& open = quillo::test::services().conversation();
    // B sits at index 1 for now, behind A.
    open.open(store.groups()[0].chatTiles[1]);
    ASSERT_EQ(open.chatTileUID(), QStringLiteral("B"));
    // Deleting another chat leaves the open one alone.
    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(open.chatTileUID(), QStringLiteral("B"));

    // With A gone, the same indexes 0, 0 now mean B, the chat that is open.
    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    // An empty id marks that no conversation is open; the late reply below is appended in this
    // state.
    EXPECT_EQ(open.chatTileUID(), QString());
    ChatMessage late;
    late.messageContentList = QStringList{QStringLiteral("迟到的回复")};
    open.append(late);
    runTask(open.save());
    // Had the conversation kept its old id, saving would have brought the deleted chat's file
    // back.
    EXPECT_FALSE(QFileInfo::exists(OpenConversation::conversationPath("B")));
}

TEST_F(ChatListFlowsTest, MoveAndAddGroup) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    actions.addGroup(QString());
    EXPECT_EQ(store.groups().size(), 1u);
    EXPECT_TRUE(ui.toasts.isEmpty()) << "an empty name adds nothing and says nothing";
    // A name already in use is refused with a notice, unlike the empty name, and the list does not
    // grow.
    actions.addGroup(QStringLiteral("一"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("该组名已存在")});
    EXPECT_EQ(store.groups().size(), 1u);
    ui.toasts.clear();
    actions.addGroup(QStringLiteral("二"));
    // The arguments are the chat's group, its place there, and the target group. The second group
    // was just added behind the first, so its index is 1.
    runTask(actions.moveChatToGroup(0, 0, 1));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("转移分组成功")});
    EXPECT_EQ(store.groups()[1].chatTiles.at(0).chatTileUID, QStringLiteral("A"));
}

TEST_F(ChatListFlowsTest, OpenChatSavesTheOpenConversationFirst) {
    addStudent(120);
    addStudent(130);
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(store.groups()[0].chatTiles[0]);
    // Leaves A with one unsaved message. The test never saves it itself, so a file for A can come
    // only from openChat.
    conversation.append(ChatMessage{});
    writeBytes(OpenConversation::conversationPath(QStringLiteral("B")), R"([{"senderId":130,"x":1}])");

    // A has to be written before B is loaded, because both use the same conversation object and
    // loading replaces its messages.
    runTask(actions.openChat(0, 1));
    EXPECT_EQ(readFile(OpenConversation::conversationPath(QStringLiteral("A"))).size(), 1u);
    EXPECT_EQ(conversation.chatTileUID(), QStringLiteral("B"));
    EXPECT_EQ(conversation.messageCount(), 1);
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("成功获取AI聊天记录(*^_^*)")});
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());
    // Exactly one navigation is expected, and it must carry the id of the chat now loaded.
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QStringLiteral("aiChat"));
    EXPECT_EQ(ui.navigations[0].args.value(QStringLiteral("chatTileUID")).toString(), QStringLiteral("B"));
    const QStringList expected{QStringLiteral("120||0"), QStringLiteral("130||0")};
    // The usual students are checked twice: in the running catalogue here, and further down in the
    // entry saved with the opened chat.
    EXPECT_EQ(quillo::test::services().catalogue().usualStudents(), expected);
    const Json saved = readFile(ChatListStore::listPath());
    // Opening clears the badge of B alone; A keeps its 2 in the saved list.
    EXPECT_EQ(saved[0]["chatTiles"][1]["unreadNum"], 0);
    EXPECT_EQ(saved[0]["chatTiles"][1]["storageInfo"]["usualStudents"], Json::array({"120||0", "130||0"}));
    EXPECT_EQ(saved[0]["chatTiles"][0]["unreadNum"], 2);
}

TEST_F(ChatListFlowsTest, OpenChatKeepsMessagesThatCouldNotBeSaved) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(store.groups()[0].chatTiles[0]);
    conversation.append(ChatMessage{});
    // A folder with content where A's file goes: the save fails.
    writeBytes(OpenConversation::conversationPath(QStringLiteral("A")) + "/blocker", "x");
    // B's file is readable, so nothing but the failed save of A can stop the switch.
    writeBytes(OpenConversation::conversationPath(QStringLiteral("B")), R"([{"senderId":130}])");
    CapturedLog log;
    runTask(actions.openChat(0, 1));
    // The switch is given up as a whole: A stays open with its message, still marked as unsaved so
    // that a later save will try again. There is no navigation, the busy display is closed, and B
    // keeps its unread count of 2.
    EXPECT_EQ(conversation.chatTileUID(), QStringLiteral("A"));
    EXPECT_EQ(conversation.messageCount(), 1);
    EXPECT_TRUE(conversation.isDirty());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("保存消息记录失败，请稍后重试")});
    EXPECT_TRUE(ui.navigations.empty());
    EXPECT_FALSE(ui.busyShown());
    EXPECT_EQ(store.groups()[0].chatTiles[1].unreadNum, 2);

    // Once the save works, the switch goes through.
    QDir(OpenConversation::conversationPath(QStringLiteral("A"))).removeRecursively();
    // The second attempt uses the message kept from the first, which is why A's file ends up with
    // one entry.
    runTask(actions.openChat(0, 1));
    EXPECT_EQ(conversation.chatTileUID(), QStringLiteral("B"));
    EXPECT_EQ(readFile(OpenConversation::conversationPath(QStringLiteral("A"))).size(), 1u);
}

// The messages of the conversation open before are written in either layout before they are
// replaced; an unreadable file of the opened chat still opens empty and its badge goes.
TEST_F(ChatListFlowsTest, OpenChatInTheNarrowLayoutAlsoKeepsTheMessagesOpenBefore) {
    // Set before openChat runs, so that the action meets the narrow layout from its start.
    ui.wide = false;
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(store.groups()[0].chatTiles[0]);
    conversation.append(ChatMessage{});
    // Text that does not parse. Opening must not fail on it: the chat is shown with no messages.
    writeBytes(OpenConversation::conversationPath(QStringLiteral("B")), "{broken");
    runTask(actions.openChat(0, 1));
    EXPECT_EQ(readFile(OpenConversation::conversationPath(QStringLiteral("A"))).size(), 1u);
    EXPECT_EQ(conversation.chatTileUID(), QStringLiteral("B"));
    EXPECT_EQ(conversation.messageCount(), 0);
    // The badge is cleared in memory and in the saved list, even though no message could be read.
    EXPECT_EQ(store.groups()[0].chatTiles[1].unreadNum, 0);
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"][1]["unreadNum"], 0);
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].args.value(QStringLiteral("chatTileUID")).toString(), QStringLiteral("B"));
    EXPECT_FALSE(ui.navigations[0].args.contains(QStringLiteral("wide"))) << "the router decides where it opens";
}

}  // namespace
}  // namespace quillo::test
