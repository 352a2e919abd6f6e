#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include "chat/HomeScreen.h"
#include "platform/Navigator.h"
#include "platform/QmlInteraction.h"
#include "shell/Appearance.h"
#include "shell/BackToExit.h"
#include "shell/SettingsHub.h"
#include "shell/StartGate.h"
#include "students/StudentCatalogue.h"
#include "students/WikiSync.h"
#include "ui/AppTheme.h"

#include <memory>

namespace {

// QML builds its own object for a singleton type it can default-construct, leaving screens
// bound to a twin that C++ never updates. Every singleton must hand out the shared instance.
TEST(QmlSingletons, QmlSeesTheInstancesTheApplicationUses) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Quillo.Platform
        import Quillo.Students
        import Quillo.Chat
        import Quillo.Shell
        import Quillo.Ui
        QtObject {
            property QtObject navigator: Navigator
            property QtObject interaction: QmlInteraction
            property QtObject catalogue: StudentCatalogue
            property QtObject sync: WikiSync
            property QtObject theme: AppTheme
            property QtObject appearance: Appearance
            property QtObject gate: StartGate
            property QtObject back: BackToExit
            property QtObject hub: SettingsHub
            property QtObject home: HomeScreen
        })",
                      QUrl(QStringLiteral("qrc:/singletons-test.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();

    struct Case {
        const char* property;
        QObject* shared;
    };
    for (const Case& c :
         {Case{"navigator", quillo::Navigator::instance()}, Case{"interaction", quillo::QmlInteraction::instance()},
          Case{"catalogue", &quillo::StudentCatalogue::instance()}, Case{"sync", &quillo::WikiSync::instance()},
          Case{"theme", &quillo::AppTheme::instance()}, Case{"appearance", &quillo::Appearance::instance()},
          Case{"gate", &quillo::StartGate::instance()}, Case{"back", &quillo::BackToExit::instance()},
          Case{"hub", &quillo::SettingsHub::instance()}, Case{"home", &quillo::HomeScreen::instance()}}) {
        EXPECT_EQ(probe->property(c.property).value<QObject*>(), c.shared) << c.property;
    }
}

}  // namespace
