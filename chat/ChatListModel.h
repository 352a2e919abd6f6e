#pragma once

#include "chat/ChatListStore.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

// The chat list page as one flat list: a header row per group, followed by that group's chat rows
// when the group is the expanded (selected) one. Collapsing a group removes its chat rows,
// expanding inserts them; each store change reaches the view as the rows it touches.
//
// The model keeps its own copy of what it shows and updates it only between the begin/end calls
// of each change, so a view never reads a row whose neighbours have already moved.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::ChatListStore* store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Names and avatars; without it avatars are empty.
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
public:
    enum Role {
        RowTypeRole = Qt::UserRole + 1,  // "group" or "chat"
        GroupIndexRole,
        ChatIndexRole,  // -1 on group rows
        ChatTileUIDRole,
        TitleRole,  // the group name on group rows, tileTitle on chat rows
        SubtitleRole,
        AvatarRole,
        SenderIdRole,
        UnreadRole,
        UnreadTextRole,  // "" for 0, "..." from 100, else the number
        CollapsedRole,
        GroupNameRole,  // group rows only
        ChatCountRole,  // group rows only
    };
    Q_ENUM(Role)

    explicit ChatListModel(QObject* parent = nullptr);
    ChatListModel(ChatListStore* store, StudentCatalogue* catalogue, QObject* parent = nullptr);

    ChatListStore* store() const { return m_store; }
    void setStore(ChatListStore* store);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The badge text of an unread number.
    static QString unreadText(qint64 unread);

signals:
    void storeChanged();
    void catalogueChanged();

private:
    struct Row {
        QString title;
        QString subtitle;
        QString uid;
        QString avatar;
        qint64 senderId = 0;
        qint64 unread = 0;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        QString name;
        bool expanded = false;
        std::vector<Row> chats;  // every entry, also while collapsed
    };

    Row chatRow(int group, int index) const;
    std::vector<Group> snapshot() const;
    bool expandedInStore(int group) const;
    // Flat position of the group's header.
    int headerRow(int group) const;
    int visibleChats(const Group& group) const { return group.expanded ? static_cast<int>(group.chats.size()) : 0; }
    // The group and the chat (-1 for the header) at a flat position.
    std::pair<int, int> locate(int row) const;

    void connectStore();
    void resetFromStore();
    void onGroupInserted(int group);
    void onGroupRemoved(int group);
    void onGroupChanged(int group);
    void onTileInserted(int group, int index);
    void onTileRemoved(int group, int index);
    void onChatChanged(int group, int index);
    // Expands and collapses the groups whose state differs from the store's selection.
    void syncExpansion();
    // Names and avatars may have changed everywhere; rows keep their places.
    void refreshAll();
    void emitHeaderChanged(int group, const QList<int>& roles);

    QPointer<ChatListStore> m_store;
    QPointer<StudentCatalogue> m_catalogue;
    std::vector<Group> m_groups;
    QMetaObject::Connection m_catalogueConnection[2];
};

}  // namespace quillo
