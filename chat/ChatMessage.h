#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace quillo {

// A message object with a present key of the wrong type.
class ChatMessageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One message of a conversation: one speaker, one or more items (texts or image references).
struct ChatMessage {
    static constexpr qint64 teacherId = 1;
    static constexpr qint64 boxedCentreLineId = 2;
    static constexpr qint64 plainCentreLineId = 3;
    static constexpr qint64 replyChoicesId = 4;
    static constexpr qint64 pictureMessageId = 6;
    static constexpr qint64 markdownType = 100;  // written by the language model

    qint64 senderId = 100;
    qint64 senderSkinIndex = 0;
    qint64 messageType = 0;
    QString sendMessageName;
    QStringList messageContentList;
    bool boxAlign = false;
    nlohmann::ordered_json storageInfo = nlohmann::ordered_json::object();

    // Absent and null keys take the defaults; a list item that is null reads as "", any other
    // item as its text. Throws ChatMessageReadError for a value that is not an object or a
    // present key of the wrong type.
    static ChatMessage fromJson(const nlohmann::ordered_json& value);
    // The seven keys in their fixed order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const ChatMessage&) const = default;
};

// The text of one list item: null is "", strings as they are, other values as their JSON text.
QString messageItemText(const nlohmann::ordered_json& item);

}  // namespace quillo
