/*
 * Runs a real SettingsHub over settings loaded from a seeded preference file and checks its texts,
 * window sizes, links and rows. What the hub asks of the platform is read from
 * ScriptedInteraction, which records navigations, opened addresses and toasts. What it stores is
 * checked by reading the preference file again through a separate PreferenceStore. The row test
 * joins HubRowModel and the hub by passing the model's route and link to activate.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ShellFixtures.h"
#include "account/Account.h"
#include "account/AccountAvatar.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "shell/HubRowModel.h"
#include "shell/SettingsHub.h"
#include "store/DataPaths.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"
#include "ui/PictureRevisions.h"
#include "ui/Routes.h"

namespace {

using namespace quillo;
using quillo::test::key;
using quillo::test::ScriptedInteraction;

// A hub over its own settings, account and account picture.
struct Hub {
    // Members are built in the order of declaration, and each initializer uses the ones above it,
    // so the order must not change. A test supplies only this first member; the rest follow from
    // their own initializers.
    test::LoadedSettings loaded;
    ServerClient client{*loaded.settings};
    BackupSummary summary{*loaded.settings, client};
    Account account{*loaded.settings, client, summary};
    PictureRevisions revisions{nullptr};
    AccountAvatar avatar{account, revisions};
    SettingsHub hub{*loaded.settings, account, avatar};
};

TEST(SettingsHubAccount, RowTextsSignedOutSignedInAndWithoutEmail) {
    // Set before any hub is built, so that account pictures are looked up under a test directory.
    DataRoot::set(test::TempHome::makeDir(QStringLiteral("root")));
    struct Case {
        QString token, user, email, title, subtitle;
    };
    // The first row stores a user name and an email but no token and still reads as signed out:
    // the token alone decides. The third row shows the subtitle used when a signed-in account has
    // no email.
    const Case cases[] = {
        {"", "sensei", "a@b.c", "未登录", "点击注册 / 登录"},
        {"t0k", "sensei", "a@b.c", "sensei", "a@b.c"},
        {"t0k", "sensei", "", "sensei", "已登录"},
    };
    for (const Case& c : cases) {
        Hub h{test::loadSettings({{key(keys::accountToken), c.token},
                                  {key(keys::accountUsername), c.user},
                                  {key(keys::accountEmail), c.email}})};
        EXPECT_EQ(h.hub.accountTitle(), c.title);
        EXPECT_EQ(h.hub.accountSubtitle(), c.subtitle);
        // No picture has been written yet, so the address is empty for signed-in accounts too.
        EXPECT_TRUE(h.hub.accountAvatar().isEmpty());
    }
    // This hub exists before the picture does, so the check on the address below also shows that a
    // picture written later is picked up.
    Hub signedIn{test::loadSettings({{key(keys::accountToken), QStringLiteral("t")}})};
    QDir().mkpath(dataPath({QStringLiteral("Users")}));
    // Three bytes that are no real image are enough, since the hub only hands out an address and
    // nothing here decodes the file.
    test::writeBytes(DataFiles::accountAvatar(), "png");
    const QString first = signedIn.hub.accountAvatar();
    // Looks for the path inside the address rather than comparing the whole, because the address
    // also has to vary when the picture changes.
    EXPECT_TRUE(first.contains(QStringLiteral("Users/AccountAvatar.png"))) << first.toStdString();

    // Signing out is seen at once, and so is a new picture (its url changes so the view reloads).
    QSignalSpy changed(&signedIn.hub, &SettingsHub::changed);
    test::runTask(signedIn.account.clearAccount());
    // At least one signal is required, not an exact number, since signing out may change several
    // account values.
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(signedIn.hub.accountAvatar().isEmpty());
    EXPECT_EQ(signedIn.hub.accountTitle(), QStringLiteral("未登录"));
}

TEST(SettingsHubProviders, CountsWhatTheProviderConfigsCallEnabled) {
    // Nothing is stored here, so the count of one comes from the default configuration that
    // loading the settings puts in place.
    Hub fresh{test::loadSettings({})};
    EXPECT_EQ(fresh.hub.providerTrailing(), QStringLiteral("已启用 1 家供应商"))
        << "a fresh start enables the default provider";
    // Three providers are listed but two are counted: the entry for openai holds the text "true"
    // instead of the JSON value true, and that doesn't count as enabled.
    Hub two{test::loadSettings(
        {{key(keys::aiProviderConfigs),
          QStringLiteral(R"({"deepseek":{"enabled":true},"openai":{"enabled":"true"},"kimi":{"enabled":true}})")}})};
    EXPECT_EQ(two.hub.providerTrailing(), QStringLiteral("已启用 2 家供应商"));
}

TEST(SettingsHubWindow, HeightIsStoredWhileDraggingWidthOnlyOnRelease) {
    Hub h{test::loadSettings({})};
    auto& loaded = h.loaded;
    SettingsHub& hub = h.hub;
    // Puts the hub at its starting size before the drags begin.
    hub.hubCreated();
    hub.dragHeight(700.4);
    // Two heights in a row: the file must end up with the later one, 701.6.
    hub.dragHeight(701.6);
    hub.dragWidth(1535);
    // The drag calls return without waiting for their writes, so the file is read only after those
    // have finished.
    test::waitForFileWrites();
    {
        // A second store on the same path shows what really reached the file, not what the first
        // one holds in memory. The block ends its life before the next write.
        PreferenceStore stored(loaded.store->filePath());
        EXPECT_DOUBLE_EQ(std::get<double>(*stored.value(key(keys::customWindowHeight))), 701.6);
        // The width may be absent or hold an earlier value; only the dragged 1535 would be wrong.
        // The kind is tested before std::get, which throws when the variant holds another type.
        const auto width = stored.value(key(keys::customWindowWidth));
        EXPECT_FALSE(width && kindOf(*width) == PrefKind::Real && std::get<double>(*width) == 1535)
            << "not before release";
    }
    // The release takes no width of its own, so what gets stored is the 1535 of the last drag.
    // There is no window in this test, hence the null pointer.
    hub.releaseWidth(nullptr);
    test::waitForFileWrites();
    // Opened again because the earlier store read the file before the release.
    PreferenceStore stored(loaded.store->filePath());
    EXPECT_DOUBLE_EQ(std::get<double>(*stored.value(key(keys::customWindowWidth))), 1535);
    // The in-memory sizes are the ones read at start.
    EXPECT_DOUBLE_EQ(loaded.settings->customWindowWidth(), 1228);
    // The stored 701.6 is meant for the next start; the running settings keep 648.
    EXPECT_DOUBLE_EQ(loaded.settings->customWindowHeight(), 648);
    // A new hub starts from 1228 × 648 again.
    hub.hubCreated();
    EXPECT_DOUBLE_EQ(hub.widthValue(), 1228);
    EXPECT_DOUBLE_EQ(hub.heightValue(), 648);
}

TEST(SettingsHubLinks, FailedOpenSaysSo) {
    ScriptedInteraction ui;
    Hub h{test::loadSettings({})};
    SettingsHub& hub = h.hub;
    hub.openLink(QStringLiteral("website"));
    // Also guards the access to the first address below.
    ASSERT_EQ(ui.openedUrls.size(), 1u);
    EXPECT_EQ(ui.openedUrls[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(ui.toasts.isEmpty());
    // Makes the next open report failure; the address opened above succeeded and left no toast.
    ui.openUrlSucceeds = false;
    hub.openLink(QStringLiteral("docs"));
    // Compares the whole list, so the failed open must produce exactly one message.
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("打开失败")});
    hub.requestPermissions();
    EXPECT_EQ(ui.lastToast(), QStringLiteral("申请完毕"));
}

// The hub's rows in their two sections: a screen's row says what the route table gives as its
// link text, and a tap on it names its route; a link row opens its address.
TEST(SettingsHubRows, TextsComeFromTheRouteTableAndEachRowOpensItsTarget) {
    // One expected row: its place in a section, its title and where a tap leads. countsProviders
    // marks the row that shows the number of enabled providers.
    struct Case {
        HubRowModel::Section section;
        int row;
        const char* title;
        const char* route;  // nullptr: a link
        bool countsProviders;
    };
    const Case cases[] = {
        {HubRowModel::Section::Screens, 0, "自定义学生/角色", routes::customStudents, false},
        {HubRowModel::Section::Screens, 1, "学生设置", routes::studentSettings, false},
        {HubRowModel::Section::Screens, 2, "软件设置", routes::appearance, false},
        {HubRowModel::Section::Screens, 3, "消息管理", routes::dataManagement, false},
        {HubRowModel::Section::Screens, 4, "模型供应商", routes::providers, true},
        {HubRowModel::Section::Links, 0, "前往官网", nullptr, false},
        {HubRowModel::Section::Links, 1, "软件教程", nullptr, false},
        {HubRowModel::Section::Links, 2, "关于软件", routes::about, false},
        {HubRowModel::Section::Links, 3, "感谢名单", routes::thanks, false},
    };
    // A new model starts in the Screens section, which is why five rows are expected before any
    // section is set.
    HubRowModel model;
    // Watches the model through every section change below and aborts the run if its rows and its
    // change signals disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 5);
    ScriptedInteraction ui;
    Hub h{test::loadSettings({})};
    for (const Case& c : cases) {
        model.setSection(c.section);
        // Fetched after setSection, since a change of section can make older indexes invalid.
        const QModelIndex index = model.index(c.row);
        const QString route = model.data(index, HubRowModel::RouteRole).toString();
        EXPECT_EQ(model.data(index, HubRowModel::TitleRole).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.data(index, HubRowModel::CountsProvidersRole).toBool(), c.countsProviders) << c.title;
        EXPECT_EQ(route, c.route ? QString::fromLatin1(c.route) : QString()) << c.title;
        // The recorder gathers entries over all cases, so each case compares with the counts taken
        // just before its tap.
        const std::size_t navigations = ui.navigations.size(), opened = ui.openedUrls.size();
        // Both values go in for every row, and the hub has to choose: a row with a route
        // navigates, and one without opens its link.
        h.hub.activate(route, model.data(index, HubRowModel::LinkRole).toString());
        if (c.route) {
            // Must hold before the last navigation is read. The opened addresses are compared too,
            // so that a screen's row doesn't open a link as well.
            ASSERT_EQ(ui.navigations.size(), navigations + 1) << c.title;
            EXPECT_EQ(ui.navigations.back().route, route);
            EXPECT_EQ(ui.openedUrls.size(), opened) << c.title;
        } else {
            EXPECT_TRUE(route.isEmpty());
            EXPECT_EQ(ui.openedUrls.size(), opened + 1) << c.title;
            EXPECT_EQ(ui.navigations.size(), navigations) << c.title;
        }
    }
    // The last case left the model in the Links section, which has four rows.
    EXPECT_EQ(model.rowCount(), 4);
    // An empty list means no link row ended in the failure message.
    EXPECT_TRUE(ui.toasts.isEmpty());
}

}  // namespace
