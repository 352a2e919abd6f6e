#include "chat/DataChatListModel.h"

#include "store/DataTransfer.h"

namespace quillo {

DataChatListModel::DataChatListModel(QObject* parent) : QAbstractListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &DataChatListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &DataChatListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &DataChatListModel::countChanged);
}

DataChatListModel::DataChatListModel(ChatListStore* store, StudentCatalogue* catalogue, DataManagement* manager,
                                     QObject* parent)
    : DataChatListModel(parent) {
    setCatalogue(catalogue);
    setManager(manager);
    setStore(store);
}

void DataChatListModel::setStore(ChatListStore* store) {
    if (m_store == store) return;
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &ChatListStore::groupsReset, this, &DataChatListModel::resetFromStore);
        connect(store, &ChatListStore::groupInserted, this, &DataChatListModel::onGroupInserted);
        connect(store, &ChatListStore::groupRemoved, this, &DataChatListModel::onGroupRemoved);
        connect(store, &ChatListStore::groupChanged, this, &DataChatListModel::onGroupChanged);
        connect(store, &ChatListStore::tileInserted, this, &DataChatListModel::onTileInserted);
        connect(store, &ChatListStore::tileRemoved, this, &DataChatListModel::onTileRemoved);
        connect(store, &ChatListStore::chatChanged, this, &DataChatListModel::onChatChanged);
    }
    resetFromStore();
    emit storeChanged();
}

void DataChatListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    if (m_catalogue) disconnect(m_catalogue, nullptr, this, nullptr);
    m_catalogue = catalogue;
    if (catalogue) {
        // Names come from the catalogue, the custom students and the nicknames.
        connect(catalogue, &StudentCatalogue::catalogueReplaced, this, &DataChatListModel::refreshRows);
        connect(catalogue, &StudentCatalogue::customStudentsChanged, this, &DataChatListModel::refreshRows);
        connect(catalogue, &StudentCatalogue::nicknamesChanged, this, &DataChatListModel::refreshRows);
    }
    refreshRows();
    emit catalogueChanged();
}

void DataChatListModel::setManager(DataManagement* manager) {
    if (m_manager == manager) return;
    if (m_manager) disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (manager) connect(manager, &DataManagement::statisticsChanged, this, &DataChatListModel::refreshCounts);
    emit managerChanged();
}

QString DataChatListModel::avatarLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("？");
    // A character outside the basic plane is two code units; half of it draws nothing.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

int DataChatListModel::messageCount(const QString& chatTileUID) const {
    // The screen's counts come from the manager's count off the UI thread; without one the file
    // is read here.
    return m_manager ? m_manager->messageCountOf(chatTileUID) : messageFileCount(chatTileUID);
}

DataChatListModel::Row DataChatListModel::chatRow(int group, int index) const {
    Row row;
    const ChatTile* tile = m_store ? m_store->tileAt(group, index) : nullptr;
    if (!tile) return row;
    row.uid = tile->chatTileUID;
    row.title = tile->tileTitle;
    row.avatar = avatarLetter(m_catalogue ? m_catalogue->displayName(tile->senderId) : QString());
    row.messages = messageCount(tile->chatTileUID);
    return row;
}

int DataChatListModel::headingRow(int group) const {
    int row = 0;
    for (int g = 0; g < group && g < static_cast<int>(m_groups.size()); ++g)
        row += spanOf(m_groups[static_cast<size_t>(g)]);
    return row;
}

std::pair<int, int> DataChatListModel::locate(int row) const {
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
        const int span = spanOf(m_groups[static_cast<size_t>(g)]);
        if (row < span) return {g, row - 1};
        row -= span;
    }
    return {-1, -1};
}

int DataChatListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return headingRow(static_cast<int>(m_groups.size()));
}

QVariant DataChatListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto [g, chat] = locate(index.row());
    if (g < 0) return {};
    const Group& group = m_groups[static_cast<size_t>(g)];
    const Row* row = chat >= 0 ? &group.chats[static_cast<size_t>(chat)] : nullptr;
    switch (role) {
    case RowTypeRole:
        return row ? QStringLiteral("chat") : QStringLiteral("group");
    case GroupIndexRole:
        return g;
    case ChatIndexRole:
        return chat;
    case ChatTileUIDRole:
        return row ? row->uid : QString();
    case Qt::DisplayRole:
    case TitleRole:
        return row ? row->title : group.name;
    case AvatarRole:
        return row ? row->avatar : QString();
    case MessageCountRole:
        return row ? row->messages : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> DataChatListModel::roleNames() const {
    return {
        {RowTypeRole, "rowType"},           {GroupIndexRole, "groupIndex"}, {ChatIndexRole, "chatIndex"},
        {ChatTileUIDRole, "chatTileUID"},   {TitleRole, "title"},           {AvatarRole, "avatar"},
        {MessageCountRole, "messageCount"},
    };
}

void DataChatListModel::resetFromStore() {
    beginResetModel();
    m_groups.clear();
    if (m_store) {
        const auto& stored = m_store->groups();
        for (size_t g = 0; g < stored.size(); ++g) {
            Group group{stored[g].groupName, {}};
            for (size_t i = 0; i < stored[g].chatTiles.size(); ++i)
                group.chats.push_back(chatRow(static_cast<int>(g), static_cast<int>(i)));
            m_groups.push_back(std::move(group));
        }
    }
    endResetModel();
}

void DataChatListModel::onGroupInserted(int group) {
    if (!m_store || group < 0 || group > static_cast<int>(m_groups.size()) ||
        group >= static_cast<int>(m_store->groups().size()))
        return resetFromStore();
    const ChatTileGroup& stored = m_store->groups()[static_cast<size_t>(group)];
    Group inserted{stored.groupName, {}};
    for (size_t i = 0; i < stored.chatTiles.size(); ++i) inserted.chats.push_back(chatRow(group, static_cast<int>(i)));
    const int span = spanOf(inserted);
    if (span == 0) {
        m_groups.insert(m_groups.begin() + group, std::move(inserted));
        return;
    }
    const int first = headingRow(group);
    beginInsertRows({}, first, first + span - 1);
    m_groups.insert(m_groups.begin() + group, std::move(inserted));
    endInsertRows();
}

void DataChatListModel::onGroupRemoved(int group) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    const int span = spanOf(m_groups[static_cast<size_t>(group)]);
    if (span == 0) {
        m_groups.erase(m_groups.begin() + group);
        return;
    }
    const int first = headingRow(group);
    beginRemoveRows({}, first, first + span - 1);
    m_groups.erase(m_groups.begin() + group);
    endRemoveRows();
}

void DataChatListModel::onGroupChanged(int group) {
    if (!m_store || group < 0 || group >= static_cast<int>(m_groups.size()) ||
        group >= static_cast<int>(m_store->groups().size()))
        return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    const QString name = m_store->groups()[static_cast<size_t>(group)].groupName;
    if (mirror.name == name) return;
    mirror.name = name;
    if (mirror.chats.empty()) return;
    const QModelIndex heading = index(headingRow(group));
    emit dataChanged(heading, heading, {Qt::DisplayRole, TitleRole});
}

void DataChatListModel::onTileInserted(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    if (index < 0 || index > static_cast<int>(mirror.chats.size())) return resetFromStore();
    Row row = chatRow(group, index);
    const int heading = headingRow(group);
    // The first chat of a group brings its heading along.
    const bool withHeading = mirror.chats.empty();
    const int first = withHeading ? heading : heading + 1 + index;
    beginInsertRows({}, first, heading + 1 + index);
    mirror.chats.insert(mirror.chats.begin() + index, std::move(row));
    endInsertRows();
}

void DataChatListModel::onTileRemoved(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    Group& mirror = m_groups[static_cast<size_t>(group)];
    if (index < 0 || index >= static_cast<int>(mirror.chats.size())) return resetFromStore();
    const int heading = headingRow(group);
    // The last chat of a group takes its heading with it.
    const bool withHeading = mirror.chats.size() == 1;
    beginRemoveRows({}, withHeading ? heading : heading + 1 + index, heading + 1 + index);
    mirror.chats.erase(mirror.chats.begin() + index);
    endRemoveRows();
}

void DataChatListModel::updateRow(int group, int index, Row fresh) {
    Row& row = m_groups[static_cast<size_t>(group)].chats[static_cast<size_t>(index)];
    QList<int> roles;
    if (row.uid != fresh.uid) roles << ChatTileUIDRole;
    if (row.title != fresh.title) roles << Qt::DisplayRole << TitleRole;
    if (row.avatar != fresh.avatar) roles << AvatarRole;
    if (row.messages != fresh.messages) roles << MessageCountRole;
    if (roles.isEmpty()) return;
    row = std::move(fresh);
    const QModelIndex changed = this->index(headingRow(group) + 1 + index);
    emit dataChanged(changed, changed, roles);
}

void DataChatListModel::onChatChanged(int group, int index) {
    if (group < 0 || group >= static_cast<int>(m_groups.size())) return resetFromStore();
    if (index < 0 || index >= static_cast<int>(m_groups[static_cast<size_t>(group)].chats.size()))
        return resetFromStore();
    updateRow(group, index, chatRow(group, index));
}

void DataChatListModel::refreshRows() {
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g)
        for (int i = 0; i < static_cast<int>(m_groups[static_cast<size_t>(g)].chats.size()); ++i)
            updateRow(g, i, chatRow(g, i));
}

void DataChatListModel::refreshCounts() {
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g)
        for (int i = 0; i < static_cast<int>(m_groups[static_cast<size_t>(g)].chats.size()); ++i) {
            Row fresh = m_groups[static_cast<size_t>(g)].chats[static_cast<size_t>(i)];
            fresh.messages = messageCount(fresh.uid);
            updateRow(g, i, std::move(fresh));
        }
}

}  // namespace quillo
