#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "ShellFixtures.h"
#include "shell/RouteTable.h"
#include "shell/SettingsHub.h"
#include "store/AppSettings.h"
#include "support/ScriptedInteraction.h"
#include "ui/Routes.h"

namespace {

using namespace quillo;

QString text(const char* route) { return QString::fromLatin1(route); }

TEST(RouteTable, EveryRouteHasAPageFileOfItsModule) {
    QStringList table = RouteTable::routes(), named = routes::all();
    table.sort();
    named.sort();
    EXPECT_EQ(table, named) << "a route without an entry would open the placeholder";
    for (const QString& route : RouteTable::routes()) {
        const QUrl page = RouteTable::pageFor(route);
        EXPECT_TRUE(page.toString().startsWith(QStringLiteral("qrc:/Quillo/"))) << route.toStdString();
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + page.path()))
            << route.toStdString() << " -> " << page.toString().toStdString();
    }
    EXPECT_EQ(RouteTable::pageFor(text(routes::appearance)),
              QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/AppearancePage.qml")));
    EXPECT_EQ(RouteTable::pageFor(QStringLiteral("noSuchRoute")),
              QUrl(QStringLiteral("qrc:/Quillo/Ui/qml/PlaceholderPage.qml")));
}

TEST(RouteTable, WideLayoutOpensHubScreensAndChatsInThePane) {
    struct Case {
        QString route;
        bool pane;
    };
    const Case cases[] = {
        {text(routes::appearance), true},       {text(routes::about), true},
        {text(routes::thanks), true},           {text(routes::customStudents), true},
        {text(routes::studentSettings), true},  {text(routes::dataManagement), true},
        {text(routes::providers), true},        {text(routes::aiChat), true},
        {QStringLiteral("/aichat"), true},      {text(routes::account), false},
        {text(routes::chatStyle), false},       {text(routes::studentPicker), false},
        {text(routes::homeWide), false},        {text(routes::startGate), false},
        {QStringLiteral("noSuchRoute"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteTable::opensInPane(c.route, true), c.pane) << c.route.toStdString();
        EXPECT_FALSE(RouteTable::opensInPane(c.route, false)) << "narrow has no pane: " << c.route.toStdString();
    }
}

// The hub's rows follow the table: a row whose screen opens over the home is navigated to
// even in the wide layout.
TEST(RouteTable, HubRowsGoWhereTheTableSays) {
    test::ScriptedInteraction ui;
    auto loaded = test::loadSettings({});
    SettingsHub hub(*loaded.settings);
    QSignalSpy pane(&hub, &SettingsHub::showInRightPane);
    hub.openRow(text(routes::dataManagement), true);
    hub.openRow(text(routes::account), true);
    hub.openRow(text(routes::dataManagement), false);
    ASSERT_EQ(pane.size(), 1);
    EXPECT_EQ(pane[0][0].toString(), text(routes::dataManagement));
    ASSERT_EQ(ui.navigations.size(), 2u);
    EXPECT_EQ(ui.navigations[0].route, text(routes::account));
    EXPECT_EQ(ui.navigations[1].route, text(routes::dataManagement));
}

}  // namespace
