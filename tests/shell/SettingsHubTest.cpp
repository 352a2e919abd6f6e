#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "shell/SettingsHub.h"
#include "store/DataPaths.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"

namespace {

using namespace quillo;
using quillo::test::key;
using quillo::test::ScriptedInteraction;

TEST(SettingsHubAccount, RowTextsSignedOutSignedInAndWithoutEmail) {
    DataRoot::set(test::TempHome::makeDir(QStringLiteral("root")));
    struct Case {
        QString token, user, email, title, subtitle;
    };
    const Case cases[] = {
        {"", "sensei", "a@b.c", "未登录", "点击注册 / 登录"},
        {"t0k", "sensei", "a@b.c", "sensei", "a@b.c"},
        {"t0k", "sensei", "", "sensei", "已登录"},
    };
    for (const Case& c : cases) {
        auto loaded = test::loadSettings({{key(keys::accountToken), c.token},
                                          {key(keys::accountUsername), c.user},
                                          {key(keys::accountEmail), c.email}});
        SettingsHub hub(*loaded.settings);
        EXPECT_EQ(hub.accountTitle(), c.title);
        EXPECT_EQ(hub.accountSubtitle(), c.subtitle);
        EXPECT_TRUE(hub.accountAvatar().isEmpty());
    }
    auto signedIn = test::loadSettings({{key(keys::accountToken), QStringLiteral("t")}});
    QDir().mkpath(dataPath({QStringLiteral("Users")}));
    test::writeBytes(dataPath(QStringLiteral("Users"), QStringLiteral("AccountAvatar.png")), "png");
    EXPECT_TRUE(SettingsHub(*signedIn.settings).accountAvatar().endsWith(QStringLiteral("Users/AccountAvatar.png")));
}

TEST(SettingsHubProviders, CountsEnabledProvidersOnly) {
    struct Case {
        const char* configs;
        int count;
    };
    for (const Case& c :
         {Case{R"({"deepseek":{"enabled":true},"openai":{"enabled":false},"kimi":{"enabled":true}})", 2},
          Case{R"({"deepseek":{"apiKey":"x"}})", 0}, Case{"not json", 0}, Case{"[1,2]", 0},
          Case{R"({"a":{"enabled":"true"}})", 0}}) {
        EXPECT_EQ(SettingsHub::enabledProviderCount(QString::fromUtf8(c.configs)), c.count) << c.configs;
    }
    auto loaded = test::loadSettings({});
    EXPECT_EQ(SettingsHub(*loaded.settings).providerTrailing(), QStringLiteral("已启用 1 家供应商"))
        << "a fresh start enables the default provider";
}

TEST(SettingsHubWindow, HeightIsStoredWhileDraggingWidthOnlyOnRelease) {
    auto loaded = test::loadSettings({});
    SettingsHub hub(*loaded.settings);
    hub.hubCreated();
    hub.dragHeight(700.4);
    hub.dragHeight(701.6);
    hub.dragWidth(1535);
    test::waitForFileWrites();
    {
        PreferenceStore stored(loaded.store->filePath());
        EXPECT_DOUBLE_EQ(std::get<double>(*stored.value(key(keys::customWindowHeight))), 701.6);
        const auto width = stored.value(key(keys::customWindowWidth));
        EXPECT_FALSE(width && kindOf(*width) == PrefKind::Real && std::get<double>(*width) == 1535)
            << "not before release";
    }
    hub.releaseWidth(nullptr);
    test::waitForFileWrites();
    PreferenceStore stored(loaded.store->filePath());
    EXPECT_DOUBLE_EQ(std::get<double>(*stored.value(key(keys::customWindowWidth))), 1535);
    // The in-memory sizes are the ones read at start.
    EXPECT_DOUBLE_EQ(loaded.settings->customWindowWidth(), 1228);
    EXPECT_DOUBLE_EQ(loaded.settings->customWindowHeight(), 648);
    // A new hub starts from 1228 × 648 again.
    hub.hubCreated();
    EXPECT_DOUBLE_EQ(hub.widthValue(), 1228);
    EXPECT_DOUBLE_EQ(hub.heightValue(), 648);
}

TEST(SettingsHubLinks, FailedOpenSaysSoAndRowsGoToThePaneOrAPage) {
    ScriptedInteraction ui;
    auto loaded = test::loadSettings({});
    SettingsHub hub(*loaded.settings);
    hub.openLink(QStringLiteral("website"));
    ASSERT_EQ(ui.openedUrls.size(), 1u);
    EXPECT_EQ(ui.openedUrls[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(ui.toasts.isEmpty());
    ui.openUrlSucceeds = false;
    hub.openLink(QStringLiteral("docs"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("打开失败")});
    hub.requestPermissions();
    EXPECT_EQ(ui.lastToast(), QStringLiteral("申请完毕"));

    QStringList pane;
    QObject::connect(&hub, &SettingsHub::showInRightPane, &hub, [&pane](const QString& route) { pane << route; });
    hub.openRow(QStringLiteral("appearance"), true);
    EXPECT_EQ(pane, QStringList{QStringLiteral("appearance")});
    EXPECT_TRUE(ui.navigations.empty());
    hub.openRow(QStringLiteral("appearance"), false);
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QStringLiteral("appearance"));
}

}  // namespace
