/*
 * Picks the text a search can match out of a conversation's JSON array. searchableMessages reads
 * each element as a ChatMessage, takes the body through bodyOf and the reasoning string from
 * storageInfo, and holds both to the same length limit through bounded.
 */
#include "chat/SearchableText.h"

#include "chat/ChatMessage.h"
#include "chat/ImageReference.h"
#include "chat/MarkdownText.h"

namespace quillo {

namespace {

// Longer texts are searched by their start: a pasted book must not hold up every query.
constexpr qsizetype kMaxSearchedCharacters = 20000;

QString bounded(QString text) {
    if (text.size() > kMaxSearchedCharacters) text.truncate(kMaxSearchedCharacters);
    return text;
}

QString bodyOf(const ChatMessage& message) {
    if (message.senderId == ChatMessage::pictureMessageId) return {};
    const bool markdown = message.messageType == ChatMessage::markdownType;
    // Centre lines show their first item only.
    const bool firstOnly =
        message.senderId == ChatMessage::boxedCentreLineId || message.senderId == ChatMessage::plainCentreLineId;
    QString out;
    for (const QString& item : message.messageContentList) {
        if (!imageref::isImageReference(item)) {
            const QString text = markdown ? markdownPlainText(item) : item;
            if (!text.trimmed().isEmpty()) {
                if (!out.isEmpty()) out += u'\n';
                out += text;
            }
        }
        // Past the limit, bounded would cut further items anyway. A centre line stops after its
        // first item even when that is an image or blank.
        if (firstOnly || out.size() > kMaxSearchedCharacters) break;
    }
    return bounded(std::move(out));
}

}  // namespace

std::vector<SearchableMessage> searchableMessages(const nlohmann::ordered_json& conversation) {
    std::vector<SearchableMessage> out;
    if (!conversation.is_array()) return out;
    int position = 0;
    for (const auto& value : conversation) {
        // Counted before the element can be skipped, so positions keep matching the array: if
        // element 1 cannot be read, element 2 still gets 2.
        const int here = position++;
        ChatMessage message;
        try {
            message = ChatMessage::fromJson(value);
        } catch (const ChatMessageReadError&) {
            continue;
        }
        SearchableMessage searchable{here, bodyOf(message), {}};
        if (const auto reasoning = message.storageInfo.find("reasoning");
            reasoning != message.storageInfo.end() && reasoning->is_string())
            searchable.thinking = bounded(QString::fromStdString(reasoning->get<std::string>()));
        // bodyOf has already left blank items out, while the reasoning arrives as stored and needs
        // trimming for this test.
        if (searchable.body.isEmpty() && searchable.thinking.trimmed().isEmpty()) continue;
        out.push_back(std::move(searchable));
    }
    return out;
}

}  // namespace quillo
