#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "shell/StartGate.h"
#include "support/RunTask.h"

#include <memory>

namespace {

// The root's back shortcut takes its keys from BackToExit: every key the platform binds to
// "back" (Alt+Left on Linux) must trigger it, as the standard key itself would.
TEST(BackKeys, EveryPlatformBackKeyTriggersTheRootsShortcut) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Back);
    ASSERT_FALSE(bindings.isEmpty());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Quillo.Shell
        Window {
            property int presses: 0
            width: 200; height: 100; visible: true
            Shortcut {
                sequences: BackToExit.keys
                context: Qt.ApplicationShortcut
                onActivated: presses++
            }
        })",
                      QUrl(QStringLiteral("qrc:/back-keys-test.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(quillo::test::spinUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    quillo::test::spinUntil([&] { return window->isActive(); }, 2000);

    int expected = 0;
    for (const QKeySequence& binding : bindings) {
        SCOPED_TRACE(binding.toString().toStdString());
        const QKeyCombination key = binding[0];
        QKeyEvent press(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
        QKeyEvent down(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &down);
        EXPECT_EQ(root->property("presses").toInt(), ++expected);
    }
}

}  // namespace
