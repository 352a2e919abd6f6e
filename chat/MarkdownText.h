#pragma once

#include "platform/QmlSingletons.h"

#include <QCache>
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// How a message bubble draws Markdown: the bubble's text and background colours (opaque) and the
// pixel size of its body text.
struct MarkdownStyle {
    QColor text;
    QColor bubble;
    int basePixelSize = 15;
};

// The text colour laid over the bubble colour at the given opacity, as one opaque colour (Qt rich
// text draws backgrounds without alpha).
QColor markdownTint(const QColor& text, const QColor& bubble, double opacity);

// Turns one message text (GitHub-flavoured Markdown) into the rich-text subset a QML Text with
// textFormat Text.RichText draws. Raw HTML in the input is shown as text, every text and
// attribute is escaped, links are made only for http and https addresses and images are never
// loaded (their alt text is drawn instead). Pure; parses on every call.
QString renderMarkdown(const QString& markdown, const MarkdownStyle& style);

// The words a reader sees in one message text: Markdown markers and link targets left out,
// entities decoded, a line per block. What search matches against.
QString markdownPlainText(const QString& markdown);

// The Markdown renderer as the message views use it: each message is parsed once per text and
// style and then served from a bounded cache, so scrolling back over a conversation never
// parses again.
class MarkdownText : public QObject, public ProvidedSingleton<MarkdownText> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Cache budget in characters (keys and rendered text together): about 8 MB.
    static constexpr qsizetype defaultCacheCharacters = 4'000'000;

    // No default arguments: QML must take the shared instance from create(), not build its own.
    MarkdownText(qsizetype cacheCharacters, QObject* parent);

    // basePixelSize: the font.pixelSize of the Text that shows the result.
    Q_INVOKABLE QString render(const QString& markdown, const QColor& textColour, const QColor& bubbleColour,
                               int basePixelSize);
    // Whether a message text is long enough to be drawn a few blocks a frame (SteppedMarkdown)
    // rather than in one editor: laying out a long reply at once stalls a frame.
    Q_INVOKABLE static bool drawnInSteps(const QString& markdown);
    // The check a tapped link passes before it is opened: http and https only.
    Q_INVOKABLE static bool isOpenableLink(const QString& url);

    // How many times this object has parsed a text (cache misses).
    int parseCount() const { return m_parseCount; }

private:
    QCache<QString, QString> m_cache;
    int m_parseCount = 0;
};

}  // namespace quillo
