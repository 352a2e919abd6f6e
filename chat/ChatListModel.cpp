/*
 * Presents the store's groups and their chats as one flat list, in which a row is either a group
 * or a chat. m_rows keeps a snapshot of the groups and translates between flat rows and positions;
 * data() answers from that snapshot, not from the store. chatRow builds the snapshot of one chat
 * from its tile and the catalogue, and differingRoles names the roles in which two snapshots
 * differ. The open chat is kept apart, as an identifier that SelectedRole is compared with.
 */
#include "chat/ChatListModel.h"

#include "chat/ChatListStore.h"
#include "students/StudentCatalogue.h"

namespace quillo {

ChatListModel::ChatListModel(QObject* parent) : ListModel(parent) {}

// The catalogue is set first, so that it is already in place for the avatars of any row built
// while the store is attached.
ChatListModel::ChatListModel(ChatListStore* store, StudentCatalogue* catalogue, QObject* parent) : ListModel(parent) {
    setCatalogue(catalogue);
    setStore(store);
}

void ChatListModel::setStore(ChatListStore* store) {
    // Setting the same store again must stop here, or the signals below would be connected twice
    // and each would refresh the rows twice.
    if (this->store() == store) return;
    m_rows.attachStore(store);
    if (store) {
        connect(store, &ChatListStore::selectedGroupChanged, this, [this] { m_rows.syncExpansion(); });
        // Published when the catalogue or the teacher's picture changed: avatars may differ.
        connect(store, &ChatListStore::refreshRequested, this, [this] { m_rows.refreshRows(); });
    }
    emit storeChanged();
}

void ChatListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // Without this a former catalogue would go on refreshing the rows. On the first call the
    // handles are still empty, and disconnecting an empty handle does nothing.
    for (const QMetaObject::Connection& connection : m_catalogueConnection) disconnect(connection);
    m_catalogue = catalogue;
    if (catalogue) {
        m_catalogueConnection[0] =
            connect(catalogue, &StudentCatalogue::catalogueReplaced, this, [this] { m_rows.refreshRows(); });
        m_catalogueConnection[1] =
            connect(catalogue, &StudentCatalogue::customStudentsChanged, this, [this] { m_rows.refreshRows(); });
    }
    // Runs for a null catalogue too, and only after m_catalogue has changed, because chatRow reads
    // the avatars through it.
    m_rows.refreshRows();
    emit catalogueChanged();
}

void ChatListModel::setOpenChat(const QString& chatTileUID) {
    if (m_openChat == chatTileUID) return;
    // The old row is looked up before m_openChat is overwritten, but both rows are announced
    // afterwards, since data() derives SelectedRole from the new value. Going from a chat in row 3
    // to one in row 7 notifies just those two rows.
    const int before = rowOfChat(m_openChat);
    m_openChat = chatTileUID;
    if (before >= 0) rowChanged(before, {SelectedRole});
    if (const int now = rowOfChat(chatTileUID); now >= 0) rowChanged(now, {SelectedRole});
    emit openChatChanged();
}

// Searches the snapshot group by group. An empty identifier means no open chat and gives -1, as
// does an unknown one; callers must check for a negative row before using it.
int ChatListModel::rowOfChat(const QString& chatTileUID) const {
    if (chatTileUID.isEmpty()) return -1;
    const std::vector<Group>& groups = m_rows.groups();
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t i = 0; i < groups[g].chats.size(); ++i)
            if (groups[g].chats[i].uid == chatTileUID)
                return m_rows.chatRowAt(static_cast<int>(g), static_cast<int>(i));
    return -1;
}

// 0 gives an empty text, 99 gives "99", and 100 or more gives "...".
QString ChatListModel::unreadText(qint64 unread) {
    if (unread == 0) return QString();
    if (unread >= 100) return QStringLiteral("...");
    return QString::number(unread);
}

ChatListModel::Row ChatListModel::chatRow(int group, int index) const {
    Row row;
    // Without a store or a tile at this position the row keeps its default values. Without a
    // catalogue only the avatar is left unset.
    const ChatTile* tile = store() ? store()->tileAt(group, index) : nullptr;
    if (!tile) return row;
    row.title = tile->tileTitle;
    row.subtitle = tile->tileSubtitle;
    row.uid = tile->chatTileUID;
    row.senderId = tile->senderId;
    row.unread = tile->unreadNum;
    if (m_catalogue) row.avatar = avatarAddress(*m_catalogue, tile->senderId, 0);
    return row;
}

// The store has a single selected group, so at most one group index is expanded, and none without
// a store.
bool ChatListModel::expandedInStore(int group) const { return store() && store()->selectedGroup() == group; }

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto [g, chat] = m_rows.locate(index.row());
    if (g < 0) return {};
    const Group& group = m_rows.groups()[static_cast<size_t>(g)];
    // A negative chat index marks the group's own row. Roles that only chats have still answer
    // with an empty string, 0 or false, so a delegate reads the same type from both kinds of row.
    if (chat < 0) {
        switch (role) {
        case RowTypeRole:
            return QStringLiteral("group");
        case GroupIndexRole:
            return g;
        case ChatIndexRole:
            return -1;
        case Qt::DisplayRole:
        case TitleRole:
        case GroupNameRole:
            return group.name;
        case CollapsedRole:
            return !group.expanded;
        case ChatCountRole:
            return static_cast<int>(group.chats.size());
        case ChatTileUIDRole:
        case SubtitleRole:
        case AvatarRole:
        case UnreadTextRole:
            return QString();
        case SenderIdRole:
        case UnreadRole:
            return 0;
        case SelectedRole:
            return false;
        default:
            return {};
        }
    }
    const Row& row = group.chats[static_cast<size_t>(chat)];
    switch (role) {
    case RowTypeRole:
        return QStringLiteral("chat");
    case GroupIndexRole:
        return g;
    case ChatIndexRole:
        return chat;
    case ChatTileUIDRole:
        return row.uid;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case AvatarRole:
        return row.avatar;
    case SenderIdRole:
        return row.senderId;
    case UnreadRole:
        return row.unread;
    case UnreadTextRole:
        return unreadText(row.unread);
    case CollapsedRole:
        return false;
    case GroupNameRole:
        return QString();
    case ChatCountRole:
        return 0;
    case SelectedRole:
        // The emptiness test keeps a row with an empty identifier from counting as selected while
        // no chat is open.
        return !m_openChat.isEmpty() && row.uid == m_openChat;
    default:
        return {};
    }
}

// The base class's names are not merged in, so QML reaches the title as "title" and not through
// the display role.
QHash<int, QByteArray> ChatListModel::roleNames() const {
    return {
        {RowTypeRole, "rowType"},         {GroupIndexRole, "groupIndex"}, {ChatIndexRole, "chatIndex"},
        {ChatTileUIDRole, "chatTileUID"}, {TitleRole, "title"},           {SubtitleRole, "subtitle"},
        {AvatarRole, "avatar"},           {SenderIdRole, "senderId"},     {UnreadRole, "unread"},
        {UnreadTextRole, "unreadText"},   {CollapsedRole, "collapsed"},   {GroupNameRole, "groupName"},
        {ChatCountRole, "chatCount"},     {SelectedRole, "selected"},
    };
}

// A value that feeds several roles must report all of them: the title also serves the display
// role, and the identifier decides SelectedRole.
QList<int> ChatListModel::differingRoles(const Row& before, const Row& after) const {
    QList<int> roles;
    if (before.title != after.title) roles << Qt::DisplayRole << TitleRole;
    if (before.subtitle != after.subtitle) roles << SubtitleRole;
    if (before.uid != after.uid) roles << ChatTileUIDRole << SelectedRole;
    if (before.avatar != after.avatar) roles << AvatarRole;
    if (before.senderId != after.senderId) roles << SenderIdRole;
    if (before.unread != after.unread) {
        roles << UnreadRole;
        // The badge text can stay the same while the number moves: 150 to 151 reports only
        // UnreadRole, as both read "...", whereas 5 to 6 reports both roles.
        if (unreadText(before.unread) != unreadText(after.unread)) roles << UnreadTextRole;
    }
    return roles;
}

}  // namespace quillo
