#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <vector>

namespace quillo {

// A chat-list record lacking a key or holding a value of another type.
class ChatTileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One chat-list entry: one conversation with one student.
struct ChatTile {
    qint64 senderId = 0;
    QString chatTileUID;
    QString chatTileName;
    QString tileTitle;
    QString tileSubtitle;
    qint64 unreadNum = 0;
    // Written back with every key it holds; `isAI` and `usualStudents` are ours.
    nlohmann::ordered_json storageInfo = nlohmann::ordered_json::object();

    // Every key is required with its exact type; throws ChatTileReadError.
    static ChatTile fromJson(const nlohmann::ordered_json& value);
    nlohmann::ordered_json toJson() const;

    bool operator==(const ChatTile&) const = default;
};

struct ChatTileGroup {
    QString groupName;
    std::vector<ChatTile> chatTiles;
    bool expanded = false;  // screen state, never written

    static ChatTileGroup fromJson(const nlohmann::ordered_json& value);
    nlohmann::ordered_json toJson() const;
};

// The file text of a chat list: a compact array of groups.
nlohmann::ordered_json chatListJson(const std::vector<ChatTileGroup>& groups);

}  // namespace quillo
