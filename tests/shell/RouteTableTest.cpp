/*
 * Follows a route's name until it becomes a screen. The routes table gives the page's URL and says
 * whether the route may open in the wide home's pane; Navigator holds the layout, the page depth
 * and what the pane shows; Router turns a navigate call into either paneRequested or
 * pageRequested. The table is tested alone first, then the router on top of a navigator, and last
 * the settings hub, where such a call begins. The router has to exist before navigate is called,
 * since its signals are what the tests count.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <functional>

#include "ShellFixtures.h"
#include "account/Account.h"
#include "account/AccountAvatar.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "platform/Navigator.h"
#include "shell/Router.h"
#include "shell/SettingsHub.h"
#include "store/AppSettings.h"
#include "support/ScriptedInteraction.h"
#include "ui/PictureRevisions.h"
#include "ui/Routes.h"

namespace {

using namespace quillo;

// The route constants are plain C strings, while the table and the navigator are called with
// QString.
QString text(const char* route) { return QString::fromLatin1(route); }

// Every route's page is a file of the module the table names; a name outside the table opens the
// page that says which route it was.
TEST(RouteTable, EveryRouteHasAPageFileOfItsModule) {
    for (const QString& route : routes::all()) {
        const QUrl page = routes::pageFor(route);
        EXPECT_TRUE(page.toString().startsWith(QStringLiteral("qrc:/Quillo/"))) << route.toStdString();
        // QFile opens resources under a leading colon and not under the qrc scheme, so
        // qrc:/Quillo/Shell/qml/AppearancePage.qml is looked up as
        // :/Quillo/Shell/qml/AppearancePage.qml. This catches a table entry whose file was renamed
        // or left out of the resources.
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + page.path()))
            << route.toStdString() << " -> " << page.toString().toStdString();
    }
    // The loop above accepts any existing page, so these two fixed pairs also make sure that a
    // route leads to its own page and module.
    EXPECT_EQ(routes::pageFor(QString::fromLatin1(routes::appearance)),
              QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/AppearancePage.qml")));
    EXPECT_EQ(routes::pageFor(QString::fromLatin1(routes::account)),
              QUrl(QStringLiteral("qrc:/Quillo/Account/qml/AccountPage.qml")));
    EXPECT_EQ(routes::pageFor(QStringLiteral("noSuchRoute")),
              QUrl(QStringLiteral("qrc:/Quillo/Ui/qml/PlaceholderPage.qml")));
    EXPECT_EQ(routes::pageFor(QStringLiteral("/aichat")), routes::pageFor(QStringLiteral("noSuchRoute")))
        << "the old spelling of the AI chat is no route any more";
}

// paneScreen judges the route alone and knows nothing of layout or depth; the router adds those
// conditions. A new hub screen that should open beside the list needs its entry in the table, and
// an unknown name counts as a page.
TEST(RouteTable, WideLayoutOpensHubScreensAndChatsInThePane) {
    struct Case {
        QString route;
        bool pane;
    };
    const Case cases[] = {
        {text(routes::appearance), true},      {text(routes::about), true},
        {text(routes::thanks), true},          {text(routes::customStudents), true},
        {text(routes::studentSettings), true}, {text(routes::dataManagement), true},
        {text(routes::providers), true},       {text(routes::aiChat), true},
        {text(routes::account), false},        {text(routes::chatStyle), false},
        {text(routes::studentPicker), false},  {text(routes::homeWide), false},
        {text(routes::startGate), false},      {QStringLiteral("noSuchRoute"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(routes::paneScreen(c.route), c.pane) << c.route.toStdString();
}

// Flows name a route; the router sends it to the wide home's pane only when the table places it
// there, the layout is wide and no page lies over the home.
TEST(Router, PaneOnlyForPaneRoutesOverTheWideHome) {
    // Depth 1 is the home by itself; depth 2 means that a page lies over it.
    struct Case {
        bool wide;
        int depth;
        QString route;
        bool pane;
    };
    // The rows that expect a page each break a condition: account is no pane route, depth 2 covers
    // the home, and the narrow layout has no pane even for routes that are allowed there.
    const Case cases[] = {
        {true, 1, text(routes::dataManagement), true},   {true, 1, text(routes::aiChat), true},
        {true, 1, text(routes::account), false},         {true, 2, text(routes::dataManagement), false},
        {false, 1, text(routes::dataManagement), false}, {false, 1, text(routes::aiChat), false},
    };
    for (const Case& c : cases) {
        // A new navigator and router for each case, so neither layout, depth nor signal counts
        // carry over.
        Navigator navigator(nullptr);
        Router router(navigator, nullptr);
        navigator.setWideLayout(c.wide);
        navigator.setPageDepth(c.depth);
        QSignalSpy pane(&router, &Router::paneRequested), page(&router, &Router::pageRequested);
        navigator.navigate(c.route, {{QStringLiteral("chatTileUID"), QStringLiteral("A")}});
        // Picks the signal this case expects; the other one has to stay silent, so a route never
        // opens in both places.
        QSignalSpy& taken = c.pane ? pane : page;
        ASSERT_EQ(taken.size(), 1) << c.route.toStdString() << " wide " << c.wide << " depth " << c.depth;
        EXPECT_EQ((c.pane ? page : pane).size(), 0);
        EXPECT_EQ(taken[0][0].toString(), c.route) << "the route's name goes on";
        EXPECT_EQ(taken[0][1].toMap().value(QStringLiteral("chatTileUID")), QStringLiteral("A"));
    }
}

// The navigator keeps what the pane shows, which the chat list marks: the chat of the chat screen
// last put there, none for another screen, and none once that chat is deleted or the layout
// turns narrow. Routes that open as pages leave it as it was.
TEST(Router, PaneTellsWhichChatItShows) {
    // The steps share one navigator and run as a single story, each starting from the pane the
    // previous one left. Inserting or moving a step changes what the later ones should expect.
    Navigator navigator(nullptr);
    Router router(navigator, nullptr);
    navigator.setWideLayout(true);
    QSignalSpy changes(&navigator, &Navigator::paneChanged), cleared(&navigator, &Navigator::paneCleared);
    // The navigator learns which chat is meant only from this argument, stored under the key
    // routes::chatArgument.
    const auto chat = [](const char* uid) {
        return QVariantMap{{text(routes::chatArgument), QString::fromLatin1(uid)}};
    };
    // The expected route and chat describe the state after the step, while changes and cleared
    // count only the signals sent during it. Opening B after A counts one change, and opening B
    // again counts none, because nothing the pane shows has changed.
    struct Step {
        const char* what;
        std::function<void()> act;
        QString route, chatShown;
        int changes, cleared;
    };
    const QString ai = text(routes::aiChat), data = text(routes::dataManagement);
    const Step steps[] = {
        {"open A", [&] { navigator.navigate(ai, chat("A")); }, ai, "A", 1, 0},
        {"open B", [&] { navigator.navigate(ai, chat("B")); }, ai, "B", 1, 0},
        {"B again", [&] { navigator.navigate(ai, chat("B")); }, ai, "B", 0, 0},
        {"a settings screen", [&] { navigator.navigate(data); }, data, "", 1, 0},
        {"open A", [&] { navigator.navigate(ai, chat("A")); }, ai, "A", 1, 0},
        {"a page", [&] { navigator.navigate(text(routes::account)); }, ai, "A", 0, 0},
        {"B over a page",
         [&] {
             // Depth 2 makes the chat open as a page, so the pane keeps A although B was asked
             // for. Depth goes back to 1 so that the later steps can reach the pane again.
             navigator.setPageDepth(2);
             navigator.navigate(ai, chat("B"));
             navigator.setPageDepth(1);
         },
         ai, "A", 0, 0},
        {"another chat deleted", [&] { navigator.closeChat(QStringLiteral("B")); }, ai, "A", 0, 0},
        {"its chat deleted", [&] { navigator.closeChat(QStringLiteral("A")); }, "", "", 1, 1},
        {"open B", [&] { navigator.navigate(ai, chat("B")); }, ai, "B", 1, 0},
        {"narrow", [&] { navigator.setWideLayout(false); }, "", "", 1, 0},
        {"A in the narrow layout", [&] { navigator.navigate(ai, chat("A")); }, "", "", 0, 0},
    };
    for (const Step& step : steps) {
        // Emptying both spies before the step makes the counts belong to this step alone.
        changes.clear();
        cleared.clear();
        step.act();
        EXPECT_EQ(navigator.paneRoute(), step.route) << step.what;
        EXPECT_EQ(navigator.paneChat(), step.chatShown) << step.what;
        EXPECT_EQ(changes.size(), step.changes) << step.what;
        // paneCleared is sent only when the chat on show is deleted. Turning narrow also empties
        // the route and the chat, but announces it through paneChanged alone.
        EXPECT_EQ(cleared.size(), step.cleared) << step.what;
    }
}

// A hub row only names its route: the same call in both layouts.
TEST(Router, HubRowsNameTheirRoute) {
    test::ScriptedInteraction ui;
    auto loaded = test::loadSettings({});
    ServerClient client(*loaded.settings);
    BackupSummary summary(*loaded.settings, client);
    Account account(*loaded.settings, client, summary);
    PictureRevisions revisions(nullptr);
    AccountAvatar avatar(account, revisions);
    SettingsHub hub(*loaded.settings, account, avatar);
    // openRow hands the route to the interaction, which records it, so neither a Navigator nor a
    // Router is needed here and the hub takes no part in choosing pane or page.
    hub.openRow(text(routes::dataManagement));
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, text(routes::dataManagement));
}

}  // namespace
