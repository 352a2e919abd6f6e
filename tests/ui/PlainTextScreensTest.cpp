// Every screen shows names, model ids, file names and service words as characters. Qt's Text and
// Label take a string that starts with a tag as rich text (an <img> in a student's name fetches
// its address), and the controls that draw their text through IconLabel crash on it in this Qt.
// This check reads every QML file of the application and fails on a text element that could take
// outside data as markup; a new screen cannot forget it.
#include <gtest/gtest.h>

#include "support/QmlSources.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <map>
#include <vector>

namespace {

struct Element {
    QString type;  // the last part of a dotted type name
    int line = 0;
    std::map<QString, QString> properties;  // name -> the first line of its value
};

// The QML elements of a file with their direct property bindings. A rough reader: it knows
// strings, comments and braces, which is all the rules below look at.
std::vector<Element> readElements(const QString& text) {
    std::vector<Element> done;
    struct Open {
        bool element;
        Element value;
    };
    std::vector<Open> stack;
    static const QRegularExpression binding(QStringLiteral(R"(^\s*([A-Za-z_][\w.]*)\s*:(?!:)\s*(.*)$)"));
    int line = 1;
    qsizetype lineStart = 0;
    QString lastToken;  // the code just before a brace: the type name of an element
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = i + 1;
            // A binding starts at the beginning of a line inside an element.
            if (!stack.empty() && stack.back().element) {
                const qsizetype end = text.indexOf(QLatin1Char('\n'), lineStart);
                const QString next = text.mid(lineStart, end < 0 ? -1 : end - lineStart);
                const auto match = binding.match(next);
                if (match.hasMatch() && !next.trimmed().startsWith(QLatin1String("property ")))
                    stack.back().value.properties[match.captured(1)] = match.captured(2).trimmed();
            }
            continue;
        }
        if (const qsizetype end = quillo::test::qmlCommentEnd(text, i, line); end >= 0) {
            i = end;
            continue;
        }
        if (const qsizetype end = quillo::test::qmlLiteralEnd(text, i); end >= 0) {
            i = end;
            continue;
        }
        if (c == QLatin1Char('{')) {
            // An element when the brace follows a type name; a block or an object literal else.
            static const QRegularExpression typeName(
                QStringLiteral(R"((?:^|[\s:;{}])((?:[A-Za-z_]\w*\.)*([A-Z]\w*))\s*$)"));
            const QString before = text.mid(lineStart, i - lineStart);
            const auto match = typeName.match(before);
            Open open{match.hasMatch(), {}};
            if (open.element) {
                open.value.type = match.captured(2);
                open.value.line = line;
                // A one-line element: "Label { text: name; elide: Text.ElideRight }".
                const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
                const QString rest = text.mid(i + 1, end < 0 ? -1 : end - i - 1);
                for (const QString& piece : rest.split(QLatin1Char(';'))) {
                    const auto one = binding.match(QString(piece).remove(QLatin1Char('}')));
                    if (one.hasMatch()) open.value.properties[one.captured(1)] = one.captured(2).trimmed();
                }
            }
            stack.push_back(std::move(open));
            continue;
        }
        if (c == QLatin1Char('}') && !stack.empty()) {
            if (stack.back().element) done.push_back(std::move(stack.back().value));
            stack.pop_back();
        }
    }
    return done;
}

// True for a value that cannot carry outside data: a string literal, or a choice between two.
bool isLiteralText(const QString& value) {
    static const QRegularExpression literal(QStringLiteral(R"(^(qsTr\()?"(?:[^"\\]|\\.)*"\)?\s*;?$)"));
    static const QRegularExpression choice(
        QStringLiteral(R"(^[^"?]+\?\s*"(?:[^"\\]|\\.)*"\s*:\s*"(?:[^"\\]|\\.)*"\s*;?$)"));
    return literal.match(value).hasMatch() || choice.match(value).hasMatch();
}

QStringList violationsIn(const QString& text) {
    // Controls whose own text item takes markup: IconLabel (buttons, delegates, menu items), the
    // style's CheckBox, Switch and RadioButton labels, the tooltip.
    static const QSet<QString> autoTextControls = {
        QStringLiteral("Button"),        QStringLiteral("ToolButton"),    QStringLiteral("RoundButton"),
        QStringLiteral("DelayButton"),   QStringLiteral("ItemDelegate"),  QStringLiteral("MenuItem"),
        QStringLiteral("TabButton"),     QStringLiteral("CheckBox"),      QStringLiteral("Switch"),
        QStringLiteral("RadioButton"),   QStringLiteral("CheckDelegate"), QStringLiteral("SwitchDelegate"),
        QStringLiteral("RadioDelegate"), QStringLiteral("SwipeDelegate"), QStringLiteral("ToolTip"),
        QStringLiteral("MenuBarItem")};
    static const QRegularExpression richFormat(QStringLiteral(R"(RichText|StyledText|MarkdownText|AutoText)"));
    QStringList found;
    for (const Element& element : readElements(text)) {
        const auto has = [&](const char* name) { return element.properties.count(QString::fromLatin1(name)) > 0; };
        const auto value = [&](const char* name) { return element.properties.at(QString::fromLatin1(name)); };
        const QString where = QStringLiteral("line %1: %2").arg(element.line).arg(element.type);
        if ((element.type == QLatin1String("Text") || element.type == QLatin1String("Label")) && !has("textFormat"))
            found << where + QStringLiteral(" without textFormat (use PlainLabel)");
        if (has("textFormat") && richFormat.match(value("textFormat")).hasMatch())
            found << where + QStringLiteral(" draws markup");
        if (autoTextControls.contains(element.type) && has("text") && !isLiteralText(value("text")) &&
            !has("contentItem"))
            found << where +
                         QStringLiteral(" shows bound text through the style's label (give it a plain contentItem)");
        if (element.type == QLatin1String("Dialog") && !has("header"))
            found << where + QStringLiteral(" without a plain header for its title");
        if (element.type == QLatin1String("ComboBox") && !has("delegate"))
            found << where + QStringLiteral(" without a plain delegate");
        if (has("ToolTip.text") && !isLiteralText(value("ToolTip.text")))
            found << where + QStringLiteral(" puts bound text in the shared tooltip");
    }
    return found;
}

// The check itself, on small pieces of QML: it finds what it must and passes what is safe.
TEST(PlainTextScreens, TheCheckTellsMarkupFromPlainText) {
    struct Case {
        const char* name;
        const char* qml;
        int violations;
    };
    const std::vector<Case> cases = {
        {"a bare Label", "Item {\n    Label {\n        text: student.name\n    }\n}\n", 1},
        {"a bare Text even with a literal", "Item {\n    Text { text: \"x\" }\n}\n", 1},
        {"a one-line plain Label", "Item {\n    Label { textFormat: Text.PlainText; text: name }\n}\n", 0},
        {"a Label with a plain format", "Label {\n    textFormat: Text.PlainText\n    text: name\n}\n", 0},
        {"the shared plain label", "Item {\n    PlainLabel {\n        text: name\n    }\n}\n", 0},
        {"a rich format", "Item {\n    PlainLabel {\n        textFormat: Text.StyledText\n    }\n}\n", 1},
        {"a button with bound text", "Item {\n    Button {\n        text: modelData\n    }\n}\n", 1},
        {"a button with its own label",
         "Button {\n    text: modelData\n    contentItem: PlainLabel {\n        text: parent.text\n    }\n}\n", 0},
        {"a button with literal text", "Item {\n    Button {\n        text: \"确定\"\n    }\n}\n", 0},
        {"a button choosing between literals", "Button {\n    text: shown ? \"隐藏\" : \"显示\"\n}\n", 0},
        {"a literal joined to data", "Button {\n    text: \"删除 \" + name\n}\n", 1},
        {"a delegate in a property", "ListView {\n    delegate: ItemDelegate {\n        text: modelData\n    }\n}\n",
         1},
        {"a bare dialog", "Dialog {\n    title: name\n}\n", 1},
        {"a combo box with the style's delegate", "Item {\n    ComboBox {\n        model: ids\n    }\n}\n", 1},
        {"the shared tooltip with data", "Item {\n    ToolTip.text: cell.name\n}\n", 1},
        {"the shared tooltip with a literal", "Item {\n    ToolTip.text: \"刷新\"\n}\n", 0},
        {"braces in strings, comments and blocks",
         "Item {\n    // Label {\n    property string s: \"Label {\"\n    function f() { if (a) { return } }\n"
         "    Component.onCompleted: {\n        f()\n    }\n}\n",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(violationsIn(QString::fromUtf8(c.qml)).size(), c.violations)
            << c.name << ": " << violationsIn(QString::fromUtf8(c.qml)).join(QStringLiteral("; ")).toStdString();
    }
}

// Every QML file of the application (the tests' own files aside) passes the check.
TEST(PlainTextScreens, NoScreenTakesOutsideTextAsMarkup) {
    // The Markdown renderer and the search's snippets escape what they are given; their output is
    // the one markup shown.
    const QSet<QString> markupAllowed = {QStringLiteral("chat/qml/MarkdownBlockText.qml"),
                                         QStringLiteral("chat/qml/MessageBubble.qml"),
                                         QStringLiteral("chat/qml/SearchSnippetText.qml")};
    QStringList problems;
    const std::vector<quillo::test::QmlSource> files =
        quillo::test::applicationQmlFiles(QStringLiteral(QUILLO_SOURCE_ROOT));
    for (const quillo::test::QmlSource& file : files) {
        ASSERT_TRUE(file.read) << file.relative.toStdString();
        for (const QString& problem : violationsIn(file.text)) {
            if (markupAllowed.contains(file.relative) && problem.endsWith(QLatin1String("draws markup"))) continue;
            problems << file.relative + QStringLiteral(" ") + problem;
        }
    }
    EXPECT_GT(files.size(), 50u) << "the application's QML files were not found under " << QUILLO_SOURCE_ROOT;
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
