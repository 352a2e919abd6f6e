#pragma once

#include "chat/ChatMessage.h"
#include "platform/AtomicFile.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

namespace quillo {

struct ChatTile;

// The messages of one chat, as read from its file, shared by whatever shows or extends them: the
// screen while the chat is open, and a reply still being written after the user went elsewhere.
// Message objects are kept as read, so keys this version does not know are written back as
// they were.
class Conversation : public QObject {
    Q_OBJECT
public:
    // An empty conversation of no chat: nothing of it is ever written.
    Conversation() : Conversation(QString(), 0) {}
    Conversation(const QString& chatTileUID, qint64 senderId);

    // Reads the chat's file; a missing, unreadable or non-array file opens empty. An unreadable
    // one is kept under a damaged-copy name before the first save over it (the user is told then);
    // when no copy can be made, saves of it fail.
    static std::shared_ptr<Conversation> read(const ChatTile& tile);

    QString chatTileUID() const { return m_chatTileUID; }
    qint64 senderId() const { return m_senderId; }
    const nlohmann::ordered_json& messages() const { return *m_messages; }
    int messageCount() const { return static_cast<int>(m_messages->size()); }
    bool isDirty() const { return m_dirty; }
    // The chat was deleted or its file replaced: this copy is never written again.
    bool isForgotten() const { return m_forgotten; }
    // A reply is being written into it: it is newer than its file until the reply is saved.
    bool isReplying() const { return m_replying; }
    void setReplying(bool replying) { m_replying = replying; }

    void append(const ChatMessage& message);
    // Empties the messages; with `changed`, the next save writes the empty conversation.
    void clear(bool changed);
    // Removes `count` messages from `first` on; a range outside the messages removes nothing.
    void removeMessages(int first, int count);
    void forget();

    // Writes the messages when dirty and of a chat; ok when there was nothing to write. A failed
    // write keeps the flag set so a later save tries again.
    QCoro::Task<WriteResult> save();

signals:
    // For item models, emitted before messagesChanged(): one message added at the end at this
    // index, a run of messages removed, or the whole list replaced.
    void messageAppended(int index);
    void messagesRemoved(int first, int count);
    void messagesReset();
    void messagesChanged();
    void dirtyChanged();
    void forgotten();
    // Its file was written.
    void saved();

private:
    void setDirty(bool dirty);
    nlohmann::ordered_json& mutableMessages();

    QString m_chatTileUID;
    qint64 m_senderId = 0;
    // Shared with a save in flight, which encodes it on the file pool; a change made meanwhile
    // copies first, so a save never holds up the UI thread with a copy of a long conversation.
    std::shared_ptr<nlohmann::ordered_json> m_messages;
    bool m_dirty = false;
    bool m_forgotten = false;
    bool m_replying = false;
    // Counts changes, so a save that finishes after a newer append does not clear the flag.
    quint64 m_revision = 0;
};

}  // namespace quillo
