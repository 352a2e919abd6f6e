#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace quillo {

class ChatListStore;

// The chat list page's dialog actions that ask, confirm or notify before they change the list.
class ChatListActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit ChatListActions(ChatListStore& store, QObject* parent);
    static ChatListActions& instance();
    static ChatListActions* create(QQmlEngine*, QJSEngine*);

    // Three confirmations in a row; only all three delete the group.
    QCoro::Task<void> deleteGroupAsked(int index);
    // One confirmation; then the entry, its conversation files and the pictures directly in its
    // picture folder go (the folder itself and its sub-folders stay).
    QCoro::Task<void> deleteChatAsked(int group, int index);
    QCoro::Task<void> moveChatToGroup(int group, int index, int targetGroup);
    // The add-group dialog: an empty name adds nothing.
    Q_INVOKABLE void addGroupFromDialog(const QString& name);

    Q_INVOKABLE void startDeleteGroup(int index);
    Q_INVOKABLE void startDeleteChat(int group, int index);
    Q_INVOKABLE void startMoveChat(int group, int index, int targetGroup);

private:
    ChatListStore& m_store;
};

}  // namespace quillo
