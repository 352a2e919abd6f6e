#include "chat/MarkdownText.h"

#include "chat/MarkdownBlocks.h"

#include <QUrl>

#include <md4c.h>

#include <cmath>
#include <vector>

namespace quillo {

namespace {

// Space between sibling blocks (paragraphs, headings, lists, code, quotes, tables).
constexpr int kBlockGap = 8;
constexpr int kCodePixelSize = 13;
constexpr double kInlineCodeTint = 0.12;
constexpr double kBlockTint = 0.10;
constexpr double kRuleTint = 0.50;
// Headings 1 to 3 have their own sizes; 4 to 6 are bold body text.
constexpr int kHeadingPixelSizes[] = {22, 19, 16};

// md4c's GitHub dialect without raw HTML: tags in the input stay text.
constexpr unsigned kParserFlags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
// Lists and quotes nested deeper than this are drawn flat inside the deepest one: every level is
// a table or a list box to lay out, and a reply can nest thousands.
constexpr int kMaxNesting = 8;
// Rows of one table beyond this are left out, with a line saying how many.
constexpr int kMaxTableRows = 200;

QString escapeHtml(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString codePointText(char32_t codePoint) {
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = 0xFFFD;
    const char32_t units[] = {codePoint};
    return QString::fromUcs4(units, 1);
}

// The character a numeric entity or one of the entities every text may need stands for; null
// for other named entities. md4c hands over only well-formed entity texts.
QString decodeEntity(QStringView entity) {
    if (entity.size() < 3 || !entity.startsWith(u'&') || !entity.endsWith(u';')) return {};
    const QStringView body = entity.mid(1, entity.size() - 2);
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        char32_t value = 0;
        for (const QChar c : digits) {
            const char16_t u = c.unicode();
            const int digit = !hex || (u >= u'0' && u <= u'9') ? c.digitValue() : (u | 0x20) - u'a' + 10;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            if (value > 0x10FFFF) return codePointText(0xFFFD);
        }
        return codePointText(value);
    }
    static const std::pair<const char16_t*, char16_t> kCommon[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00A0'},
    };
    for (const auto& [name, character] : kCommon)
        if (body == QStringView(name)) return QString(QChar(character));
    return {};
}

QString utf8(const MD_CHAR* text, MD_SIZE size) { return QString::fromUtf8(text, static_cast<qsizetype>(size)); }

// An attribute (link target, image source) as plain text: entities decoded where known.
QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString out;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString part = utf8(attribute.text + begin, end - begin);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_NULLCHAR:
            out += QChar(0xFFFD);
            break;
        case MD_TEXT_ENTITY: {
            const QString decoded = decodeEntity(part);
            out += decoded.isNull() ? part : decoded;
            break;
        }
        default:
            out += part;
        }
    }
    return out;
}

class HtmlRenderer {
public:
    explicit HtmlRenderer(const MarkdownStyle& style)
        : m_style(style), m_textColour(style.text.name(QColor::HexRgb)),
          m_inlineCodeTint(markdownTint(style.text, style.bubble, kInlineCodeTint).name(QColor::HexRgb)),
          m_blockTint(markdownTint(style.text, style.bubble, kBlockTint).name(QColor::HexRgb)),
          m_ruleTint(markdownTint(style.text, style.bubble, kRuleTint).name(QColor::HexRgb)) {}

    bool run(const QByteArray& markdown) {
        MD_PARSER parser{};
        parser.flags = kParserFlags;
        parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
            return static_cast<HtmlRenderer*>(self)->enterBlock(type, detail);
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            return static_cast<HtmlRenderer*>(self)->leaveBlock(type);
        };
        parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            return static_cast<HtmlRenderer*>(self)->enterSpan(type, detail);
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            return static_cast<HtmlRenderer*>(self)->leaveSpan(type);
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            return static_cast<HtmlRenderer*>(self)->text(type, text, size);
        };
        m_out.reserve(markdown.size() * 2 + 256);
        return md_parse(markdown.constData(), static_cast<MD_SIZE>(markdown.size()), &parser, this) == 0;
    }

    QString result() const { return m_out; }

    // The text alone, for input the parser could not handle.
    static QString plain(const QString& markdown, const MarkdownStyle& style) {
        HtmlRenderer renderer(style);
        QString body = escapeHtml(markdown);
        body.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
        return renderer.documentOpen() + QLatin1String("<p style=\"margin:0px; line-height:130%;\">") + body +
               QLatin1String("</p></div>");
    }

private:
    struct Block {
        MD_BLOCKTYPE type = MD_BLOCK_DOC;
        bool nests = false;      // a list or a quote that counts towards the nesting bound
        bool flattened = false;  // a list or a quote past the bound: its items run on as lines
        int children = 0;        // child blocks opened so far
        QString close;
        bool numbersInText = false;  // an ordered list that carries its numbers as text
        unsigned nextNumber = 0;
        char numberDelimiter = '.';
    };
    struct Span {
        MD_SPANTYPE type = MD_SPAN_EM;
        QString close;
        qsizetype start = 0;  // images: where the alt text begins
        QString fallback;     // images: drawn when the alt text is empty
        bool anchor = false;
    };

    QString documentOpen() const {
        return QStringLiteral("<div style=\"color:%1; font-size:%2px;\">").arg(m_textColour).arg(m_style.basePixelSize);
    }

    // Margins of a block that starts now inside the innermost open block; counts it as a child.
    QString margins() {
        int top = 0;
        if (!m_blocks.empty()) top = m_blocks.back().children++ > 0 ? kBlockGap : 0;
        return QStringLiteral("margin-top:%1px; margin-bottom:0px; margin-left:0px; margin-right:0px;").arg(top);
    }

    static const char* alignment(MD_ALIGN align) {
        switch (align) {
        case MD_ALIGN_LEFT:
            return " align=\"left\"";
        case MD_ALIGN_CENTER:
            return " align=\"center\"";
        case MD_ALIGN_RIGHT:
            return " align=\"right\"";
        default:
            return "";
        }
    }

    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        Block block;
        block.type = type;
        if (m_skippedRows > 0) {
            // Inside a table row past the bound: nothing of it is drawn.
            if (type == MD_BLOCK_TR) ++m_skippedRows;
            m_blocks.push_back(std::move(block));
            return 0;
        }
        const bool container = type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL;
        if (container && m_nesting >= kMaxNesting) {
            block.flattened = true;
            m_blocks.push_back(std::move(block));
            return 0;
        }
        if (type == MD_BLOCK_LI && !m_blocks.empty() && m_blocks.back().flattened) {
            m_out += QLatin1String("<br/>· ");
            m_blocks.push_back(std::move(block));
            return 0;
        }
        if (container) {
            block.nests = true;
            ++m_nesting;
        }
        switch (type) {
        case MD_BLOCK_DOC:
            m_out += documentOpen();
            block.close = QStringLiteral("</div>");
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_HTML:
            if (!m_blocks.empty() && m_blocks.back().type == MD_BLOCK_LI) {
                // A paragraph of a loose list item stays inside the item's own line box.
                if (m_blocks.back().children++ > 0) m_out += QLatin1String("<br/>");
            } else {
                m_out += QStringLiteral("<p style=\"%1 line-height:130%;\">").arg(margins());
                block.close = QStringLiteral("</p>");
            }
            break;
        case MD_BLOCK_H: {
            // Sized through a span: Qt's h1-h6 impose their own font sizes over any style.
            const unsigned level = static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level;
            const int size = level >= 1 && level <= 3 ? kHeadingPixelSizes[level - 1] : m_style.basePixelSize;
            m_out +=
                QStringLiteral("<p style=\"%1 line-height:130%;\"><span style=\"font-size:%2px; font-weight:700;\">")
                    .arg(margins())
                    .arg(size);
            block.close = QStringLiteral("</span></p>");
            break;
        }
        case MD_BLOCK_QUOTE:
            // Qt draws no left border on a block: the rule is a 2-pixel first cell.
            m_out +=
                QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"%1\"><tr>"
                               "<td width=\"2\" bgcolor=\"%2\"></td><td bgcolor=\"%3\" style=\"padding:4px 8px;\">")
                    .arg(margins(), m_ruleTint, m_blockTint);
            block.close = QStringLiteral("</td></tr></table>");
            break;
        case MD_BLOCK_CODE:
            // A one-cell table gives the block its tint and inner space (Qt cannot round it).
            m_out +=
                QStringLiteral("<table cellspacing=\"0\" cellpadding=\"6\" style=\"%1\"><tr><td bgcolor=\"%2\">"
                               "<pre style=\"margin:0px; line-height:130%; font-family:monospace; font-size:%3px;\">")
                    .arg(margins(), m_blockTint)
                    .arg(kCodePixelSize);
            block.close = QStringLiteral("</pre></td></tr></table>");
            m_inCodeBlock = true;
            m_code.clear();
            break;
        case MD_BLOCK_UL:
            m_out += QStringLiteral("<ul style=\"%1\">").arg(margins());
            block.close = QStringLiteral("</ul>");
            break;
        case MD_BLOCK_OL: {
            const auto* list = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
            if (list->start == 1) {
                m_out += QStringLiteral("<ol style=\"%1\">").arg(margins());
                block.close = QStringLiteral("</ol>");
            } else {
                // Qt 6.4 ignores an ordered list's start: such a list carries its numbers as text.
                m_out += QStringLiteral("<ul style=\"%1 list-style-type:none;\">").arg(margins());
                block.close = QStringLiteral("</ul>");
                block.numbersInText = true;
                block.nextNumber = list->start;
                block.numberDelimiter = list->mark_delimiter;
            }
            break;
        }
        case MD_BLOCK_LI: {
            m_out += QLatin1String("<li style=\"margin:0px; line-height:130%;\">");
            block.close = QStringLiteral("</li>");
            if (!m_blocks.empty() && m_blocks.back().numbersInText) {
                Block& list = m_blocks.back();
                m_out += QStringLiteral("%1%2 ").arg(list.nextNumber++).arg(QLatin1Char(list.numberDelimiter));
            }
            const auto* item = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            if (item->is_task) m_out += item->task_mark == ' ' ? QStringLiteral("☐ ") : QStringLiteral("☑ ");
            break;
        }
        case MD_BLOCK_HR:
            margins();
            m_out += QLatin1String("<hr/>");
            break;
        case MD_BLOCK_TABLE:
            m_tableRows = 0;
            m_out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                                    "style=\"%1 border-collapse:collapse; border-style:solid; border-color:%2;\">")
                         .arg(margins(), m_ruleTint);
            block.close = QStringLiteral("</table>");
            break;
        case MD_BLOCK_TR:
            if (++m_tableRows > kMaxTableRows) {
                m_skippedRows = 1;
                break;
            }
            m_out += QLatin1String("<tr>");
            block.close = QStringLiteral("</tr>");
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            const char* tag = type == MD_BLOCK_TH ? "th" : "td";
            const MD_ALIGN align = static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align;
            m_out += QStringLiteral("<%1%2><p style=\"margin:0px; line-height:130%;\">")
                         .arg(QLatin1String(tag), QLatin1String(alignment(align)));
            block.close = QStringLiteral("</p></%1>").arg(QLatin1String(tag));
            break;
        }
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            break;
        }
        m_blocks.push_back(std::move(block));
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type) {
        if (m_blocks.empty()) return 0;
        if (m_skippedRows > 0) {
            if (type == MD_BLOCK_TR) --m_skippedRows;
            m_blocks.pop_back();
            return 0;
        }
        if (m_blocks.back().nests) --m_nesting;
        if (type == MD_BLOCK_TABLE && m_tableRows > kMaxTableRows) {
            m_out += m_blocks.back().close;
            m_blocks.pop_back();
            m_out += QStringLiteral("<p style=\"margin-top:4px; margin-bottom:0px;\">（表格还有 %1 行未显示）</p>")
                         .arg(m_tableRows - kMaxTableRows);
            return 0;
        }
        if (type == MD_BLOCK_CODE) {
            // The parser ends every code line with a line break; the last one would add an empty line.
            if (m_code.endsWith(QLatin1Char('\n'))) m_code.chop(1);
            m_out += escapeHtml(m_code);
            m_inCodeBlock = false;
        }
        m_out += m_blocks.back().close;
        m_blocks.pop_back();
        return 0;
    }

    void openAnchor(Span& span, const QString& url) {
        const QString href = QUrl(url.trimmed()).toString(QUrl::FullyEncoded);
        m_out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">")
                     .arg(escapeHtml(href), m_textColour);
        span.close = QStringLiteral("</a>");
        span.anchor = true;
        ++m_openAnchors;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        if (m_skippedRows > 0) return 0;
        Span span;
        span.type = type;
        if (m_imageDepth > 0) {
            // Alt text is drawn as plain text.
            if (type == MD_SPAN_IMG) ++m_imageDepth;
            m_spans.push_back(std::move(span));
            return 0;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_out += QLatin1String("<i>");
            span.close = QStringLiteral("</i>");
            break;
        case MD_SPAN_STRONG:
            m_out += QLatin1String("<b>");
            span.close = QStringLiteral("</b>");
            break;
        case MD_SPAN_DEL:
            m_out += QLatin1String("<s>");
            span.close = QStringLiteral("</s>");
            break;
        case MD_SPAN_U:
            m_out += QLatin1String("<u>");
            span.close = QStringLiteral("</u>");
            break;
        case MD_SPAN_CODE:
            m_out += QStringLiteral("<code style=\"font-family:monospace; font-size:%1px; background-color:%2;\">")
                         .arg(kCodePixelSize)
                         .arg(m_inlineCodeTint);
            span.close = QStringLiteral("</code>");
            break;
        case MD_SPAN_A: {
            // Any other scheme (javascript:, file:, data:, relative) leaves the text unlinked.
            const QString url = attributeText(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href);
            if (m_openAnchors == 0 && MarkdownText::isOpenableLink(url)) openAnchor(span, url);
            break;
        }
        case MD_SPAN_IMG: {
            // Nothing is ever loaded: the alt text stands in for the picture, linked to it when
            // the address may be opened.
            const QString url = attributeText(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src);
            ++m_imageDepth;
            if (m_openAnchors == 0 && MarkdownText::isOpenableLink(url)) {
                openAnchor(span, url);
                span.fallback = url;
            }
            span.start = m_out.size();
            break;
        }
        default:
            break;
        }
        m_spans.push_back(std::move(span));
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type) {
        if (m_skippedRows > 0 || m_spans.empty()) return 0;
        Span span = std::move(m_spans.back());
        m_spans.pop_back();
        if (type == MD_SPAN_IMG) {
            --m_imageDepth;
            if (m_imageDepth == 0 && m_out.size() == span.start) m_out += escapeHtml(span.fallback);
        }
        if (span.anchor) --m_openAnchors;
        m_out += span.close;
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
        if (m_skippedRows > 0) return 0;
        if (m_inCodeBlock) {
            m_code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : utf8(data, size);
            return 0;
        }
        switch (type) {
        case MD_TEXT_NULLCHAR:
            m_out += QChar(0xFFFD);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // A single line break in a chat message is meant as one.
            m_out += m_imageDepth > 0 ? QStringLiteral(" ") : QStringLiteral("<br/>");
            break;
        case MD_TEXT_ENTITY: {
            const QString entity = utf8(data, size);
            const QString decoded = decodeEntity(entity);
            if (!decoded.isNull()) {
                m_out += escapeHtml(decoded);
            } else {
                // A well-formed named entity (&[A-Za-z][A-Za-z0-9]{1,47};) cannot form markup; Qt's
                // rich text decodes the ones it knows and shows the others as they are.
                m_out += entity;
            }
            break;
        }
        default:
            m_out += escapeHtml(utf8(data, size));
        }
        return 0;
    }

    const MarkdownStyle& m_style;
    const QString m_textColour;
    const QString m_inlineCodeTint;
    const QString m_blockTint;
    const QString m_ruleTint;
    QString m_out;
    std::vector<Block> m_blocks;
    std::vector<Span> m_spans;
    int m_openAnchors = 0;
    int m_imageDepth = 0;
    int m_nesting = 0;      // lists and quotes open around the current block, up to the bound
    int m_tableRows = 0;    // rows of the current table so far
    int m_skippedRows = 0;  // nonzero inside a row past the bound (counts rows nested in it)
    bool m_inCodeBlock = false;
    QString m_code;
};

// The words of a Markdown text as its reader sees them: no markers, no link targets, entities
// decoded, one line per block. Images give their alt text, as the renderer draws it.
class PlainTextWalker {
public:
    bool run(const QByteArray& markdown) {
        MD_PARSER parser{};
        parser.flags = kParserFlags;
        parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            auto* walker = static_cast<PlainTextWalker*>(self);
            // Cells of a row are separated, lines of everything else end.
            if (type == MD_BLOCK_TH || type == MD_BLOCK_TD)
                walker->m_out += u' ';
            else if (!walker->m_out.isEmpty() && !walker->m_out.endsWith(u'\n'))
                walker->m_out += u'\n';
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            static_cast<PlainTextWalker*>(self)->text(type, text, size);
            return 0;
        };
        m_out.reserve(markdown.size());
        return md_parse(markdown.constData(), static_cast<MD_SIZE>(markdown.size()), &parser, this) == 0;
    }

    QString result() const { return m_out.endsWith(u'\n') ? m_out.chopped(1) : m_out; }

private:
    void text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
        switch (type) {
        case MD_TEXT_NULLCHAR:
            m_out += QChar(0xFFFD);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            m_out += u'\n';
            break;
        case MD_TEXT_ENTITY: {
            const QString entity = utf8(data, size);
            const QString decoded = decodeEntity(entity);
            m_out += decoded.isNull() ? entity : decoded;
            break;
        }
        default:
            m_out += utf8(data, size);
        }
    }

    QString m_out;
};

}  // namespace

QColor markdownTint(const QColor& text, const QColor& bubble, double opacity) {
    const auto mix = [opacity](int over, int under) {
        return static_cast<int>(std::lround(under + (over - under) * opacity));
    };
    return QColor(mix(text.red(), bubble.red()), mix(text.green(), bubble.green()), mix(text.blue(), bubble.blue()));
}

QString renderMarkdown(const QString& markdown, const MarkdownStyle& style) {
    HtmlRenderer renderer(style);
    if (!renderer.run(markdown.toUtf8())) return HtmlRenderer::plain(markdown, style);
    return renderer.result();
}

QString markdownPlainText(const QString& markdown) {
    PlainTextWalker walker;
    if (!walker.run(markdown.toUtf8())) return markdown;
    return walker.result();
}

MarkdownText::MarkdownText(qsizetype cacheCharacters, QObject* parent) : QObject(parent), m_cache(cacheCharacters) {}

QString MarkdownText::render(const QString& markdown, const QColor& textColour, const QColor& bubbleColour,
                             int basePixelSize) {
    const QString key = QStringLiteral("%1 %2 %3\n")
                            .arg(textColour.name(QColor::HexArgb), bubbleColour.name(QColor::HexArgb))
                            .arg(basePixelSize) +
                        markdown;
    if (const QString* cached = m_cache.object(key)) return *cached;
    ++m_parseCount;
    const QString html = renderMarkdown(markdown, MarkdownStyle{textColour, bubbleColour, basePixelSize});
    // A text larger than the whole cache is rendered every time rather than evicting everything.
    m_cache.insert(key, new QString(html), key.size() + html.size());
    return html;
}

bool MarkdownText::drawnInSteps(const QString& markdown) {
    return markdown.size() > 2 * SteppedMarkdown::charactersPerStep;
}

bool MarkdownText::isOpenableLink(const QString& url) {
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace quillo
