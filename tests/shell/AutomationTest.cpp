/*
 * Drives the application's step scripts against a small QML window and checks what they do, which
 * checks they pass and how they report a failure. The fixture loads the window; run() writes a
 * script to a file, names it in QUILLO_AUTOMATION, starts the automation and spins the event loop
 * until the script ends it. Results come back two ways: the exit code and captured log in a
 * ScriptRun, and the properties the window changed, which the tests read from its root object.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "shell/Automation.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <functional>
#include <memory>

namespace {

// A small window with what the end-to-end scripts drive: an input that sends on Enter, a list
// that fills over time, a rich text and labels, and shortcuts on Escape and Back.
constexpr const char* windowQml = R"(
    import QtQuick
    import QtQuick.Controls
    Window {
        id: window
        width: 400; height: 400; visible: true
        property int escapes: 0
        property int backs: 0
        property string sent: ""
        Shortcut {
            sequence: "Esc"
            context: Qt.ApplicationShortcut
            onActivated: window.escapes++
        }
        Shortcut {
            sequence: "Back"
            context: Qt.ApplicationShortcut
            onActivated: window.backs++
        }
        ListModel { id: rows }
        Timer {
            interval: 30; repeat: true; running: rows.count < 3
            onTriggered: rows.append({ line: "row " + rows.count })
        }
        Column {
            TextArea {
                objectName: "input"
                width: 300; height: 60
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                        return
                    }
                    window.sent = text
                    text = ""
                }
            }
            ListView {
                objectName: "rows"
                width: 300; height: 100
                model: rows
                delegate: Text { required property string line; text: line }
            }
            TextEdit {
                objectName: "note"
                readOnly: true
                textFormat: TextEdit.RichText
                text: "<h1>标题</h1><pre>int x = 1;</pre>"
            }
            Label { objectName: "note"; text: "调用了 2 个工具   AI 回复中..." }
            Label { objectName: "note"; visible: false; text: "藏起来的字" }
            Label { objectName: "chat_20240101"; text: "新的聊天" }
        }
    })";

// What a script left behind. The exit code is 0 after "quit", 3 after a failed step and 99 when
// the guard in run() had to stop it; -1 means that the event loop never returned a code.
struct ScriptRun {
    int exitCode = -1;
    QStringList log;
};

// Each test gets its own engine and window, but several run() calls within one test share them, so
// rows and typed text carry over from script to script.
class AutomationSteps : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The services are provided before the component is created, so they are in place when its
        // bindings are first evaluated.
        quillo::test::services().provideTo(engine);
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/automation-test.qml")));
        root.reset(component.create());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `root`
        // and `window` without checking them again.
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window);
        // Showing a window takes some turns of the event loop; the scripts start only once it is
        // really on screen.
        ASSERT_TRUE(quillo::test::spinUntil([&] { return window->isExposed(); }));
    }

    // Runs the script against the window until it ends the event loop, as it ends the
    // application.
    ScriptRun run(const QString& script) {
        QFile file(folder.filePath(QStringLiteral("steps.txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        // Closed before the automation starts, so that the whole script is on disk when it is
        // read.
        file.close();
        qputenv("QUILLO_AUTOMATION", file.fileName().toUtf8());
        // Capturing starts before the automation does and lasts until this function returns, so
        // lines logged while starting are kept too.
        quillo::test::CapturedLog log;
        quillo::startAutomationIfRequested(window);
        // Removed at once, so the variable has to be read before the call above returns, and
        // nothing started later picks up this script.
        qunsetenv("QUILLO_AUTOMATION");
        // A script that never ends is a failure of its own, not a hung suite.
        QTimer guard;
        guard.setSingleShot(true);
        // 99 differs from the codes for success and for a failed step, so a timeout can be told
        // apart. The timer lives on the stack and goes with this call, so it cannot end a later
        // run.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        ScriptRun out;
        // Blocks here: the steps run inside this loop, and the code given to exit() becomes the
        // result.
        out.exitCode = QCoreApplication::exec();
        for (const QString& line : log.lines()) out.log.append(line);
        return out;
    }

    // The engine is declared before `root`, so the QML objects are destroyed while it still
    // exists. `window` is only a view of `root` and owns nothing.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QTemporaryDir folder;
};

TEST_F(AutomationSteps, KeysReachTheItemAndTheShortcuts) {
    // Return sends the first text and empties the input, so the second text starts from nothing.
    // Escape and Back go to the same item but have to arrive at the window's shortcuts.
    const ScriptRun result = run(QStringLiteral("type input 你好\n"
                                                "key input Return\n"
                                                "type input 第一行\n"
                                                "key input Shift+Return\n"
                                                "key input Escape\n"
                                                "key input Back\n"
                                                "quit\n"));
    ASSERT_EQ(result.exitCode, 0) << result.log.join(QLatin1Char('\n')).toStdString();
    // Still the first text: had Shift+Return counted as sending, this would be the second one.
    EXPECT_EQ(root->property("sent").toString(), QStringLiteral("你好"));
    // Shift+Enter is left to the editor, which starts a new line.
    QQuickItem* input = root->findChild<QQuickItem*>(QStringLiteral("input"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("第一行\n"));
    EXPECT_EQ(root->property("escapes").toInt(), 1);
    EXPECT_EQ(root->property("backs").toInt(), 1);
    EXPECT_TRUE(result.log.contains(QStringLiteral("automation: key input Return")));
}

// Each failing step ends the run with exit code 3 and says why.
TEST_F(AutomationSteps, FailingStepsSayWhy) {
    // Three items are named "note": a rich text, a visible label and a hidden one. The hidden one
    // is not searched, which is why the reasons speak of 2 shown. "after 0 ms" shows that
    // expectText looks once, without waiting. The list stops growing at 3 rows, so waiting for 9
    // has to run out after its 300 ms.
    const struct {
        const char* step;
        const char* reason;
    } cases[] = {
        {"key input Nonsense+Key", "no such key: Nonsense+Key"},
        {"key nowhere Return", "not found"},
        {"waitMessages rows 9 300", "count is 3 after 300 ms"},
        {"waitMessages input 1 300", "no property count"},
        {"waitMessages rows many", "not a number of rows: many"},
        {"expectText note 没有的字", "none of the 2 shown has the text; last: 调用了"},
        {"expectText note 藏起来的字", "none of the 2 shown"},
        {"expectText nowhere 字", "not found after 0 ms"},
        {"expectNoText note 标题", "shown: 标题"},
        {"expectNoText note 调用了 2 个工具   AI", "shown: 调用了 2 个工具   AI 回复中..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Waiting for the 3 rows first makes the count in the expected reasons certain. The
        // closing "quit" would end the run with 0 if the step passed by mistake.
        const ScriptRun result = run(QStringLiteral("waitMessages rows 3\n%1\nquit\n").arg(QString::fromUtf8(c.step)));
        EXPECT_EQ(result.exitCode, 3);
        const QString failure =
            QStringLiteral("automation failed: ") + QString::fromUtf8(c.step) + QStringLiteral(": ");
        // The line has to begin with the failing step exactly as written and give the reason after
        // it; a reason logged for another step does not count.
        bool said = false;
        for (const QString& line : result.log)
            if (line.startsWith(failure) && line.contains(QString::fromUtf8(c.reason))) said = true;
        EXPECT_TRUE(said) << result.log.join(QLatin1Char('\n')).toStdString();
    }
}

// The checks that pass: rows counted as they arrive, a rich text by what it shows (not its
// markup), blanks inside a text kept, and a name given by its beginning.
TEST_F(AutomationSteps, ChecksPassOnWhatIsShown) {
    // The label has three blanks before "AI", so the text with one blank must not be found, while
    // the text with three is. "<h1>" is absent because only the displayed characters are searched.
    // A star at the end of a name stands for any rest, so both chat_* and chat_2024* lead to
    // chat_20240101.
    const ScriptRun result = run(QStringLiteral("waitMessages rows 3 5000\n"
                                                "waitText note 标题\n"
                                                "expectText note 标题\n"
                                                "waitText note int x = 1;\n"
                                                "waitText note 调用了 2 个工具   AI 回复中\n"
                                                "expectNoText note <h1>\n"
                                                "expectNoText note 调用了 2 个工具 AI\n"
                                                "expect chat_* text 新的聊天\n"
                                                "waitText chat_2024* 新的\n"
                                                "quit\n"));
    EXPECT_EQ(result.exitCode, 0) << result.log.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
