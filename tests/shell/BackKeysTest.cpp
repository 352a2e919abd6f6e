#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include "platform/Navigator.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

#include <memory>

namespace {

using quillo::Navigator;

// Every key the platform binds to "back" (Alt+Left on Linux) reaches the application root's back
// shortcut, as the standard key itself would: with a dialog open, each press closes it.
TEST(BackKeys, EveryPlatformBackKeyGoesBackInTheRoot) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Back);
    ASSERT_FALSE(bindings.isEmpty());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    quillo::test::services().provideTo(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/Main.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(quillo::test::spinUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    quillo::test::spinUntil([&] { return window->isActive(); }, 2000);

    // A stand-in for a dialog: the navigator closes the topmost one through its close().
    QQmlComponent dialogComponent(&engine);
    dialogComponent.setData("import QtQml\nQtObject { property int closes: 0; function close() { closes++ } }",
                            QUrl(QStringLiteral("qrc:/back-keys-dialog.qml")));
    Navigator* navigator = &quillo::test::services().navigator();

    for (const QKeySequence& binding : bindings) {
        SCOPED_TRACE(binding.toString().toStdString());
        std::unique_ptr<QObject> dialog(dialogComponent.create());
        ASSERT_TRUE(dialog) << dialogComponent.errorString().toStdString();
        navigator->dialogOpened(dialog.get());
        ASSERT_EQ(navigator->dialogCount(), 1);

        const QKeyCombination key = binding[0];
        QKeyEvent press(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
        QKeyEvent down(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &down);
        EXPECT_EQ(dialog->property("closes").toInt(), 1);
        EXPECT_EQ(navigator->dialogCount(), 0);
        navigator->dialogClosed(dialog.get());
    }
}

}  // namespace
