/*
 * Flattens the grouped chat list into rows for a view, a heading followed by its chats. chatRow()
 * gathers a chat's title, letter and count into a Row, and data() answers from those stored rows
 * without going back to the store or the files. Catalogue changes refresh the rows through m_rows,
 * while new statistics touch the message counts alone.
 */
#include "chat/DataChatListModel.h"

#include "store/DataTransfer.h"

namespace quillo {

// `count` is a property over rowCount(), so its notification has to follow each signal that can
// change the number of rows.
DataChatListModel::DataChatListModel(QObject* parent) : ListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &DataChatListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &DataChatListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &DataChatListModel::countChanged);
}

DataChatListModel::DataChatListModel(ChatListStore* store, StudentCatalogue* catalogue, DataManagement* manager,
                                     QObject* parent)
    : DataChatListModel(parent) {
    // The store comes last: chatRow() reads both the catalogue and the manager, so they must be in
    // place before there are chats to make rows from.
    setCatalogue(catalogue);
    setManager(manager);
    setStore(store);
}

void DataChatListModel::setStore(ChatListStore* store) {
    if (this->store() == store) return;
    m_rows.attachStore(store);
    emit storeChanged();
}

void DataChatListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // Without this the previous catalogue would go on refreshing the rows. The QPointer is null if
    // that catalogue has already been destroyed, and there is nothing to disconnect.
    if (m_catalogue) disconnect(m_catalogue, nullptr, this, nullptr);
    m_catalogue = catalogue;
    if (catalogue) {
        // Names come from the catalogue, the custom students and the nicknames.
        for (auto changed : {&StudentCatalogue::catalogueReplaced, &StudentCatalogue::customStudentsChanged,
                             &StudentCatalogue::nicknamesChanged})
            connect(catalogue, changed, this, [this] { m_rows.refreshRows(); });
    }
    m_rows.refreshRows();
    emit catalogueChanged();
}

// Setting a manager does not recount by itself; the counts are taken again at its next
// statisticsChanged.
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

// The manager answers -1 for a chat absent from its last finished count, so a row can carry -1
// until a recount includes that chat.
int DataChatListModel::messageCount(const QString& chatTileUID) const {
    // The screen's counts come from the manager's count off the UI thread; without one the file
    // is read here.
    return m_manager ? m_manager->messageCountOf(chatTileUID) : messageFileCount(chatTileUID);
}

DataChatListModel::Row DataChatListModel::chatRow(int group, int index) const {
    Row row;
    const ChatTile* tile = store() ? store()->tileAt(group, index) : nullptr;
    // A position without a tile gives a default row: empty texts and a count of 0.
    if (!tile) return row;
    row.uid = tile->chatTileUID;
    row.title = tile->tileTitle;
    // The letter comes from the sender's display name, not from the tile's title; without a
    // catalogue the empty name turns into the question mark.
    row.letter = avatarLetter(m_catalogue ? m_catalogue->displayName(tile->senderId) : QString());
    row.messages = messageCount(tile->chatTileUID);
    return row;
}

QVariant DataChatListModel::data(const QModelIndex& index, int role) const {
    // Refuses indexes that are invalid, out of range or have a parent, since a flat list has no
    // children.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // A negative group means no such row; a negative chat means the group's heading. `row` stays
    // null for headings, and the roles below use that to tell the two kinds apart.
    const auto [g, chat] = m_rows.locate(index.row());
    if (g < 0) return {};
    const Group& group = m_rows.groups()[static_cast<size_t>(g)];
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
    case AvatarLetterRole:
        return row ? row->letter : QString();
    case MessageCountRole:
        return row ? row->messages : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> DataChatListModel::roleNames() const {
    return {
        {RowTypeRole, "rowType"},           {GroupIndexRole, "groupIndex"}, {ChatIndexRole, "chatIndex"},
        {ChatTileUIDRole, "chatTileUID"},   {TitleRole, "title"},           {AvatarLetterRole, "avatarLetter"},
        {MessageCountRole, "messageCount"},
    };
}

// Must agree with data(): a title is served under two roles, so a changed title reports both.
// Going from 4 to 5 messages reports MessageCountRole alone, and equal rows give an empty list. A
// field added to Row needs its line here, or its changes go unreported.
QList<int> DataChatListModel::differingRoles(const Row& before, const Row& after) const {
    QList<int> roles;
    if (before.uid != after.uid) roles << ChatTileUIDRole;
    if (before.title != after.title) roles << Qt::DisplayRole << TitleRole;
    if (before.letter != after.letter) roles << AvatarLetterRole;
    if (before.messages != after.messages) roles << MessageCountRole;
    return roles;
}

void DataChatListModel::refreshCounts() {
    for (int g = 0; g < static_cast<int>(m_rows.groups().size()); ++g)
        for (int i = 0; i < static_cast<int>(m_rows.groups()[static_cast<size_t>(g)].chats.size()); ++i) {
            // Works on a copy, so the stored row still holds the old count when updateChat()
            // receives the new one.
            Row fresh = m_rows.groups()[static_cast<size_t>(g)].chats[static_cast<size_t>(i)];
            fresh.messages = messageCount(fresh.uid);
            m_rows.updateChat(g, i, std::move(fresh));
        }
}

}  // namespace quillo
