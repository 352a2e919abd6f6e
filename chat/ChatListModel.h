#pragma once

#include "chat/ChatListStore.h"
#include "chat/GroupedChatRows.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

struct ChatListRow {
    QString title;
    QString subtitle;
    QString uid;
    QString avatar;
    qint64 senderId = 0;
    qint64 unread = 0;
    bool operator==(const ChatListRow&) const = default;
};

// The chat list page as one flat list: a header row per group, followed by that group's chat rows
// when the group is the expanded (selected) one. Collapsing a group removes its chat rows,
// expanding inserts them.
// The base is named in full: the QML type tools find it by the name written here.
class ChatListModel : public quillo::ListModel, private GroupedChatRows<ChatListRow>::Rules {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::ChatListStore* store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Names and avatars; without it avatars are empty.
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    // The chat shown as the open one (the wide home's pane shows it); its row reads `selected`.
    Q_PROPERTY(QString openChat READ openChat WRITE setOpenChat NOTIFY openChatChanged)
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
        SelectedRole,   // the row of openChat
    };
    Q_ENUM(Role)

    explicit ChatListModel(QObject* parent = nullptr);
    ChatListModel(ChatListStore* store, StudentCatalogue* catalogue, QObject* parent = nullptr);

    ChatListStore* store() const { return m_rows.store(); }
    void setStore(ChatListStore* store);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    QString openChat() const { return m_openChat; }
    void setOpenChat(const QString& chatTileUID);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.rowCount(); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The badge text of an unread number.
    static QString unreadText(qint64 unread);

signals:
    void storeChanged();
    void catalogueChanged();
    void openChatChanged();

private:
    using Row = ChatListRow;
    using Group = GroupedChatRows<Row>::Group;

    Row chatRow(int group, int index) const override;
    bool headingShown(int) const override { return true; }
    int shownChats(int chats, bool expanded) const override { return expanded ? chats : 0; }
    bool expandedInStore(int group) const override;
    QList<int> differingRoles(const Row& before, const Row& after) const override;
    QList<int> headingNameRoles() const override { return {Qt::DisplayRole, TitleRole, GroupNameRole}; }
    void chatCountChanged(int group) override { rowChanged(m_rows.headingRow(group), {ChatCountRole}); }
    void expansionChanged(int group) override { rowChanged(m_rows.headingRow(group), {CollapsedRole}); }

    // The row telling the chat of this identifier, -1 while none shows it.
    int rowOfChat(const QString& chatTileUID) const;

    QPointer<StudentCatalogue> m_catalogue;
    QString m_openChat;
    QMetaObject::Connection m_catalogueConnection[2];
    GroupedChatRows<Row> m_rows{*this, *this};
};

}  // namespace quillo
