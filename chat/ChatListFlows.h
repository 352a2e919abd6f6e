#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillo {

class ChatListStore;
struct ChatTile;
class OpenConversation;
class StudentCatalogue;

// The user's flows on the chat list: the ones that ask, confirm, notify, show the busy
// indicator or open a screen around a change of the list. The list itself is ChatListStore's.
class ChatListFlows : public QObject, public ProvidedSingleton<ChatListFlows> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    ChatListFlows(ChatListStore& store, OpenConversation& conversation, StudentCatalogue& catalogue, QObject* parent);

    // Three confirmations in a row; only all three delete the group.
    QCoro::Task<void> deleteGroupAsked(int index);
    // One confirmation; then the entry, its conversation files and the pictures directly in its
    // picture folder go (the folder itself and its sub-folders stay).
    QCoro::Task<void> deleteChatAsked(int group, int index);
    QCoro::Task<void> moveChatToGroup(int group, int index, int targetGroup);
    // The add-group dialog of both homes: an empty name adds nothing; a taken one says so.
    Q_INVOKABLE void addGroup(const QString& name);

    // Fills the open conversation from the entry, records its participants, asks for the AI
    // chat screen (route aiChat with the chatTileUID; the router decides pane or page) and
    // clears the badge. The open conversation is saved first: when that fails, its messages
    // stay open, the user is told and the other chat is not opened.
    QCoro::Task<void> openChat(int group, int index);
    Q_INVOKABLE void startOpenChat(int group, int index);
    // The same for the chat of this identifier, whose screen then shows the message at this index
    // for a moment (-1 or a message it does not hold: the newest, as always).
    QCoro::Task<void> openChatById(QString chatTileUID, int message);

    Q_INVOKABLE void startDeleteGroup(int index);
    Q_INVOKABLE void startDeleteChat(int group, int index);
    Q_INVOKABLE void startMoveChat(int group, int index, int targetGroup);

private:
    QCoro::Task<void> openTile(ChatTile tile, int message);

    ChatListStore& m_store;
    OpenConversation& m_conversation;
    StudentCatalogue& m_catalogue;
};

}  // namespace quillo
