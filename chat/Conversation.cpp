/*
 * Loads one chat's messages from its file, changes them in memory and writes them back on request.
 * A change puts the new array in place, raises the revision, settles the dirty flag and only then
 * emits its precise signal, followed by messagesChanged(). A save shares the array instead of
 * copying it, and the revision tells it on completion whether its snapshot is still current.
 */
#include "chat/Conversation.h"

#include "chat/ChatTile.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QFileInfo>
#include <QPointer>

namespace quillo {

using Json = nlohmann::ordered_json;

Conversation::Conversation(const QString& chatTileUID, qint64 senderId)
    : m_chatTileUID(chatTileUID), m_senderId(senderId), m_messages(std::make_shared<Json>(Json::array())) {}

std::shared_ptr<Conversation> Conversation::read(const ChatTile& tile) {
    auto conversation = std::make_shared<Conversation>(tile.chatTileUID, tile.senderId);
    const QString path = DataFiles::conversation(tile.chatTileUID);
    if (!QFileInfo::exists(path)) return conversation;
    bool readable = true;
    try {
        // Parsed into a local first, so a throw leaves the conversation with its empty array.
        Json read = readJson(path);
        if (read.is_array())
            *conversation->m_messages = std::move(read);
        else
            readable = read.is_object() && read.empty();  // an empty file holds nothing to lose
    } catch (const std::exception&) {
        readable = false;
    }
    // An unreadable history opens empty; the first save over it keeps the damaged file.
    if (readable)
        noteReadableFile(path);
    else
        noteUnreadableFile(path, {QStringLiteral("聊天记录读取失败，已保留损坏文件的副本"), QString()});
    return conversation;
}

Json& Conversation::mutableMessages() {
    // A count above 1 means someone else, such as a running save, still holds the array; writing
    // in place would change it under them.
    if (m_messages.use_count() > 1) m_messages = std::make_shared<Json>(*m_messages);
    return *m_messages;
}

void Conversation::append(const ChatMessage& message) {
    mutableMessages().push_back(message.toJson());
    ++m_revision;
    setDirty(true);
    emit messageAppended(messageCount() - 1);
    emit messagesChanged();
}

void Conversation::clear(bool changed) {
    // A fresh array, not an emptied one: a save in flight keeps encoding the old messages.
    m_messages = std::make_shared<Json>(Json::array());
    ++m_revision;
    if (changed) setDirty(true);
    emit messagesReset();
    emit messagesChanged();
}

void Conversation::removeMessages(int first, int count) {
    // Subtracting avoids overflow in first + count. With 5 messages, first 3 and count 3 give 3 >
    // 2, so nothing is removed.
    if (first < 0 || count <= 0 || first > messageCount() - count) return;
    Json& messages = mutableMessages();
    messages.erase(messages.begin() + first, messages.begin() + first + count);
    ++m_revision;
    setDirty(true);
    emit messagesRemoved(first, count);
    emit messagesChanged();
}

void Conversation::forget() {
    if (m_forgotten) return;
    m_forgotten = true;
    setDirty(false);
    emit forgotten();
}

QCoro::Task<WriteResult> Conversation::save() {
    if (!m_dirty || m_forgotten || m_chatTileUID.isEmpty()) co_return WriteResult{};
    // Taken before the wait: if it is 4 here and an append makes it 5 meanwhile, the flag stays
    // set for the next save.
    const quint64 revision = m_revision;
    const QString path = DataFiles::conversation(m_chatTileUID);
    if (const OverwriteClearance clearance = clearForOverwrite(path); !clearance.allowed)
        co_return WriteResult{false, clearance.refusal};
    ContentProducer encode = [snapshot = std::shared_ptr<const Json>(m_messages)] { return encodeJson(*snapshot); };
    QPointer<Conversation> self(this);  // the chat may be let go while its file is written
    auto write = writeFileSerialized(path, std::move(encode));
    const WriteResult result = co_await std::move(write);
    if (self && result.ok && revision == m_revision) setDirty(false);
    if (self && result.ok) emit self->saved();
    co_return result;
}

void Conversation::setDirty(bool dirty) {
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    emit dirtyChanged();
}

}  // namespace quillo
