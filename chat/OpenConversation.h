#pragma once

#include "chat/ChatMessage.h"
#include "platform/AtomicFile.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quillo {

struct ChatTile;

// The one open conversation: the messages of the chat last opened, as read from its file.
// Message objects are kept as read, so keys this version does not know are written back as
// they were.
class OpenConversation : public QObject {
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
    static OpenConversation& instance();
    static OpenConversation* create(QQmlEngine*, QJSEngine*);

    QString chatTileUID() const { return m_chatTileUID; }
    qint64 senderId() const { return m_senderId; }
    const nlohmann::ordered_json& messages() const { return *m_messages; }
    int messageCount() const { return static_cast<int>(m_messages->size()); }
    bool isDirty() const { return m_dirty; }

    // The conversation file of a chat.
    static QString conversationPath(const QString& chatTileUID);

    // Reads the chat's file; a missing, unreadable or non-array file opens empty. An unreadable
    // one is kept under a damaged-copy name before the first save over it (the user is told then);
    // when no copy can be made, saves of it fail. Clears the dirty flag.
    void open(const ChatTile& tile);
    void append(const ChatMessage& message);
    // Empties the messages without touching the file (the wide layout, before another chat opens).
    void clearMessages();
    // The teacher emptied the conversation: as clearMessages(), and the next save writes it.
    void eraseMessages();
    // The chat was deleted: when it is the open one, it is closed as by reset(), so that nothing
    // writes its file again.
    void forget(const QString& chatTileUID);
    // Removes `count` messages from `first` on (a correction of the conversation); marks the
    // conversation changed. A range outside the messages removes nothing.
    void removeMessages(int first, int count);

    // Writes the messages when dirty and a chat is open; ok when there was nothing to write.
    // A failed write keeps the flag set so a later save tries again.
    QCoro::Task<WriteResult> save();
    // The save button: busy indicator around the save, then "保存消息记录成功" or, when the write
    // failed, saveFailedToast(). True when the messages are on disk.
    QCoro::Task<bool> saveAction();
    static QString saveFailedToast();

    // Back to the state at start (tests).
    void reset();

signals:
    void opened();
    void messagesChanged();
    void dirtyChanged();
    // For item models, emitted before messagesChanged(): one message added at the end at this
    // index, a run of messages removed, or the whole list replaced (open, clear, reset).
    void messageAppended(int index);
    void messagesRemoved(int first, int count);
    void messagesReset();

private:
    void setDirty(bool dirty);
    nlohmann::ordered_json& mutableMessages();

    QString m_chatTileUID;
    qint64 m_senderId = 0;
    // Shared with a save in flight, which encodes it on the file pool; a change made meanwhile
    // copies first, so a save never holds up the UI thread with a copy of a long conversation.
    std::shared_ptr<nlohmann::ordered_json> m_messages;
    bool m_dirty = false;
    // Counts changes, so a save that finishes after a newer append does not clear the flag.
    quint64 m_revision = 0;
};

}  // namespace quillo
