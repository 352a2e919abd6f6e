/*
 * Converts chat-list records between JSON and the in-memory structs. Reading is strict: each field
 * goes through one lookup that throws on a missing key or a wrong type, so one bad tile fails the
 * whole group that holds it. Writing uses the same keys in a fixed order, so what is written can
 * be read back.
 */
#include "chat/ChatTile.h"

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

// The result refers into `object`, so it is usable only while that object lives unchanged.
const Json& required(const Json& object, const char* key, Json::value_t type) {
    auto it = object.find(key);
    if (it == object.end()) throw ChatTileReadError(std::string("缺少字段 ") + key);
    // A parsed 5 is stored as an unsigned number and -5 as a signed one; is_number_integer()
    // accepts both, where comparing types would refuse the 5. A value of 5.0 is a float and is
    // refused.
    const bool matches = type == Json::value_t::number_integer ? it->is_number_integer() : it->type() == type;
    if (!matches) throw ChatTileReadError(std::string("字段类型错误 ") + key);
    return *it;
}

QString requiredText(const Json& object, const char* key) {
    return QString::fromStdString(required(object, key, Json::value_t::string).get<std::string>());
}

qint64 requiredInteger(const Json& object, const char* key) {
    return required(object, key, Json::value_t::number_integer).get<qint64>();
}

}  // namespace

ChatTile ChatTile::fromJson(const Json& value) {
    if (!value.is_object()) throw ChatTileReadError("聊天不是对象");
    ChatTile tile;
    tile.senderId = requiredInteger(value, "senderId");
    tile.chatTileUID = requiredText(value, "chatTileUID");
    tile.chatTileName = requiredText(value, "chatTileName");
    tile.tileTitle = requiredText(value, "tileTitle");
    tile.tileSubtitle = requiredText(value, "tileSubtitle");
    tile.unreadNum = requiredInteger(value, "unreadNum");
    tile.storageInfo = required(value, "storageInfo", Json::value_t::object);
    return tile;
}

Json ChatTile::toJson() const {
    Json out = Json::object();
    out["senderId"] = senderId;
    out["chatTileUID"] = chatTileUID.toStdString();
    out["chatTileName"] = chatTileName.toStdString();
    out["tileTitle"] = tileTitle.toStdString();
    out["tileSubtitle"] = tileSubtitle.toStdString();
    out["unreadNum"] = unreadNum;
    out["storageInfo"] = storageInfo;
    return out;
}

ChatTileGroup ChatTileGroup::fromJson(const Json& value) {
    if (!value.is_object()) throw ChatTileReadError("分组不是对象");
    ChatTileGroup group;
    group.groupName = requiredText(value, "groupName");
    const Json& tiles = required(value, "chatTiles", Json::value_t::array);
    group.chatTiles.reserve(tiles.size());
    for (const Json& tile : tiles) group.chatTiles.push_back(ChatTile::fromJson(tile));
    return group;
}

Json ChatTileGroup::toJson() const {
    // Starts as an explicit array: a group without chats then writes [] and not null, which
    // fromJson would reject.
    Json tiles = Json::array();
    for (const ChatTile& tile : chatTiles) tiles.push_back(tile.toJson());
    Json out = Json::object();
    out["groupName"] = groupName.toStdString();
    out["chatTiles"] = std::move(tiles);
    return out;
}

Json chatListJson(const std::vector<ChatTileGroup>& groups) {
    Json out = Json::array();
    for (const ChatTileGroup& group : groups) out.push_back(group.toJson());
    return out;
}

}  // namespace quillo
