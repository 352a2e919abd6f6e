#include "chat/OpenConversation.h"

#include "chat/ChatTile.h"
#include "platform/Interaction.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QFileInfo>
#include <QJSEngine>

namespace quillo {

using Json = nlohmann::ordered_json;

OpenConversation::OpenConversation(QObject* parent)
    : QObject(parent), m_messages(std::make_shared<Json>(Json::array())) {}

Json& OpenConversation::mutableMessages() {
    if (m_messages.use_count() > 1) m_messages = std::make_shared<Json>(*m_messages);
    return *m_messages;
}

OpenConversation& OpenConversation::instance() {
    static OpenConversation conversation{nullptr};
    return conversation;
}

OpenConversation* OpenConversation::create(QQmlEngine*, QJSEngine*) {
    OpenConversation* conversation = &instance();
    QJSEngine::setObjectOwnership(conversation, QJSEngine::CppOwnership);
    return conversation;
}

QString OpenConversation::conversationPath(const QString& chatTileUID) { return DataFiles::conversation(chatTileUID); }

QString OpenConversation::saveFailedToast() { return QStringLiteral("保存消息记录失败，请稍后重试"); }

void OpenConversation::open(const ChatTile& tile) {
    m_senderId = tile.senderId;
    m_chatTileUID = tile.chatTileUID;
    Json messages = Json::array();
    const QString path = conversationPath(m_chatTileUID);
    if (QFileInfo::exists(path)) {
        bool readable = true;
        try {
            Json read = readJson(path);
            if (read.is_array())
                messages = std::move(read);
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
    }
    m_messages = std::make_shared<Json>(std::move(messages));
    ++m_revision;
    // What is open now is what the file holds: a save must not write it back unasked.
    setDirty(false);
    emit opened();
    emit messagesReset();
    emit messagesChanged();
}

void OpenConversation::append(const ChatMessage& message) {
    mutableMessages().push_back(message.toJson());
    ++m_revision;
    setDirty(true);
    emit messageAppended(messageCount() - 1);
    emit messagesChanged();
}

void OpenConversation::clearMessages() {
    m_messages = std::make_shared<Json>(Json::array());
    ++m_revision;
    emit messagesReset();
    emit messagesChanged();
}

void OpenConversation::eraseMessages() {
    clearMessages();
    setDirty(true);
}

void OpenConversation::forget(const QString& chatTileUID) {
    if (!chatTileUID.isEmpty() && chatTileUID == m_chatTileUID) reset();
}

void OpenConversation::removeMessages(int first, int count) {
    if (first < 0 || count <= 0 || first > messageCount() - count) return;
    Json& messages = mutableMessages();
    messages.erase(messages.begin() + first, messages.begin() + first + count);
    ++m_revision;
    setDirty(true);
    emit messagesRemoved(first, count);
    emit messagesChanged();
}

QCoro::Task<WriteResult> OpenConversation::save() {
    if (!m_dirty || m_chatTileUID.isEmpty()) co_return WriteResult{};
    const quint64 revision = m_revision;
    const QString path = conversationPath(m_chatTileUID);
    if (const OverwriteClearance clearance = clearForOverwrite(path); !clearance.allowed)
        co_return WriteResult{false, clearance.refusal};
    ContentProducer encode = [snapshot = std::shared_ptr<const Json>(m_messages)] { return encodeJson(*snapshot); };
    auto write = writeFileSerialized(path, std::move(encode));
    const WriteResult result = co_await std::move(write);
    if (result.ok && revision == m_revision) setDirty(false);
    co_return result;
}

QCoro::Task<bool> OpenConversation::saveAction() {
    if (m_messages->empty()) {
        interaction().toast(QStringLiteral("保存消息记录成功"));
        co_return true;
    }
    BusyGuard busy;
    auto saving = save();
    const WriteResult result = co_await std::move(saving);
    busy.release();
    interaction().toast(result.ok ? QStringLiteral("保存消息记录成功") : saveFailedToast());
    co_return result.ok;
}

void OpenConversation::reset() {
    m_chatTileUID.clear();
    m_senderId = 0;
    m_messages = std::make_shared<Json>(Json::array());
    ++m_revision;
    setDirty(false);
    emit messagesReset();
}

void OpenConversation::setDirty(bool dirty) {
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    emit dirtyChanged();
}

}  // namespace quillo
