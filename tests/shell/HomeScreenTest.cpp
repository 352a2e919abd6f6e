#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "chat/ChatListStore.h"
#include "chat/HomeScreen.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "support/ScriptedInteraction.h"

namespace {

using namespace quillo;
using quillo::test::ScriptedInteraction;

struct Home {
    bool rooted = (DataRoot::set(test::TempHome::makeDir(QStringLiteral("root"))), true);
    test::LoadedSettings loaded = test::loadSettings({});
    ChatListStore chats{nullptr};
    OpenConversation conversation{nullptr};
    HomeScreen home{chats, conversation, *loaded.settings};
};

TEST(HiddenDialog, OpensOnEveryNinthTap) {
    Home h;
    std::vector<int> opened;
    for (int tap = 1; tap <= 18; ++tap)
        if (h.home.tapPicture()) opened.push_back(tap);
    EXPECT_EQ(opened, (std::vector<int>{9, 18}));
    EXPECT_EQ(h.home.tapCount(), 0);
}

TEST(HiddenDialog, OnlyTheAccessCodeUnlocks) {
    ScriptedInteraction ui;
    Home h;
    for (const QString& wrong : {QString(), QStringLiteral("6846"), QStringLiteral(" 6847")}) {
        EXPECT_FALSE(h.home.checkAccessCode(wrong));
        EXPECT_EQ(ui.lastToast(), QStringLiteral("密码错误"));
    }
    EXPECT_FALSE(h.home.unlocked());
    EXPECT_TRUE(h.home.checkAccessCode(QStringLiteral("6847")));
    EXPECT_TRUE(h.home.unlocked());
    EXPECT_EQ(ui.toasts.size(), 3);
    h.home.homeCreated();
    EXPECT_FALSE(h.home.unlocked());

    // The code is a preference.
    ASSERT_TRUE(test::runTask(h.loaded.settings->set(test::key(keys::hiddenAccessCode), QStringLiteral("2468"))));
    EXPECT_FALSE(h.home.checkAccessCode(QStringLiteral("6847")));
    EXPECT_TRUE(h.home.checkAccessCode(QStringLiteral("2468")));
}

TEST(HomeAiChat, GuardsOfTheTwoLayouts) {
    ScriptedInteraction ui;
    Home h;
    h.home.startAiChat(true);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("暂无分组，请先创建分组"));
    h.home.startAiChat(false);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("未选择分组，请展开任意分组"));
    EXPECT_TRUE(ui.navigations.empty());

    for (const char* name : {"A", "B", "C"}) h.chats.addGroup(QString::fromLatin1(name));
    h.chats.setSelectedGroup(-1);
    h.home.startAiChat(false);
    EXPECT_TRUE(ui.navigations.empty());
    h.home.startAiChat(true);
    EXPECT_EQ(h.chats.selectedGroup(), 0);
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QStringLiteral("studentPicker"));
}

}  // namespace
