// Every icon of the application is drawn by the Icon control from the icon set it carries
// (ui/qml/Icon.qml). A Unicode symbol set as text in its place comes from whatever font the system
// has, differs in weight, size and baseline from its neighbours, or is missing. This check reads
// every QML file of the application and fails on a character that stands in for an icon (arrows,
// geometric shapes, dingbats, symbols, pictographs, private-use code points), on a text that is a
// lone symbol ("+", "—"), and on a character made from its code at run time; a new screen cannot
// bring one back. A character that is real text where it stands goes on the allow-list.
#include <gtest/gtest.h>

#include "support/QmlSources.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <vector>

namespace {

struct Range {
    char32_t first, last;
    const char* what;
};

// The blocks whose characters are drawn as pictures, and single characters that are used so.
constexpr Range forbidden[] = {
    {0x00D7, 0x00D7, "the multiplication sign"},
    {0x2039, 0x203A, "a single angle quotation mark"},
    {0x2190, 0x21FF, "an arrow"},
    {0x2212, 0x2212, "the minus sign"},
    {0x2300, 0x23FF, "a technical symbol"},
    {0x2500, 0x259F, "a box-drawing or block element"},
    {0x25A0, 0x25FF, "a geometric shape"},
    {0x2600, 0x26FF, "a miscellaneous symbol"},
    {0x2700, 0x27BF, "a dingbat"},
    {0x27F0, 0x27FF, "a supplemental arrow"},
    {0x2900, 0x297F, "a supplemental arrow"},
    {0x2B00, 0x2BFF, "a symbol or arrow"},
    {0xE000, 0xF8FF, "a private-use code point (an icon font's: use Icon)"},
    {0xFE0F, 0xFE0F, "an emoji presentation selector"},
    {0x1F000, 0x1FAFF, "an emoji or pictograph"},
};

const char* forbiddenKind(char32_t c) {
    for (const Range& range : forbidden)
        if (c >= range.first && c <= range.last) return range.what;
    return nullptr;
}

// One character found where an icon belongs, allowed where the allow-list names its file.
struct Allowed {
    QString file;
    char32_t character;
};

QString hex(char32_t c) { return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper(); }

// The code points of a piece of text, with the line each is on.
struct CodePoint {
    char32_t value;
    int line;
};

// A string's characters with its escapes (\uXXXX, \u{X…}, \xXX) read as what they make.
std::vector<char32_t> decoded(const QString& literal) {
    std::vector<char32_t> out;
    const QList<uint> all = literal.toUcs4();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != '\\' || i + 1 >= all.size()) {
            out.push_back(all[i]);
            continue;
        }
        const uint kind = all[i + 1];
        QString digits;
        qsizetype next = i + 2;
        if (kind == 'u' && next < all.size() && all[next] == '{') {
            for (++next; next < all.size() && all[next] != '}'; ++next) digits += QChar(char16_t(all[next]));
            ++next;
        } else if (kind == 'u' || kind == 'x') {
            for (int n = 0; n < (kind == 'u' ? 4 : 2) && next < all.size(); ++n, ++next)
                digits += QChar(char16_t(all[next]));
        }
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (ok) {
            // A surrogate pair written as two escapes is one character.
            if (value >= 0xDC00 && value <= 0xDFFF && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
                out.back() = QChar::surrogateToUcs4(char16_t(out.back()), char16_t(value));
            else
                out.push_back(value);
            i = next - 1;
        } else {
            out.push_back(kind);
            ++i;
        }
    }
    return out;
}

// True for a text that is only one to three symbols: a sign drawn where an icon belongs.
bool loneSymbol(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 3) return false;
    for (const QChar c : trimmed)
        if (!c.isSymbol() && c.category() != QChar::Punctuation_Dash) return false;
    return true;
}

QStringList violationsIn(const QString& text, const QString& file, const std::vector<Allowed>& allowed) {
    QStringList found;
    const auto isAllowed = [&](char32_t c) {
        for (const Allowed& a : allowed)
            if (a.file == file && a.character == c) return true;
        return false;
    };
    const auto check = [&](char32_t c, int line) {
        if (const char* what = forbiddenKind(c); what && !isAllowed(c))
            found << QStringLiteral("line %1: %2 (%3) %4")
                         .arg(line)
                         .arg(QString::fromUcs4(&c, 1), hex(c), QString::fromLatin1(what));
    };
    // Inside the value of a text binding that a control shows as it is: the binding's name since
    // the last statement or brace of the line (its strings stand as "" in `code`).
    static const QRegularExpression textBinding(
        QStringLiteral(R"((?<![\w.])(?:text|label|title|fallbackText|placeholderText)\s*:(?!:)[^;{}]*$)"));
    static const QRegularExpression fromCode(QStringLiteral(R"(\bString\s*\.\s*from(?:CodePoint|CharCode)\s*\()"));

    int line = 1;
    QString code;  // the line so far outside strings and comments
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            code.clear();
            continue;
        }
        if (const qsizetype end = quillo::test::qmlCommentEnd(text, i, line); end >= 0) {
            i = end;
            continue;
        }
        if (const qsizetype j = quillo::test::qmlLiteralEnd(text, i); j >= 0) {
            const QString literal = text.mid(i + 1, j - i - 1);
            const qsizetype before = found.size();
            for (char32_t point : decoded(literal)) check(point, line);
            // A sign of its own, unless it was told already as a character.
            if (found.size() == before && loneSymbol(literal) && textBinding.match(code).hasMatch())
                found << QStringLiteral("line %1: the text \"%2\" is a lone symbol (use Icon)").arg(line).arg(literal);
            line += int(literal.count(QLatin1Char('\n')));
            i = j;
            code += QLatin1String("\"\"");
            continue;
        }
        code += c;
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            check(QChar::surrogateToUcs4(c, text.at(i + 1)), line);
            code += text.at(++i);
        } else {
            check(c.unicode(), line);
        }
        if (fromCode.match(code).hasMatch()) {
            found << QStringLiteral("line %1: a character made from its code (use Icon)").arg(line);
            code.clear();
        }
    }
    return found;
}

// The check itself, on small pieces of QML: it finds what it must and passes real text.
TEST(NoGlyphIcons, TheCheckTellsGlyphsFromText) {
    struct Case {
        const char* name;
        const char* qml;
        int violations;
    };
    const std::vector<Case> cases = {
        {"a gear as a button's text", "ToolButton {\n    text: \"⚙\"\n}\n", 1},
        {"a choice of two arrows", "PlainLabel { text: open ? \"▾\" : \"▸\" }\n", 2},
        {"a glyph joined to text", "Chip {\n    label: name + \" ✕\"\n}\n", 1},
        {"a glyph in a property of its own", "Item {\n    property string sign: \"✓\"\n}\n", 1},
        {"a glyph in a function", "Item {\n    function mark(done) { return done ? '✔' : '' }\n}\n", 1},
        {"a glyph in a template string", "Item {\n    property string s: `${n} ➤`\n}\n", 1},
        {"an escaped glyph", "PlainLabel { text: \"\\u2699\" }\n", 1},
        {"an escaped glyph beyond the first plane", "PlainLabel { text: \"\\u{1F389}\" }\n", 1},
        {"an escaped surrogate pair", "PlainLabel { text: \"\\ud83c\\udf89\" }\n", 1},
        {"an emoji", "BaseDialog {\n    title: \"🎉\"\n}\n", 1},
        {"an icon font's code point as text", "PlainLabel { text: \"\\ue8b8\" }\n", 1},
        {"a guillemet for a back button", "ToolButton { text: \"‹\" }\n", 1},
        {"a plus as a button's text", "RoundButton {\n    text: \"+\"\n}\n", 1},
        {"a dash as a window button's text", "WindowButton { text: \"—\" }\n", 1},
        {"a plus or a cross", "RoundButton { text: open ? \"✕\" : \"+\" }\n", 2},
        {"a character from its code", "PlainLabel { text: String.fromCodePoint(0xe8b8) }\n", 1},
        {"an icon by its name", "Icon { name: \"settings\" }\n", 0},
        {"Chinese text and its punctuation", "PlainLabel { text: \"正在建立索引…（请稍候）——好\" }\n", 0},
        {"a separator dot and an ellipsis", "PlainLabel { text: \"已启用 · \" + url; placeholderText: \"sk-…\" }\n", 0},
        {"a plus inside code", "Item {\n    property string s: a + \"+\" + b\n    width: x + 2\n}\n", 0},
        {"a lone plus that is no text", "Item {\n    property string sign: \"+\"\n}\n", 0},
        {"a text that is a number with a sign", "PlainLabel { text: \"+1\" }\n", 0},
        {"glyphs in comments", "Item {\n    // the fold: ▸ / ▾\n    /* ⚙ ✕ */\n}\n", 0},
        {"a dash in a sentence", "PlainLabel { text: \"上一页 — 下一页\" }\n", 0},
    };
    for (const Case& c : cases) {
        const QStringList found = violationsIn(QString::fromUtf8(c.qml), QStringLiteral("x.qml"), {});
        EXPECT_EQ(found.size(), c.violations) << c.name << ": " << found.join(QStringLiteral("; ")).toStdString();
    }
    // The allow-list lets one character through in one file only.
    const QString arrow = QString::fromUtf8("PlainLabel { text: \"设置 → 模型供应商\" }\n");
    const std::vector<Allowed> allowed = {{QStringLiteral("a.qml"), 0x2192}};
    EXPECT_EQ(violationsIn(arrow, QStringLiteral("a.qml"), allowed).size(), 0);
    EXPECT_EQ(violationsIn(arrow, QStringLiteral("b.qml"), allowed).size(), 1);
    EXPECT_EQ(
        violationsIn(QString::fromUtf8("PlainLabel { text: \"→ ✕\" }\n"), QStringLiteral("a.qml"), allowed).size(), 1);
    // Where it was found.
    const QStringList where =
        violationsIn(QString::fromUtf8("Item {\n\n    PlainLabel { text: \"✕\" }\n}\n"), QStringLiteral("x.qml"), {});
    ASSERT_EQ(where.size(), 1);
    EXPECT_TRUE(where.first().startsWith(QStringLiteral("line 3: ✕ (U+2715) a dingbat")))
        << where.first().toStdString();
}

// Every QML file of the application (the tests' own files aside) draws its icons with Icon.
TEST(NoGlyphIcons, NoScreenDrawsAGlyphForAnIcon) {
    // Characters that are real text where they stand: a file, and the character. None now.
    const std::vector<Allowed> allowed = {};
    QStringList problems;
    const std::vector<quillo::test::QmlSource> files =
        quillo::test::applicationQmlFiles(QStringLiteral(QUILLO_SOURCE_ROOT));
    for (const quillo::test::QmlSource& file : files) {
        ASSERT_TRUE(file.read) << file.relative.toStdString();
        for (const QString& problem : violationsIn(file.text, file.relative, allowed))
            problems << file.relative + QStringLiteral(" ") + problem;
    }
    EXPECT_GT(files.size(), 50u) << "the application's QML files were not found under " << QUILLO_SOURCE_ROOT;
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
