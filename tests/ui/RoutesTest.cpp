/*
 * Checks that route names, screen titles and link texts agree, first through the C++ route
 * functions and then through QML. Uniqueness is checked over the whole list, the wording on a
 * sample of routes. The last case compiles a small component in memory and compares what it read
 * with the theme object of the same shared services that were provided to its engine. Those
 * services have to reach the engine before the component is created, since its bindings use them.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

#include "support/services/TestServices.h"
#include "ui/AppTheme.h"
#include "ui/Routes.h"

#include <memory>

namespace {

using namespace quillo;

TEST(Routes, NamesAndScreenTitlesAreUnique) {
    const QStringList all = routes::all();
    // A set drops duplicates, so a route listed twice leaves it smaller than the list.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
    QSet<QString> titles;
    for (const QString& route : all) {
        const QString title = routes::title(route);
        if (title.isEmpty()) continue;  // the homes and the start gate have no title bar
        EXPECT_FALSE(titles.contains(title)) << "two screens titled " << title.toStdString();
        titles.insert(title);
    }
    // A repeated title does not grow the set, so this count falls short for a duplicate as well as
    // for a fourth untitled route.
    EXPECT_EQ(titles.size(), all.size() - 3) << "only the homes and the start gate go without a title";
}

// The title bar of a screen and the link that opens it say the same, except where the link names
// the screen otherwise; a name outside the table is shown as it is.
TEST(Routes, TitlesAndLinkTexts) {
    struct Case {
        const char* route;
        const char* title;
        const char* link;
    };
    // An empty title differs from an unknown name: homeWide gives empty texts, while a name the
    // table lacks comes back unchanged, leading slash included.
    for (const Case& c :
         {Case{routes::customStudents, "自定义学生列表", "自定义学生/角色"},
          Case{routes::dataManagement, "数据管理", "消息管理"}, Case{routes::account, "账户设置", "账户设置"},
          Case{routes::aiChat, "AI聊天", "AI聊天"}, Case{routes::studentSettings, "学生设置", "学生设置"},
          Case{routes::appearance, "软件设置", "软件设置"}, Case{routes::chatList, "消息", "消息"},
          Case{routes::homeWide, "", ""}, Case{"unknownRoute", "unknownRoute", "unknownRoute"},
          Case{"/aichat", "/aichat", "/aichat"}}) {
        EXPECT_EQ(routes::title(QString::fromLatin1(c.route)), QString::fromUtf8(c.title)) << c.route;
        EXPECT_EQ(routes::linkText(QString::fromLatin1(c.route)), QString::fromUtf8(c.link)) << c.route;
    }
}

// A screen of any feature module draws with the shared theme, route names and controls.
TEST(UiModule, QmlUsesThemeRoutesAndSharedControls) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    quillo::test::services().provideTo(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Quillo.Ui
        Item {
            property int gap: AppTheme.spacing.medium
            property int bar: AppTheme.size.titleBar
            property color primary: AppTheme.primary
            property string route: Routes.aiChat
            property string title: Routes.title(Routes.customStudents)
            property string link: Routes.linkText(Routes.customStudents)
            property Item row: SettingsRow { title: "行" }
            property Item avatar: AvatarView { size: 48; fallbackText: "老师" }
        })",
                      QUrl(QStringLiteral("qrc:/ui-module-test.qml")));
    // Declared after the engine, so it is destroyed before it.
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    const AppTheme& theme = quillo::test::services().theme();
    EXPECT_EQ(probe->property("gap").toInt(), theme.spacing()->medium);
    EXPECT_EQ(probe->property("bar").toInt(), theme.size()->titleBar);
    EXPECT_EQ(probe->property("primary").value<QColor>(), theme.primary());
    EXPECT_EQ(probe->property("route").toString(), QString::fromLatin1(routes::aiChat));
    EXPECT_EQ(probe->property("title").toString(), QStringLiteral("自定义学生列表"));
    EXPECT_EQ(probe->property("link").toString(), QStringLiteral("自定义学生/角色"));
    auto* row = probe->property("row").value<QObject*>();
    ASSERT_NE(row, nullptr);
    // The row is given no height, so its implicit height has to match the theme by itself.
    EXPECT_EQ(row->property("implicitHeight").toInt(), theme.size()->row);
    auto* avatar = probe->property("avatar").value<QObject*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("implicitWidth").toInt(), 48);
    // Only fallback text was given, so there is no picture to show.
    EXPECT_FALSE(avatar->property("showsPicture").toBool());
}

}  // namespace
