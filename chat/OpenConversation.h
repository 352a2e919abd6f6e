#pragma once

#include "platform/QmlSingletons.h"

#include "chat/Conversation.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace quillo {

struct ChatTile;

// The conversation on screen, and the others still in memory: a chat left while its reply is
// written stays here until the reply is in, and opening it again shows that same conversation.
class OpenConversation : public QObject, public ProvidedSingleton<OpenConversation> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString chatTileUID READ chatTileUID NOTIFY opened)
    Q_PROPERTY(qint64 senderId READ senderId NOTIFY opened)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messagesChanged)
    Q_PROPERTY(bool dirty READ isDirty NOTIFY dirtyChanged)
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit OpenConversation(QObject* parent);

    QString chatTileUID() const { return m_current->chatTileUID(); }
    qint64 senderId() const { return m_current->senderId(); }
    const nlohmann::ordered_json& messages() const { return m_current->messages(); }
    int messageCount() const { return m_current->messageCount(); }
    bool isDirty() const { return m_current->isDirty(); }
    // The conversation on screen, for whatever extends it beyond the screen (a reply).
    std::shared_ptr<Conversation> current() const { return m_current; }

    // The conversation file of a chat.
    static QString conversationPath(const QString& chatTileUID);

    // Shows the chat's conversation: the one in memory while a reply of it is being written, else
    // as its file holds it (see Conversation::read).
    void open(const ChatTile& tile);
    void append(const ChatMessage& message) { m_current->append(message); }
    // Empties the messages without touching the file.
    void clearMessages() { m_current->clear(false); }
    // The teacher emptied the conversation: as clearMessages(), and the next save writes it.
    void eraseMessages() { m_current->clear(true); }
    // Removes `count` messages from `first` on (a correction of the conversation); marks the
    // conversation changed. A range outside the messages removes nothing.
    void removeMessages(int first, int count) { m_current->removeMessages(first, count); }
    // The chat was deleted: its conversation is let go wherever it is held, so that nothing (a
    // reply that still lands) writes its file again; the screen shows none when it was this one.
    void forget(const QString& chatTileUID);
    // Every conversation in memory is let go (their files were replaced); the screen shows none.
    void reset();

    // Writes the messages on screen when dirty and a chat is open; ok when there was nothing to
    // write. A failed write keeps the flag set so a later save tries again.
    QCoro::Task<WriteResult> save();
    // The save button: busy indicator around the save, then "保存消息记录成功" or, when the write
    // failed, saveFailedToast(). True when the messages are on disk.
    QCoro::Task<bool> saveAction();
    static QString saveFailedToast();

signals:
    void opened();
    void messagesChanged();
    void dirtyChanged();
    // For item models, emitted before messagesChanged(): one message added at the end at this
    // index, a run of messages removed, or the whole list replaced (open, clear, reset).
    void messageAppended(int index);
    void messagesRemoved(int first, int count);
    void messagesReset();
    // A conversation's file was written, whether it is on screen or a reply finished it elsewhere.
    void conversationSaved(const QString& chatTileUID);

private:
    void show(std::shared_ptr<Conversation> conversation);

    std::shared_ptr<Conversation> m_current;
    // Every conversation something still holds (the screen, a reply), by chat.
    std::map<QString, std::weak_ptr<Conversation>> m_inMemory;
};

}  // namespace quillo
