/*
 * Checks that the QML singletons and the C++ services are the same objects, by address. The
 * services are handed to a fresh engine, a small inline component stores each singleton in a
 * property, and every property is then compared with the object its C++ accessor returns. The
 * order matters: the engine has to know the import path and the services before the component is
 * created.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include "support/services/TestServices.h"

#include <memory>

namespace {

// QML must reach, for every singleton type, the very object the application's root made: a twin
// built by the engine would leave screens bound to state C++ never updates.
TEST(QmlSingletons, QmlSeesTheObjectsTheRootMade) {
    quillo::AppServices& services = quillo::test::services();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Has to come before create(), because the component's bindings read the singletons while it
    // is being built.
    services.provideTo(engine);
    QQmlComponent component(&engine);
    // Each property only holds a reference to a singleton, which is enough to make the engine look
    // it up. The source is inline, so the URL below merely gives it a name for error messages and
    // a base for relative paths. A module or type that cannot be found makes the creation fail.
    component.setData(R"(
        import QtQml
        import Quillo.Platform
        import Quillo.Ui
        import Quillo.Students
        import Quillo.Chat
        import Quillo.Ai
        import Quillo.Account
        import Quillo.Shell
        QtObject {
            property QtObject navigator: Navigator
            property QtObject interaction: QmlInteraction
            property QtObject theme: AppTheme
            property QtObject revisions: PictureRevisions
            property QtObject addresses: AvatarAddresses
            property QtObject catalogue: StudentCatalogue
            property QtObject sync: WikiSync
            property QtObject studentSettings: StudentSettings
            property QtObject conversation: OpenConversation
            property QtObject chats: ChatListStore
            property QtObject chatFlows: ChatListFlows
            property QtObject data: DataManagement
            property QtObject markdown: MarkdownText
            property QtObject style: ChatStyle
            property QtObject items: MessageItems
            property QtObject home: HomeScreen
            property QtObject aiPages: AiPages
            property QtObject accountPages: AccountPages
            property QtObject appearance: Appearance
            property QtObject back: BackToExit
            property QtObject router: Router
            property QtObject hub: SettingsHub
            property QtObject gate: StartGate
        })",
                      QUrl(QStringLiteral("qrc:/singletons-test.qml")));
    // create() leaves ownership of the object with the caller, hence the unique_ptr.
    std::unique_ptr<QObject> probe(component.create());
    // Stops the test here, with the QML errors as the message, since the loop below would
    // otherwise read properties through a null pointer.
    ASSERT_TRUE(probe) << component.errorString().toStdString();

    // Pairs a property name from the QML text above with the object expected in it. A new
    // singleton needs an entry in both places, as a property without a case here is loaded but
    // never compared.
    struct Case {
        const char* property;
        QObject* made;
    };
    for (const Case& c : {Case{"navigator", &services.navigator()},
                          Case{"interaction", &services.interaction()},
                          Case{"theme", &services.theme()},
                          Case{"revisions", &services.pictureRevisions()},
                          Case{"addresses", &services.avatarAddresses()},
                          Case{"catalogue", &services.catalogue()},
                          Case{"sync", &services.wikiSync()},
                          Case{"studentSettings", &services.studentSettings()},
                          Case{"conversation", &services.conversation()},
                          Case{"chats", &services.chatList()},
                          Case{"chatFlows", &services.chatListFlows()},
                          Case{"data", &services.dataManagement()},
                          Case{"markdown", &services.markdown()},
                          Case{"style", &services.chatStyle()},
                          Case{"items", &services.messageItems()},
                          Case{"home", &services.homeScreen()},
                          Case{"aiPages", &services.aiPages()},
                          Case{"accountPages", &services.accountPages()},
                          Case{"appearance", &services.appearance()},
                          Case{"back", &services.backToExit()},
                          Case{"router", &services.router()},
                          Case{"hub", &services.settingsHub()},
                          Case{"gate", &services.startGate()}}) {
        // Comparing pointers is the point: a second instance with equal state would still fail. A
        // misspelt property name fails as well, because it yields an invalid QVariant and so a
        // null pointer, which never equals the address of a service.
        EXPECT_EQ(probe->property(c.property).value<QObject*>(), c.made) << c.property;
    }
    // The engine goes first; the root's objects were never its to delete.
    probe.reset();
}

}  // namespace
