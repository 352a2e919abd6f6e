#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

#include "ui/AppTheme.h"
#include "ui/Routes.h"

#include <memory>

namespace {

using namespace quillo;

TEST(Routes, NamesAreUniqueAndOlderSpellingsReachTheirRoute) {
    const QStringList all = routes::all();
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
    EXPECT_TRUE(all.contains(QString::fromLatin1(routes::aiChat)));
    struct Case {
        const char* given;
        const char* route;
    };
    for (const Case& c :
         {Case{"/aichat", routes::aiChat}, Case{"aichat", routes::aiChat}, Case{"aiChat", routes::aiChat},
          Case{"appearance", routes::appearance}, Case{"/", routes::startGate}, Case{"nowhere", "nowhere"}}) {
        EXPECT_EQ(routes::canonical(QString::fromLatin1(c.given)), QString::fromLatin1(c.route)) << c.given;
    }
}

TEST(Routes, TitlesAreTheRowTexts) {
    struct Case {
        const char* route;
        const char* title;
    };
    for (const Case& c : {Case{routes::customStudents, "自定义学生/角色"}, Case{routes::dataManagement, "消息管理"},
                          Case{routes::account, "账号与备份"}, Case{"/aichat", "AI聊天"},
                          Case{routes::chatList, "消息"}, Case{"unknownRoute", "unknownRoute"}}) {
        EXPECT_EQ(routes::title(QString::fromLatin1(c.route)), QString::fromUtf8(c.title)) << c.route;
    }
}

// A screen of any feature module draws with the shared theme, route names and controls.
TEST(UiModule, QmlUsesThemeRoutesAndSharedControls) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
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
            property Item row: SettingsRow { title: "行" }
            property Item avatar: AvatarView { size: 48; fallbackText: "老师" }
        })",
                      QUrl(QStringLiteral("qrc:/ui-module-test.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    const AppTheme& theme = AppTheme::instance();
    EXPECT_EQ(probe->property("gap").toInt(), theme.spacing()->medium);
    EXPECT_EQ(probe->property("bar").toInt(), theme.size()->titleBar);
    EXPECT_EQ(probe->property("primary").value<QColor>(), theme.primary());
    EXPECT_EQ(probe->property("route").toString(), QString::fromLatin1(routes::aiChat));
    EXPECT_EQ(probe->property("title").toString(), QStringLiteral("自定义学生/角色"));
    auto* row = probe->property("row").value<QObject*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("implicitHeight").toInt(), theme.size()->row);
    auto* avatar = probe->property("avatar").value<QObject*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("implicitWidth").toInt(), 48);
    EXPECT_FALSE(avatar->property("showsPicture").toBool());
}

}  // namespace
