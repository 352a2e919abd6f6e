/*
 * Converts a chat message between JSON and ChatMessage. Reading goes through present(), which
 * treats an absent key and a null alike, so the field's default stands; a scalar field of the
 * wrong type ends the read with ChatMessageReadError. Writing puts out all seven keys, whatever
 * the input held.
 */
#include "chat/ChatMessage.h"

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void wrongType(const char* key) { throw ChatMessageReadError(std::string("消息字段类型错误: ") + key); }

// The pointer refers into `object`, so it is good only while that object lives unchanged.
const Json* present(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// A float is refused even when whole: 5 is read, while 5.0 and "5" throw.
qint64 readInteger(const Json& object, const char* key, qint64 fallback) {
    const Json* value = present(object, key);
    if (!value) return fallback;
    if (!value->is_number_integer()) wrongType(key);
    return value->get<qint64>();
}

}  // namespace

QString messageItemText(const Json& item) {
    if (item.is_null()) return QString();
    if (item.is_string()) return QString::fromStdString(item.get<std::string>());
    // Compact, with non-ASCII characters left unescaped: {"a": 1} becomes {"a":1}.
    return QString::fromStdString(item.dump(-1, ' ', false));
}

ChatMessage ChatMessage::fromJson(const Json& value) {
    if (!value.is_object()) throw ChatMessageReadError("消息不是对象");
    ChatMessage message;
    message.senderId = readInteger(value, "senderId", 100);
    message.senderSkinIndex = readInteger(value, "senderSkinIndex", 0);
    message.messageType = readInteger(value, "messageType", 0);
    if (const Json* name = present(value, "sendMessageName")) {
        if (!name->is_string()) wrongType("sendMessageName");
        message.sendMessageName = QString::fromStdString(name->get<std::string>());
    }
    // Anything but an array is passed over and leaves the list empty, where the scalar keys throw;
    // storageInfo below treats a non-object the same way.
    if (const Json* items = present(value, "messageContentList"); items && items->is_array()) {
        message.messageContentList.reserve(static_cast<qsizetype>(items->size()));
        for (const Json& item : *items) message.messageContentList.append(messageItemText(item));
    }
    if (const Json* align = present(value, "boxAlign")) {
        if (!align->is_boolean()) wrongType("boxAlign");
        message.boxAlign = align->get<bool>();
    }
    if (const Json* info = present(value, "storageInfo"); info && info->is_object()) message.storageInfo = *info;
    return message;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// output. Items go out as strings: one read from the number 3 is written as "3".
Json ChatMessage::toJson() const {
    Json items = Json::array();
    for (const QString& item : messageContentList) items.push_back(item.toStdString());
    Json out = Json::object();
    out["senderId"] = senderId;
    out["senderSkinIndex"] = senderSkinIndex;
    out["messageType"] = messageType;
    out["sendMessageName"] = sendMessageName.toStdString();
    out["messageContentList"] = std::move(items);
    out["boxAlign"] = boxAlign;
    out["storageInfo"] = storageInfo;
    return out;
}

}  // namespace quillo
