#include "chat/ChatListModel.h"

#include "chat/ChatListStore.h"
#include "students/StudentCatalogue.h"

namespace quillo {

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

ChatListModel::ChatListModel(ChatListStore* store, StudentCatalogue* catalogue, QObject* parent)
    : QAbstractListModel(parent) {
    setCatalogue(catalogue);
    setStore(store);
}

void ChatListModel::setStore(ChatListStore* store) {
    if (m_store == store) return;
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    connectStore();
    resetFromStore();
    emit storeChanged();
}

void ChatListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    for (const QMetaObject::Connection& connection : m_catalogueConnection) disconnect(connection);
    m_catalogue = catalogue;
    if (catalogue) {
        m_catalogueConnection[0] =
            connect(catalogue, &StudentCatalogue::catalogueReplaced, this, &ChatListModel::refreshAll);
        m_catalogueConnection[1] =
            connect(catalogue, &StudentCatalogue::customStudentsChanged, this, &ChatListModel::refreshAll);
    }
    refreshAll();
    emit catalogueChanged();
}

void ChatListModel::connectStore() {
    if (!m_store) return;
    ChatListStore* store = m_store;
    connect(store, &ChatListStore::groupsReset, this, &ChatListModel::resetFromStore);
    connect(store, &ChatListStore::groupInserted, this, &ChatListModel::onGroupInserted);
    connect(store, &ChatListStore::groupRemoved, this, &ChatListModel::onGroupRemoved);
    connect(store, &ChatListStore::groupChanged, this, &ChatListModel::onGroupChanged);
    connect(store, &ChatListStore::tileInserted, this, &ChatListModel::onTileInserted);
    connect(store, &ChatListStore::tileRemoved, this, &ChatListModel::onTileRemoved);
    connect(store, &ChatListStore::chatChanged, this, &ChatListModel::onChatChanged);
    connect(store, &ChatListStore::selectedGroupChanged, this, &ChatListModel::syncExpansion);
    // Published when the catalogue or the teacher's picture changed: avatars may differ.
    connect(store, &ChatListStore::refreshRequested, this, &ChatListModel::refreshAll);
}

QString ChatListModel::unreadText(qint64 unread) {
    if (unread == 0) return QString();
    if (unread >= 100) return QStringLiteral("...");
    return QString::number(unread);
}

ChatListModel::Row ChatListModel::chatRow(int group, int index) const {
    Row row;
    const ChatTile* tile = m_store ? m_store->tileAt(group, index) : nullptr;
    if (!tile) return row;
    row.title = tile->tileTitle;
    row.subtitle = tile->tileSubtitle;
    row.uid = tile->chatTileUID;
    row.senderId = tile->senderId;
    row.unread = tile->unreadNum;
    if (m_catalogue) row.avatar = avatarAddress(*m_catalogue, tile->senderId, 0);
    return row;
}

bool ChatListModel::expandedInStore(int group) const { return m_store && m_store->selectedGroup() == group; }

std::vector<ChatListModel::Group> ChatListModel::snapshot() const {
    std::vector<Group> groups;
    if (!m_store) return groups;
    const auto& stored = m_store->groups();
    groups.reserve(stored.size());
    for (size_t g = 0; g < stored.size(); ++g) {
        Group group{stored[g].groupName, expandedInStore(static_cast<int>(g)), {}};
        group.chats.reserve(stored[g].chatTiles.size());
        for (size_t i = 0; i < stored[g].chatTiles.size(); ++i)
            group.chats.push_back(chatRow(static_cast<int>(g), static_cast<int>(i)));
        groups.push_back(std::move(group));
    }
    return groups;
}

int ChatListModel::headerRow(int group) const {
    int row = 0;
    for (int g = 0; g < group && g < static_cast<int>(m_groups.size()); ++g)
        row += 1 + visibleChats(m_groups[static_cast<size_t>(g)]);
    return row;
}

std::pair<int, int> ChatListModel::locate(int row) const {
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
        const int span = 1 + visibleChats(m_groups[static_cast<size_t>(g)]);
        if (row < span) return {g, row - 1};
        row -= span;
    }
    return {-1, -1};
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return headerRow(static_cast<int>(m_groups.size()));
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto [g, chat] = locate(index.row());
    if (g < 0) return {};
    const Group& group = m_groups[static_cast<size_t>(g)];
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
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
    return {
        {RowTypeRole, "rowType"},         {GroupIndexRole, "groupIndex"}, {ChatIndexRole, "chatIndex"},
        {ChatTileUIDRole, "chatTileUID"}, {TitleRole, "title"},           {SubtitleRole, "subtitle"},
        {AvatarRole, "avatar"},           {SenderIdRole, "senderId"},     {UnreadRole, "unread"},
        {UnreadTextRole, "unreadText"},   {CollapsedRole, "collapsed"},   {GroupNameRole, "groupName"},
        {ChatCountRole, "chatCount"},
    };
}

void ChatListModel::resetFromStore() {
    beginResetModel();
    m_groups = snapshot();
    endResetModel();
}

void ChatListModel::emitHeaderChanged(int group, const QList<int>& roles) {
    const QModelIndex header = index(headerRow(group));
    emit dataChanged(header, header, roles);
}

void ChatListModel::onGroupInserted(int group) {
    if (!m_store || group < 0 || group > static_cast<int>(m_groups.size()) ||
        group >= static_cast<int>(m_store->groups().size()))
        return resetFromStore();
    const ChatTileGroup& stored = m_store->groups()[static_cast<size_t>(group)];
    Group inserted{stored.groupName, false, {}};
    for (size_t i = 0; i < stored.chatTiles.size(); ++i) inserted.chats.push_back(chatRow(group, static_cast<int>(i)));
    const int row = headerRow(group);
    beginInsertRows({}, row, row);
    m_groups.insert(m_groups.begin() + group, std::move(inserted));
    endInsertRows();
    // The selection is an index: a group placed before it moves what it points at.
    syncExpansion();
}

void ChatListModel::onGroupRemoved(int group) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    const int first = headerRow(group);
    beginRemoveRows({}, first, first + visibleChats(m_groups[static_cast<size_t>(group)]));
    m_groups.erase(m_groups.begin() + group);
    endRemoveRows();
    // The selected index stays, so it may now name the group that followed.
    syncExpansion();
}

void ChatListModel::onGroupChanged(int group) {
    if (!m_store || group < 0 || group >= static_cast<int>(m_groups.size()) ||
        group >= static_cast<int>(m_store->groups().size()))
        return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    const QString name = m_store->groups()[static_cast<size_t>(group)].groupName;
    if (mirror.name != name) {
        mirror.name = name;
        emitHeaderChanged(group, {Qt::DisplayRole, TitleRole, GroupNameRole});
    }
    syncExpansion();
}

void ChatListModel::onTileInserted(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    if (index < 0 || index > static_cast<int>(mirror.chats.size())) return resetFromStore();
    Row row = chatRow(group, index);
    if (mirror.expanded) {
        const int flat = headerRow(group) + 1 + index;
        beginInsertRows({}, flat, flat);
        mirror.chats.insert(mirror.chats.begin() + index, std::move(row));
        endInsertRows();
    } else {
        mirror.chats.insert(mirror.chats.begin() + index, std::move(row));
    }
    emitHeaderChanged(group, {ChatCountRole});
}

void ChatListModel::onTileRemoved(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    if (index < 0 || index >= static_cast<int>(mirror.chats.size())) return resetFromStore();
    if (mirror.expanded) {
        const int flat = headerRow(group) + 1 + index;
        beginRemoveRows({}, flat, flat);
        mirror.chats.erase(mirror.chats.begin() + index);
        endRemoveRows();
    } else {
        mirror.chats.erase(mirror.chats.begin() + index);
    }
    emitHeaderChanged(group, {ChatCountRole});
}

namespace {

template <typename Row>
QList<int> differingRoles(const Row& before, const Row& after) {
    QList<int> roles;
    if (before.title != after.title) roles << Qt::DisplayRole << ChatListModel::TitleRole;
    if (before.subtitle != after.subtitle) roles << ChatListModel::SubtitleRole;
    if (before.uid != after.uid) roles << ChatListModel::ChatTileUIDRole;
    if (before.avatar != after.avatar) roles << ChatListModel::AvatarRole;
    if (before.senderId != after.senderId) roles << ChatListModel::SenderIdRole;
    if (before.unread != after.unread) {
        roles << ChatListModel::UnreadRole;
        if (ChatListModel::unreadText(before.unread) != ChatListModel::unreadText(after.unread))
            roles << ChatListModel::UnreadTextRole;
    }
    return roles;
}

}  // namespace

void ChatListModel::onChatChanged(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    if (index < 0 || index >= static_cast<int>(mirror.chats.size())) return resetFromStore();
    Row row = chatRow(group, index);
    const QList<int> roles = differingRoles(mirror.chats[static_cast<size_t>(index)], row);
    if (roles.isEmpty()) return;
    mirror.chats[static_cast<size_t>(index)] = std::move(row);
    if (!mirror.expanded) return;
    const QModelIndex changed = this->index(headerRow(group) + 1 + index);
    emit dataChanged(changed, changed, roles);
}

void ChatListModel::syncExpansion() {
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
        Group& group = m_groups[static_cast<size_t>(g)];
        const bool expanded = expandedInStore(g);
        if (group.expanded == expanded) continue;
        const int count = static_cast<int>(group.chats.size());
        const int first = headerRow(g) + 1;
        if (count == 0) {
            group.expanded = expanded;
        } else if (expanded) {
            beginInsertRows({}, first, first + count - 1);
            group.expanded = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, first, first + count - 1);
            group.expanded = false;
            endRemoveRows();
        }
        emitHeaderChanged(g, {CollapsedRole});
    }
}

void ChatListModel::refreshAll() {
    std::vector<Group> fresh = snapshot();
    bool sameShape = fresh.size() == m_groups.size();
    for (size_t g = 0; sameShape && g < fresh.size(); ++g) {
        sameShape = fresh[g].expanded == m_groups[g].expanded && fresh[g].chats.size() == m_groups[g].chats.size();
        for (size_t i = 0; sameShape && i < fresh[g].chats.size(); ++i)
            sameShape = fresh[g].chats[i].uid == m_groups[g].chats[i].uid;
    }
    if (!sameShape) {
        beginResetModel();
        m_groups = std::move(fresh);
        endResetModel();
        return;
    }
    for (size_t g = 0; g < fresh.size(); ++g) {
        Group& mirror = m_groups[g];
        if (mirror.name != fresh[g].name) {
            mirror.name = fresh[g].name;
            emitHeaderChanged(static_cast<int>(g), {Qt::DisplayRole, TitleRole, GroupNameRole});
        }
        for (size_t i = 0; i < fresh[g].chats.size(); ++i) {
            const QList<int> roles = differingRoles(mirror.chats[i], fresh[g].chats[i]);
            if (roles.isEmpty()) continue;
            mirror.chats[i] = std::move(fresh[g].chats[i]);
            if (!mirror.expanded) continue;
            const QModelIndex changed = index(headerRow(static_cast<int>(g)) + 1 + static_cast<int>(i));
            emit dataChanged(changed, changed, roles);
        }
    }
}

}  // namespace quillo
