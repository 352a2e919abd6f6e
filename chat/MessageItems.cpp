/*
 * Answers the message views' questions about one item or link, and describes one message that has
 * no conversation behind it. The item checks look at nothing but the text and numbers passed in,
 * while describing a message also needs the student catalogue and is handed on to
 * MessageListModel, so a single message follows the same rules as a list row.
 */
#include "chat/MessageItems.h"

#include "chat/MarkdownText.h"
#include "chat/MessageListModel.h"
#include "platform/DebugLog.h"
#include "platform/Interaction.h"

#include <QJsonDocument>
#include <QUrl>

namespace quillo {

QString MessageItems::shapeOf(const QString& item) {
    if (!imageref::isImageReference(item)) return QStringLiteral("text");
    return imageref::tag(item) == QLatin1String(imageref::cachedFileTag) ? QStringLiteral("document")
                                                                         : QStringLiteral("sticker");
}

bool MessageItems::isMarkdown(const QString& item, bool markdownView, int messageType) {
    // Type 100 overrides the view's switch, but a complete image reference is never Markdown.
    if ((!markdownView && messageType != 100) || imageref::isImageReference(item)) return false;
    for (const char* prefix : {"IMG:://", "DOC:://", "NET:://"})
        if (item.startsWith(QLatin1String(prefix))) return false;
    return true;
}

QVariantMap MessageItems::describe(const QVariantMap& message) const {
    const QByteArray text = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
    // With exceptions off, text that fails to parse gives a discarded value instead of throwing
    // into QML.
    const auto json = nlohmann::ordered_json::parse(text.constData(), nullptr, false);
    return MessageListModel::describe(json, &m_catalogue);
}

bool MessageItems::openLink(const QString& url) {
    if (!MarkdownText::isOpenableLink(url)) {
        debugLog(QStringLiteral("Link not opened: ") + url.left(40));
        return false;
    }
    return interaction().openUrl(QUrl(url));
}

}  // namespace quillo
