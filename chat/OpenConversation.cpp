/*
 * Shows one conversation at a time and passes its signals on as this object's own, so views stay
 * connected while the conversation behind them changes. Every switch goes through show(), which
 * moves the connections and announces the new list. A map of weak pointers lets open() find a
 * conversation whose reply is still being written; forget() and reset() drop entries from it and
 * tell those conversations they are let go.
 */
#include "chat/OpenConversation.h"

#include "chat/ChatTile.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"

#include <QPointer>

namespace quillo {

// Starts with an empty conversation, so m_current is set from here on and the getters use it
// without a null check.
OpenConversation::OpenConversation(QObject* parent) : QObject(parent) { show(std::make_shared<Conversation>()); }

QString OpenConversation::conversationPath(const QString& chatTileUID) { return DataFiles::conversation(chatTileUID); }

QString OpenConversation::saveFailedToast() { return QStringLiteral("保存消息记录失败，请稍后重试"); }

void OpenConversation::open(const ChatTile& tile) {
    std::erase_if(m_inMemory, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<Conversation> conversation;
    if (const auto held = m_inMemory.find(tile.chatTileUID); held != m_inMemory.end())
        conversation = held->second.lock();
    // Only a conversation whose reply is still being written is taken from memory; an idle or
    // forgotten one is read from its file again and takes over the map entry.
    if (!conversation || conversation->isForgotten() || !conversation->isReplying()) {
        conversation = Conversation::read(tile);
        if (!tile.chatTileUID.isEmpty()) m_inMemory[tile.chatTileUID] = conversation;
        // Heard for as long as the conversation lives, also once it is no longer on screen.
        Conversation* read = conversation.get();
        // The receiver is the conversation itself, not this object, so the disconnect in show()
        // leaves this connection standing. The QPointer covers a conversation that outlives this
        // object.
        connect(read, &Conversation::saved, read, [self = QPointer<OpenConversation>(this), uid = tile.chatTileUID] {
            if (self) emit self->conversationSaved(uid);
        });
    }
    show(std::move(conversation));
    emit opened();
}

void OpenConversation::show(std::shared_ptr<Conversation> conversation) {
    const bool wasDirty = m_current && m_current->isDirty();
    // The old conversation may live on with its reply; its signals must not reach views that now
    // show another.
    if (m_current) disconnect(m_current.get(), nullptr, this, nullptr);
    m_current = std::move(conversation);
    Conversation* shown = m_current.get();
    connect(shown, &Conversation::messageAppended, this, &OpenConversation::messageAppended);
    connect(shown, &Conversation::messagesRemoved, this, &OpenConversation::messagesRemoved);
    connect(shown, &Conversation::messagesReset, this, &OpenConversation::messagesReset);
    connect(shown, &Conversation::messagesChanged, this, &OpenConversation::messagesChanged);
    connect(shown, &Conversation::dirtyChanged, this, &OpenConversation::dirtyChanged);
    emit messagesReset();
    emit messagesChanged();
    if (wasDirty != m_current->isDirty()) emit dirtyChanged();
}

void OpenConversation::forget(const QString& chatTileUID) {
    if (chatTileUID.isEmpty()) return;
    if (const auto held = m_inMemory.find(chatTileUID); held != m_inMemory.end()) {
        if (const std::shared_ptr<Conversation> conversation = held->second.lock()) conversation->forget();
        m_inMemory.erase(held);
    }
    if (chatTileUID == m_current->chatTileUID()) show(std::make_shared<Conversation>());
}

void OpenConversation::reset() {
    // The map is emptied before the first forget() runs, so the loop walks entries that nothing
    // else can change.
    for (const auto& [chat, held] : std::exchange(m_inMemory, {}))
        if (const std::shared_ptr<Conversation> conversation = held.lock()) conversation->forget();
    show(std::make_shared<Conversation>());
}

QCoro::Task<WriteResult> OpenConversation::save() {
    // The conversation itself: another chat may open while this one is written.
    const std::shared_ptr<Conversation> conversation = m_current;
    auto saving = conversation->save();
    co_return co_await std::move(saving);
}

QCoro::Task<bool> OpenConversation::saveAction() {
    if (m_current->messages().empty()) {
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

}  // namespace quillo
