#include "ChatTestSupport.h"

#include "chat/ChatListActions.h"

#include <QFileInfo>

namespace quillo::test {
namespace {

class ChatListActionsTest : public ChatFixture {
protected:
    ChatListActions& actions = ChatListActions::instance();
    ChatListStore& store = ChatListStore::instance();
};

TEST_F(ChatListActionsTest, DeleteGroupNeedsThreeConfirmations) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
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
    ASSERT_EQ(ui.questions.size(), 3u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("警告"));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("老师，您点击了删除按钮，是否删除分组？"));
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("老师，您点击了删除按钮，是否真的要删除分组？"));
    EXPECT_EQ(ui.questions[2].text, QStringLiteral("老师，您点击了删除按钮，是否真的真的要删除分组？"));
    EXPECT_TRUE(store.groups().empty());
}

TEST_F(ChatListActionsTest, DeleteChatEmptiesItsPictureFolderButKeepsSubFolders) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false}});
    const QString pictures =
        dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A")});
    writeBytes(pictures + "/1.png", "1");
    writeBytes(pictures + "/sub/2.png", "2");
    writeBytes(OpenConversation::conversationPath("A"), "[]");

    ui.queueConfirm(false);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(store.chatCount(), 2);

    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("警告！"));
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("老师点击了删除按钮，是否要删除该聊天呢？"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("正在删除该聊天记录下的所有图片")});
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());
    EXPECT_FALSE(QFileInfo::exists(pictures + "/1.png"));
    EXPECT_TRUE(QFileInfo::exists(pictures + "/sub/2.png"));
    EXPECT_FALSE(QFileInfo::exists(OpenConversation::conversationPath("A")));
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"].size(), 1u);

    // Without a picture folder there is no notice.
    ui.queueConfirm(true);
    runTask(actions.deleteChatAsked(0, 0));
    EXPECT_EQ(ui.toasts.size(), 1);
    EXPECT_EQ(store.chatCount(), 0);
}

TEST_F(ChatListActionsTest, MoveAndAddGroup) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    actions.addGroupFromDialog(QString());
    EXPECT_EQ(store.groups().size(), 1u);
    actions.addGroupFromDialog(QStringLiteral("二"));
    runTask(actions.moveChatToGroup(0, 0, 1));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("转移分组成功")});
    EXPECT_EQ(store.groups()[1].chatTiles.at(0).chatTileUID, QStringLiteral("A"));
}

}  // namespace
}  // namespace quillo::test
