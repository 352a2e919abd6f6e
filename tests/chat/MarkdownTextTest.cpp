/*
 * Renders Markdown samples to HTML and checks the result mostly as Qt's rich text engine reads it,
 * so a test fails when what is drawn changes and not when the markup is merely spelled
 * differently. The path is Markdown and a style into renderMarkdown, its HTML into a
 * QTextDocument, then lookups by visible text for fonts, colours, tables, lists and links. Where
 * the document would hide a difference, such as a stray tag, the raw HTML is examined with regular
 * expressions instead. The last tests leave the renderer itself and check which addresses may be
 * opened and how MarkdownText caches by text and style.
 */
#include "ChatTestSupport.h"

#include "chat/MarkdownText.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

namespace quillo {
namespace {

// The default student bubble: white text on slate.
const MarkdownStyle kStyle{QColor(255, 255, 255), QColor(76, 91, 112), 15};
// 12 %, 10 % and 50 % of white over (76, 91, 112), rounded per channel.
const QColor kInlineCodeTint(97, 111, 129);
// Fills the cell of a code block and the text column of a quote. It is weaker than the inline
// tint, so the two cannot be swapped without failing a test.
const QColor kBlockTint(94, 107, 126);
// Colours the narrow column at the left of a quote and the border of a table.
const QColor kRuleTint(166, 173, 184);

// The output as Qt's rich text reads it: what a QML Text with Text.RichText draws.
struct Rendered {
    // Parses at once, so both members are ready when the constructor returns. Cursors, blocks and
    // table pointers taken from the document refer into it, so a test must keep the Rendered alive
    // in a local variable while it uses them.
    explicit Rendered(const QString& markdown, const MarkdownStyle& style = kStyle)
        : html(renderMarkdown(markdown, style)) {
        document.setHtml(html);
    }

    // Returns the first match from the start of the document, with the match selected.
    // QTextDocument searches block by block and ignores case by default, so a sample's text must
    // lie in one block and must not occur earlier in the same sample. A miss records a failure
    // with the whole HTML but does not stop the test, so callers have to cope with a null cursor.
    QTextCursor find(const QString& text) const {
        const QTextCursor found = document.find(text);
        EXPECT_FALSE(found.isNull()) << "no " << text.toStdString() << " in " << html.toStdString();
        return found;
    }
    // The format of the first character of the text.
    QTextCharFormat charFormat(const QString& text) const {
        QTextCursor cursor = find(text);
        // A miss was already reported by find, so an empty format is enough to let the remaining
        // checks run.
        if (cursor.isNull()) return {};
        // A cursor reports the format of the character before its position. For a match that
        // starts at 5 it has to stand at 6, or it would give the format of the character in front
        // of the match.
        cursor.setPosition(cursor.selectionStart() + 1);
        return cursor.charFormat();
    }
    // A null cursor yields an invalid block, whose format is a default one, so a miss does not
    // crash here.
    QTextBlockFormat blockFormat(const QString& text) const { return find(text).block().blockFormat(); }

    // Lists the link addresses in document order by walking the fragments of each block, including
    // the blocks inside table cells.
    std::vector<QString> anchors() const {
        std::vector<QString> hrefs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) {
                    const QString href = it.fragment().charFormat().anchorHref();
                    // Qt splits a link into several fragments when the format changes inside it.
                    // Equal neighbours are therefore taken as one link, so a label made of three
                    // differently formatted pieces still gives a single entry.
                    if (hrefs.empty() || hrefs.back() != href) hrefs.push_back(href);
                }
        return hrefs;
    }
    // An image is a fragment with an image format, so this catches one wherever it stands in the
    // text.
    bool hasImage() const {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) return true;
        return false;
    }

    // Kept beside the document because Qt's HTML import drops what it does not know, and a tag
    // lost that way can be noticed only here.
    QString html;
    QTextDocument document;
};

// Every well-formed tag of the output, as "name attr attr" (opening and closing tags).
std::vector<QString> markupOf(const QString& html) {
    // Accepts lower-case names and double-quoted values without angle brackets, and nothing
    // looser. A tag written in another way is not matched, which the caller notices by comparing
    // the number of matches with the number of opening brackets.
    static const QRegularExpression tag(QStringLiteral(R"re(<(/?)([a-z0-9]+)((?:\s+[a-z-]+="[^"<>]*")*)\s*/?>)re"));
    static const QRegularExpression attribute(QStringLiteral(R"re(([a-z-]+)="([^"]*)")re"));
    std::vector<QString> tags;
    for (const QRegularExpressionMatch& match : tag.globalMatch(html)) {
        QString entry = match.captured(2);
        for (const QRegularExpressionMatch& a : attribute.globalMatch(match.captured(3))) {
            entry += QLatin1Char(' ') + a.captured(1);
            if (a.captured(1) == QLatin1String("href")) entry += QLatin1Char('=') + a.captured(2);
        }
        tags.push_back(entry);
    }
    return tags;
}

// Tells whether an entry of markupOf uses nothing but the tags and attributes listed here. A
// renderer that starts to emit a new tag or attribute needs it added to these sets. An img tag or
// a title attribute is refused because neither is listed.
bool isOwnTag(const QString& entry) {
    static const std::set<QString> names = {"div", "p",  "span", "table", "tr", "td", "th", "pre", "code", "ul",
                                            "ol",  "li", "hr",   "br",    "a",  "b",  "i",  "s",   "u"};
    static const std::set<QString> attributes = {"style",       "width",  "bgcolor", "cellspacing",
                                                 "cellpadding", "border", "align"};
    // The split relies on addresses without spaces. A raw space in an address would leave a piece
    // that is no known attribute, and the tag would be refused.
    const QStringList parts = entry.split(QLatin1Char(' '));
    if (!names.count(parts.first())) return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].startsWith(QLatin1String("href="))) {
            // The comparison is case-sensitive, so the renderer has to write the scheme in lower
            // case even when the input did not.
            if (!parts[i].startsWith(QLatin1String("href=http://")) &&
                !parts[i].startsWith(QLatin1String("href=https://")))
                return false;
        } else if (!attributes.count(parts[i])) {
            return false;
        }
    }
    return true;
}

// Gives the first family the format asks for, or an empty string when it names none, as opposed to
// the font that the machine finally picks.
QString monospaceFamily(const QTextCharFormat& format) {
    const QStringList families = format.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

TEST(MarkdownTextTest, TintIsTheTextColourBlendedOverTheBubble) {
    EXPECT_EQ(markdownTint(QColor(255, 255, 255), QColor(76, 91, 112), 0.12), kInlineCodeTint);
    EXPECT_EQ(markdownTint(QColor(255, 255, 255), QColor(76, 91, 112), 0.10), kBlockTint);
    // Half of white over black is 127.5 per channel and must come out as 128, so halves round up.
    // The next line covers the other end: a share of 0 returns the bubble colour untouched.
    EXPECT_EQ(markdownTint(QColor(0, 0, 0), QColor(255, 255, 255), 0.5), QColor(128, 128, 128));
    EXPECT_EQ(markdownTint(QColor(10, 20, 30), QColor(200, 100, 0), 0.0), QColor(200, 100, 0));
}

// Each row states the complete look of one construct, so a style that leaks from one into another
// is caught too. The last row combines two: code in a heading keeps the bold weight but takes the
// code size, 13 and not 22.
TEST(MarkdownTextTest, InlineConstructsCarryTheBubbleStyle) {
    struct Case {
        const char* markdown;
        const char* text;
        int pixelSize;  // -1: inherited from the Text item
        int weight;
        // The flags default to false, so a row spells out its values only up to the last flag it
        // sets.
        bool italic = false;
        bool struck = false;
        bool code = false;
    };
    const Case cases[] = {
        {"# 一级标题", "一级标题", 22, QFont::Bold},
        {"## 二级标题", "二级标题", 19, QFont::Bold},
        {"### Third", "Third", 16, QFont::Bold},
        {"#### Fourth", "Fourth", 15, QFont::Bold},
        {"###### Sixth", "Sixth", 15, QFont::Bold},
        {"Setext\n======", "Setext", 22, QFont::Bold},
        {"普通的一段话", "普通的一段话", 15, QFont::Normal},
        {"a **粗体** b", "粗体", 15, QFont::Bold},
        {"a *斜体* b", "斜体", 15, QFont::Normal, true},
        {"a ~~删除~~ b", "删除", 15, QFont::Normal, false, true},
        {"调用 `printf()` 即可", "printf()", 13, QFont::Normal, false, false, true},
        {"# 标题里的 `code`", "code", 13, QFont::Bold, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const Rendered out(QString::fromUtf8(c.markdown));
        const QTextCharFormat format = out.charFormat(QString::fromUtf8(c.text));
        EXPECT_EQ(format.foreground().color(), kStyle.text);
        EXPECT_EQ(format.font().pixelSize(), c.pixelSize);
        EXPECT_EQ(format.fontWeight(), c.weight);
        EXPECT_EQ(format.fontItalic(), c.italic);
        EXPECT_EQ(format.fontStrikeOut(), c.struck);
        if (c.code) {
            EXPECT_EQ(monospaceFamily(format), QStringLiteral("monospace"));
            EXPECT_EQ(format.background().color(), kInlineCodeTint);
        } else {
            // Text outside code must have no brush at all. A background equal to the bubble colour
            // would look the same and still fail.
            EXPECT_EQ(format.background().style(), Qt::NoBrush);
        }
        const QTextBlockFormat block = out.blockFormat(QString::fromUtf8(c.text));
        // 130 is a percentage of the font's own height, so headings and code get line spacing in
        // proportion to their size.
        EXPECT_EQ(block.lineHeightType(), QTextBlockFormat::ProportionalHeight);
        EXPECT_EQ(block.lineHeight(), 130);
    }
}

// Uses a second style that differs from kStyle in every value, so a colour or size fixed in the
// renderer would show. The fourth-level heading has the base size, which makes it 18 here where it
// is 15 in the default style.
TEST(MarkdownTextTest, TheColoursAndBaseSizeComeFromTheStyle) {
    const MarkdownStyle teacher{QColor(20, 30, 40), QColor(74, 138, 203), 18};
    const Rendered out(QStringLiteral("文字 `x` 与 [链接](https://example.com)\n\n#### 小标题"), teacher);
    EXPECT_EQ(out.charFormat(QStringLiteral("文字")).foreground().color(), teacher.text);
    EXPECT_EQ(out.charFormat(QStringLiteral("文字")).font().pixelSize(), 18);
    EXPECT_EQ(out.charFormat(QStringLiteral("链接")).foreground().color(), teacher.text);
    EXPECT_EQ(out.charFormat(QStringLiteral("x")).background().color(),
              markdownTint(teacher.text, teacher.bubble, 0.12));
    EXPECT_EQ(out.charFormat(QStringLiteral("小标题")).font().pixelSize(), 18);
}

// The block is drawn as a table of a single cell, because the tint belongs to the cell and so lies
// behind the lines as one area.
TEST(MarkdownTextTest, CodeBlockIsATintedCellOfVerbatimLines) {
    const Rendered out(QStringLiteral("前\n\n```cpp\nif (a < b && c) {\n    f(\"*x*\");\n}\n```\n\n后"));
    const QTextCursor first = out.find(QStringLiteral("if (a < b && c) {"));
    QTextTable* table = first.currentTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows() * table->columns(), 1);
    EXPECT_EQ(table->cellAt(first).format().background().color(), kBlockTint);
    const QTextTableCell cell = table->cellAt(first);
    QStringList lines;
    // Each code line is a block of its own in the cell. The comparison covers the full list, so it
    // also shows that the language word after the fence is not drawn.
    for (auto it = cell.begin(); !it.atEnd(); ++it) lines.append(it.currentBlock().text());
    // Indentation and Markdown characters kept, no empty line after the last one.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("if (a < b && c) {"), QStringLiteral("    f(\"*x*\");"),
                                  QStringLiteral("}")}));
    const QTextCharFormat format = out.charFormat(QStringLiteral("f(\"*x*\")"));
    EXPECT_EQ(monospaceFamily(format), QStringLiteral("monospace"));
    EXPECT_EQ(format.font().pixelSize(), 13);
    EXPECT_EQ(format.fontItalic(), false);
    EXPECT_EQ(out.blockFormat(QStringLiteral("}")).lineHeight(), 130);
    // The paragraph after the fence must be outside the table, or it would be tinted as code.
    EXPECT_EQ(out.find(QStringLiteral("后")).currentTable(), nullptr);
}

// A quote is a table with two columns: column 0 is the rule, 2 pixels wide, and column 1 holds the
// text. The rule is just a filled cell, so it has the full height of the quote however many lines
// that has.
TEST(MarkdownTextTest, BlockQuoteHasATintAndANarrowRuleAtTheLeft) {
    const Rendered out(QStringLiteral("> 引用的话\n> **第二行**"));
    const QTextCursor quote = out.find(QStringLiteral("引用的话"));
    QTextTable* table = quote.currentTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columns(), 2);
    EXPECT_EQ(table->cellAt(quote).column(), 1);
    EXPECT_EQ(table->cellAt(0, 1).format().background().color(), kBlockTint);
    EXPECT_EQ(table->cellAt(0, 0).format().background().color(), kRuleTint);
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_EQ(widths[0], QTextLength(QTextLength::FixedLength, 2));
    EXPECT_EQ(out.charFormat(QStringLiteral("第二行")).fontWeight(), QFont::Bold);
}

// Covers nested, task and numbered lists in one text, because the numbering of a later list
// matters only when something stands before it.
TEST(MarkdownTextTest, ListsNestAndShowTasksAndTheirNumbers) {
    const Rendered out(QStringLiteral("- 苹果\n  - 青苹果\n- [ ] 待办\n- [x] 已办\n\n"
                                      "1. 第一\n2. 第二\n\n段落\n\n3. 第三\n4. 第四\n\n又一段\n\n0) 从零"));
    struct Case {
        const char* text;
        int indent;
        QTextListFormat::Style style;
    };
    const Case cases[] = {
        {"苹果", 1, QTextListFormat::ListDisc},
        {"青苹果", 2, QTextListFormat::ListDisc},
        {"☐ 待办", 1, QTextListFormat::ListDisc},
        {"☑ 已办", 1, QTextListFormat::ListDisc},
        {"第一", 1, QTextListFormat::ListDecimal},
        {"第二", 1, QTextListFormat::ListDecimal},
        // A list that goes on after other text keeps its numbers.
        {"3. 第三", 1, QTextListFormat::ListStyleUndefined},
        {"4. 第四", 1, QTextListFormat::ListStyleUndefined},
        {"0) 从零", 1, QTextListFormat::ListStyleUndefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QTextBlock block = out.find(QString::fromUtf8(c.text)).block();
        // The block's text leaves out a marker that Qt draws itself and includes one written by
        // the renderer. That is why "第一" has no number here while "3. 第三" does, with the undefined
        // list style so that no second marker appears. Task items have both, a disc and the box in
        // the text.
        EXPECT_EQ(block.text(), QString::fromUtf8(c.text));
        ASSERT_NE(block.textList(), nullptr);
        EXPECT_EQ(block.textList()->format().indent(), c.indent);
        EXPECT_EQ(block.textList()->format().style(), c.style);
        EXPECT_EQ(block.blockFormat().lineHeight(), 130);
        // The marker is drawn in the block's own colour.
        EXPECT_EQ(block.charFormat().foreground().color(), kStyle.text);
    }
    // A paragraph between two lists ends the first one, so it must not belong to a list itself.
    EXPECT_EQ(out.find(QStringLiteral("段落")).block().textList(), nullptr);
}

TEST(MarkdownTextTest, LooseListItemKeepsItsParagraphsInOneItem) {
    const Rendered out(QStringLiteral("- 第一段\n\n  第二段\n- 下一项"));
    const QTextBlock block = out.find(QStringLiteral("第一段")).block();
    // The two paragraphs share one block, divided by a line separator. A list item in
    // QTextDocument is a block, so this keeps the item to one marker.
    EXPECT_EQ(block.text(), QStringLiteral("第一段") + QChar(QChar::LineSeparator) + QStringLiteral("第二段"));
    ASSERT_NE(block.textList(), nullptr);
    // Comparing the pointers shows that both items are in the same list, and not in two lists that
    // look alike.
    EXPECT_EQ(block.textList(), out.find(QStringLiteral("下一项")).block().textList());
}

TEST(MarkdownTextTest, GithubTableWithHeaderAndAlignment) {
    // Masks the alignment down to its horizontal part, so other flags in the value do not disturb
    // the comparison.
    constexpr auto kHorizontal = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter;
    const Rendered out(QStringLiteral("| 名字 | 分数 |\n|:--|--:|\n| 小明 | 98 |\n| 小红 | *100* |"));
    const QTextCursor cursor = out.find(QStringLiteral("名字"));
    QTextTable* table = cursor.currentTable();
    ASSERT_NE(table, nullptr);
    // The header and two body rows. The line of dashes only sets the alignment and is not drawn,
    // and rows count from 0, so the last one is row 2.
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_GT(table->format().border(), 0);
    EXPECT_EQ(table->format().borderBrush().color(), kRuleTint);
    EXPECT_EQ(out.charFormat(QStringLiteral("名字")).fontWeight(), QFont::Bold);
    EXPECT_EQ(out.charFormat(QStringLiteral("小明")).fontWeight(), QFont::Normal);
    EXPECT_TRUE(out.charFormat(QStringLiteral("100")).fontItalic());
    EXPECT_EQ(out.blockFormat(QStringLiteral("98")).alignment() & kHorizontal, Qt::AlignRight);
    EXPECT_EQ(out.blockFormat(QStringLiteral("小明")).alignment() & kHorizontal, Qt::AlignLeft);
    EXPECT_EQ(table->cellAt(out.find(QStringLiteral("小红"))).row(), 2);
}

// A reply that nests lists and quotes a thousand deep, or sends a table of thousands of rows, is
// drawn with at most eight levels and two hundred rows, and every word of the nested levels stays.
TEST(MarkdownTextTest, DeepNestingIsFlattenedAndLongTablesAreCut) {
    struct Case {
        const char* name;
        QString markdown;
    };
    QString deepList, deepQuote, mixed;
    for (int level = 0; level < 1000; ++level) {
        // Two more spaces per level put each item inside the one before it. The quotes below are
        // separate blocks, each with one mark more than the last, and the mixed text opens a quote
        // and a list a thousand times on a single line.
        deepList += QString(level * 2, QLatin1Char(' ')) + QStringLiteral("- 第%1层\n").arg(level);
        deepQuote += QString(level + 1, QLatin1Char('>')) + QStringLiteral(" 引用%1\n\n").arg(level);
        mixed += QStringLiteral("> - ");
    }
    mixed += QStringLiteral("最深处");
    const std::vector<Case> cases = {{"a list", deepList}, {"quotes", deepQuote}, {"quotes of lists", mixed}};
    for (const Case& c : cases) {
        const QString html = renderMarkdown(c.markdown, kStyle);
        // The deepest nesting of lists and quote tables at any point of the output.
        static const QRegularExpression tag(QStringLiteral("<(/?)(ul|ol|table)[ >]"));
        int depth = 0, deepest = 0;
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            // An opening tag adds a level and a closing tag takes one away. Lists and tables share
            // the counter because quotes are drawn as tables, so the mixed case shows that both
            // kinds draw on one limit.
            depth += it.next().captured(1).isEmpty() ? 1 : -1;
            deepest = std::max(deepest, depth);
        }
        EXPECT_LE(deepest, 8) << c.name;
        // Together with the line above this demands exactly eight, so a renderer that flattens too
        // early fails as well.
        EXPECT_GE(deepest, 8) << c.name;
        EXPECT_EQ(html.count(QStringLiteral("<ul")), html.count(QStringLiteral("</ul>"))) << c.name;
        EXPECT_EQ(html.count(QStringLiteral("<table")), html.count(QStringLiteral("</table>"))) << c.name;
        QTextDocument document;
        document.setHtml(html);
        const QString shown = document.toPlainText();
        if (c.markdown == deepList) {
            // Levels count from 0, so level 7 is the eighth and the last that gets a list of its
            // own. Level 999 is still shown, as a plain line with a dot written in front.
            EXPECT_TRUE(shown.contains(QStringLiteral("第7层"))) << c.name;
            EXPECT_TRUE(shown.contains(QStringLiteral("· 第999层"))) << c.name;
        } else if (c.markdown == deepQuote) {
            EXPECT_TRUE(shown.contains(QStringLiteral("引用999"))) << c.name;
        } else {
            EXPECT_TRUE(shown.contains(QStringLiteral("最深处"))) << c.name;
        }
    }

    QString table = QStringLiteral("| 序号 | 名字 |\n|---|---|\n");
    for (int row = 1; row <= 5000; ++row) table += QStringLiteral("| %1 | 学生%1 |\n").arg(row);
    const Rendered out(table + QStringLiteral("\n表后的话"));
    QTextTable* drawn = out.find(QStringLiteral("序号")).currentTable();
    ASSERT_NE(drawn, nullptr) << out.html.left(600).toStdString();
    EXPECT_EQ(drawn->rows(), 200);  // the header and 199 rows
    EXPECT_FALSE(out.document.find(QStringLiteral("学生199")).isNull());
    // The search matches parts of words too, so this also rules out rows such as 2000 to 2009.
    EXPECT_TRUE(out.document.find(QStringLiteral("学生200")).isNull());
    // The notice counts body rows without the header: 5000 less the 199 drawn leaves 4801.
    EXPECT_FALSE(out.document.find(QStringLiteral("（表格还有 4801 行未显示）")).isNull());
    EXPECT_FALSE(out.document.find(QStringLiteral("表后的话")).isNull());
}

TEST(MarkdownTextTest, BreaksRulesAndBlockSpacing) {
    const Rendered out(QStringLiteral("第一行\n第二行  \n第三行\n\n---\n\n另一段"));
    const QChar lineBreak(QChar::LineSeparator);
    // A plain line end and one after two spaces both become a line separator within the same
    // block, so a reply keeps its lines as they were typed.
    EXPECT_EQ(out.find(QStringLiteral("第一行")).block().text(),
              QStringLiteral("第一行") + lineBreak + QStringLiteral("第二行") + lineBreak + QStringLiteral("第三行"));
    bool ruled = false;
    // Qt's HTML import turns a horizontal rule into a property of a block, so the test looks for
    // that property and not for any text.
    for (QTextBlock block = out.document.begin(); block.isValid(); block = block.next())
        ruled = ruled || block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    EXPECT_TRUE(ruled);
    // The first block sits at the top of the bubble; the ones after it keep a gap.
    EXPECT_EQ(out.blockFormat(QStringLiteral("第一行")).topMargin(), 0);
    // The gap is made by the top margin alone. With bottom margin 0 the last block adds no space
    // below the text.
    EXPECT_EQ(out.blockFormat(QStringLiteral("另一段")).topMargin(), 8);
    EXPECT_EQ(out.blockFormat(QStringLiteral("另一段")).bottomMargin(), 0);
}

TEST(MarkdownTextTest, LinksAndAutolinksOfTheWeb) {
    struct Case {
        const char* markdown;
        const char* text;
        const char* href;
    };
    // The expected addresses are the normalised ones: scheme and host in lower case with the path
    // left as it is, a scheme put before a bare www name, and a Chinese host and path in their
    // ASCII forms.
    const Case cases[] = {
        {"[课表](https://example.com/a?b=1&c=2)", "课表", "https://example.com/a?b=1&c=2"},
        {"[大写](HTTP://Example.COM/Path)", "大写", "http://example.com/Path"},
        {"看 https://example.org/x 吧", "https://example.org/x", "https://example.org/x"},
        {"<https://example.org/y>", "https://example.org/y", "https://example.org/y"},
        {"去 www.example.net/z 看", "www.example.net/z", "http://www.example.net/z"},
        {"[中文](https://例子.cn/路径)", "中文", "https://xn--fsqu00a.cn/%E8%B7%AF%E5%BE%84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const Rendered out(QString::fromUtf8(c.markdown));
        const QTextCharFormat format = out.charFormat(QString::fromUtf8(c.text));
        EXPECT_TRUE(format.isAnchor());
        EXPECT_EQ(format.anchorHref(), QString::fromUtf8(c.href));
        EXPECT_EQ(out.anchors(), std::vector<QString>{QString::fromUtf8(c.href)});
        // The renderer and the check made on an address must agree, or a drawn link could be one
        // that isOpenableLink refuses.
        EXPECT_TRUE(MarkdownText::isOpenableLink(format.anchorHref()));
    }
}

TEST(MarkdownTextTest, NoMarkupOrUnsafeLinkFromTheInputReachesTheOutput) {
    struct Case {
        const char* markdown;
        const char* shownText;  // what the reader sees, literally
        std::vector<const char*> anchors;
    };
    // A refused link keeps its label and loses its anchor. An image becomes a link with its
    // description as the label, or its address when the description is empty. An image inside
    // another image or a link adds its words to the outer one and no anchor of its own. A quote
    // mark in an address has to be encoded, since it would otherwise end the attribute.
    const Case cases[] = {
        {"<script>alert(1)</script>", "<script>alert(1)</script>", {}},
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>", {}},
        {"前 <img src=x onerror=\"alert('x')\"> 后", "前 <img src=x onerror=\"alert('x')\"> 后", {}},
        {"<style>body{}</style>\n\n<iframe src=\"x\">", "<iframe src=\"x\">", {}},
        {"[点我](javascript:alert(1))", "点我", {}},
        {"[点我](JaVaScRiPt:alert(1))", "点我", {}},
        {"[点我](java&#115;cript:alert(1))", "点我", {}},
        {"[点我](data:text/html;base64,PHNjcmlwdD4=)", "点我", {}},
        {"[点我](file:///etc/passwd)", "点我", {}},
        {"[点我](/relative/path)", "点我", {}},
        {"[点我](//evil.example/x)", "点我", {}},
        {"<javascript:alert(1)>", "javascript:alert(1)", {}},
        {"写信给 someone@example.com", "someone@example.com", {}},
        {"[q](https://example.com/\"x'y \"t\\\"i'tle\")", "q", {"https://example.com/%22x'y"}},
        {"<a href=\"javascript:alert(1)\">**粗**</a>", "<a href=\"javascript:alert(1)\">粗</a>", {}},
        {"<b onclick=\"x\">*斜*</b>", "<b onclick=\"x\">斜</b>", {}},
        {"&lt;b&gt;不粗&lt;/b&gt; &#60;i&#62; &#0; &#x110000;", "<b>不粗</b> <i> \uFFFD \uFFFD", {}},
        {"`<b>代码</b>`", "<b>代码</b>", {}},
        {"```\n<script>x</script>\n```", "<script>x</script>", {}},
        {"![图](https://example.com/p.png)", "图", {"https://example.com/p.png"}},
        {"![图](file:///home/u/p.png)", "图", {}},
        {"![图](javascript:alert(1))", "图", {}},
        {"![](https://example.com/q.png)", "https://example.com/q.png", {"https://example.com/q.png"}},
        {"![图 *斜* ![内](https://i.example/x.png)](https://example.com/p.png)",
         "图 斜 内",
         {"https://example.com/p.png"}},
        {"[![图](https://i.example/p.png)](https://l.example/)", "图", {"https://l.example/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const Rendered out(QString::fromUtf8(c.markdown));
        EXPECT_TRUE(out.document.toPlainText().contains(QString::fromUtf8(c.shownText)))
            << out.document.toPlainText().toStdString();
        std::vector<QString> expected;
        for (const char* href : c.anchors) expected.push_back(QString::fromUtf8(href));
        EXPECT_EQ(out.anchors(), expected);
        EXPECT_FALSE(out.hasImage());
        // Only the renderer's own tags and attributes: every tag of the input arrives escaped.
        const std::vector<QString> tags = markupOf(out.html);
        // Each opening bracket must begin a tag that markupOf recognised. One bracket of the input
        // left unescaped makes the two counts differ, even if Qt would quietly ignore it.
        EXPECT_EQ(static_cast<qsizetype>(tags.size()), out.html.count(QLatin1Char('<'))) << out.html.toStdString();
        for (const QString& tag : tags) EXPECT_TRUE(isOwnTag(tag)) << tag.toStdString();
        // Counted in the raw HTML as well, because anchors() merges neighbouring pieces that have
        // the same address.
        EXPECT_EQ(out.html.count(QLatin1String("<a ")), static_cast<qsizetype>(c.anchors.size()));
    }
}

TEST(MarkdownTextTest, OnlyWebAddressesAreOpenable) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://example.com/a?b=1#c", true},
        {"HTTPS://EXAMPLE.COM/X", true},
        {"  https://example.com/  ", true},
        {"javascript:alert(1)", false},
        {"JavaScript://example.com/%0Aalert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"file:///etc/passwd", false},
        {"mailto:a@example.com", false},
        {"ftp://example.com/f", false},
        {"qrc:/Quillo/Shell/Main.qml", false},
        {"/relative/path", false},
        {"//example.com/x", false},
        {"http://", false},
        {"https:example.com", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkdownText::isOpenableLink(QString::fromUtf8(c.url)), c.openable) << c.url;
}

TEST(MarkdownTextTest, SameTextAndStyleIsParsedOnce) {
    // The default size has to hold the five entries made below. If one were dropped, the final
    // check would count another parse.
    MarkdownText renderer(MarkdownText::defaultCacheCharacters, nullptr);
    const QString text = QStringLiteral("# 标题\n\n正文 `code`");
    const QColor white(255, 255, 255);
    const QColor slate(76, 91, 112);
    const QString first = renderer.render(text, white, slate, 15);
    // renderMarkdown works outside the cache and does not raise parseCount, so it can serve as the
    // reference here.
    EXPECT_EQ(first, renderMarkdown(text, MarkdownStyle{white, slate, 15}));
    EXPECT_EQ(renderer.render(text, white, slate, 15), first);
    EXPECT_EQ(renderer.parseCount(), 1);

    // Each part of the style is part of the key.
    const QString otherText = renderer.render(text, QColor(0, 0, 0), slate, 15);
    EXPECT_EQ(renderer.parseCount(), 2);
    EXPECT_NE(otherText, first);
    renderer.render(text, white, QColor(74, 138, 203), 15);
    EXPECT_EQ(renderer.parseCount(), 3);
    renderer.render(text, white, slate, 18);
    EXPECT_EQ(renderer.parseCount(), 4);
    renderer.render(text + QLatin1Char('!'), white, slate, 15);
    EXPECT_EQ(renderer.parseCount(), 5);

    // Scrolling back: everything already drawn comes from the cache.
    EXPECT_EQ(renderer.render(text, white, slate, 15), first);
    renderer.render(text, QColor(0, 0, 0), slate, 15);
    EXPECT_EQ(renderer.parseCount(), 5);
}

TEST(MarkdownTextTest, CacheIsBoundedAndOversizedTextsStillRender) {
    const QColor white(255, 255, 255);
    const QColor slate(76, 91, 112);
    // Room for two short messages and a half (an entry costs its key and its rendered text).
    const qsizetype entry = renderMarkdown(QStringLiteral("消息 0"), {white, slate, 15}).size() + 32;
    // If an entry costs 200, the limit is 500: two entries take 400 and a third would need 600.
    // After the five messages just the last two remain, so message 4 is a hit and message 0 is
    // parsed again, which gives 6.
    MarkdownText renderer(entry * 5 / 2, nullptr);
    for (int i = 0; i < 5; ++i) renderer.render(QStringLiteral("消息 %1").arg(i), white, slate, 15);
    EXPECT_EQ(renderer.parseCount(), 5);
    renderer.render(QStringLiteral("消息 4"), white, slate, 15);
    EXPECT_EQ(renderer.parseCount(), 5);
    renderer.render(QStringLiteral("消息 0"), white, slate, 15);
    EXPECT_EQ(renderer.parseCount(), 6);

    const QString huge = QStringLiteral("很长的回复。").repeated(400);
    const QString html = renderer.render(huge, white, slate, 15);
    EXPECT_TRUE(html.contains(huge));
    EXPECT_EQ(renderer.render(huge, white, slate, 15), html);
    // The long text has 2400 characters, more than the cache may hold, so it is drawn but not
    // kept. Both calls parse it, which takes the count from 6 to 8.
    EXPECT_EQ(renderer.parseCount(), 8);
}

}  // namespace
}  // namespace quillo
