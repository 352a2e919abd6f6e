#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include "ai/AiChatSession.h"
#include "support/services/TestServices.h"

#include <memory>

namespace {

// An engine set up as main() sets up the application's: the static modules resolve from qrc.
struct AppEngine {
    AppEngine() { engine.addImportPath(QStringLiteral("qrc:/")); }

    std::unique_ptr<QObject> create(const QByteArray& qml, QString* errors) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/app-modules-test.qml")));
        std::unique_ptr<QObject> object(component.create());
        *errors = component.errorString();
        return object;
    }

    QQmlEngine engine;
};

// A module whose plugin is not linked into the application fails only when a screen imports
// it, at run time. Every feature folder's module must resolve in the application's engine.
TEST(AppModules, EveryFeatureModuleImports) {
    AppEngine app;
    for (const char* module : {"Quillo.Platform", "Quillo.Store", "Quillo.Ui", "Quillo.Students", "Quillo.Chat",
                               "Quillo.Ai", "Quillo.Account", "Quillo.Shell"}) {
        QString errors;
        const auto probe = app.create(QByteArray("import QtQml\nimport ") + module + "\nQtObject {}\n", &errors);
        EXPECT_TRUE(probe) << module << ": " << errors.toStdString();
    }
}

TEST(AppModules, AiChatSessionIsMadeForAPageFromQml) {
    AppEngine app;
    quillo::test::services().provideTo(app.engine);
    QString errors;
    const auto probe = app.create(R"(
        import QtQml
        import Quillo.Ai
        QtObject {
            id: page
            property AiChatSession session: AiPages.newChatSession(page)
            property bool busy: session.busy
            property int toolCalls: session.toolCalls
        })",
                                  &errors);
    ASSERT_TRUE(probe) << errors.toStdString();
    auto* session = qobject_cast<quillo::AiChatSession*>(probe->property("session").value<QObject*>());
    ASSERT_NE(session, nullptr) << "the QML type is the C++ class";
    EXPECT_EQ(session->parent(), probe.get()) << "the page owns its session";
    EXPECT_FALSE(probe->property("busy").toBool());
    EXPECT_EQ(probe->property("toolCalls").toInt(), 0);
}

}  // namespace
