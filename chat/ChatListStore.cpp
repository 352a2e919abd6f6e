/*
 * Keeps the chat groups and their tiles in memory and mirrors them to one JSON file. Loading or
 * reloading fills m_groups, and until then save writes nothing. Edits change m_groups first, then
 * emit a signal with the positions concerned followed by the general changed signal, so listeners
 * find the list already updated. Some edits save by themselves, while others leave that to the
 * caller so that several changes share one write. Positions shift as entries come and go; the
 * chatTileUID is what identifies a chat over time.
 */
#include "chat/ChatListStore.h"

#include "chat/ChatParticipants.h"
#include "chat/ImageReference.h"
#include "chat/OpenConversation.h"
#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/StudentCatalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void removeIfExists(const QString& path) {
    if (QFileInfo::exists(path)) removeUnlessHeld(path);
}

// For saves nobody waits for: a failed write has already been logged by the writer.
QCoro::Task<void> finish(QCoro::Task<WriteResult> write) { co_await std::move(write); }

}  // namespace

ChatListStore::ChatListStore(StudentCatalogue& catalogue, QObject* parent)
    : QObject(parent), m_catalogue(catalogue), m_clock(systemMicroseconds) {
    // A new catalogue changes names and avatars on the page.
    connect(&m_catalogue, &StudentCatalogue::catalogueReplaced, this, &ChatListStore::publishRefresh);
}

bool ChatListStore::hasChatWith(qint64 studentId) const {
    for (const ChatTileGroup& group : m_groups)
        for (const ChatTile& tile : group.chatTiles)
            if (tile.senderId == studentId) return true;
    return false;
}

QString ChatListStore::listPath() { return DataFiles::chatList(); }

NamedLoader ChatListStore::loader() {
    return NamedLoader{QStringLiteral("本地聊天记录"), [this] { return load(); }};
}

// The index is taken unchecked, and -1 stands for no selection. Code that uses the selection has
// to validate it, as createAiChat does.
void ChatListStore::setSelectedGroup(int index) {
    if (m_selectedGroup == index) return;
    m_selectedGroup = index;
    emit selectedGroupChanged();
}

int ChatListStore::chatCount() const {
    int count = 0;
    for (const ChatTileGroup& group : m_groups) count += static_cast<int>(group.chatTiles.size());
    return count;
}

QStringList ChatListStore::groupNames() const {
    QStringList names;
    for (const ChatTileGroup& group : m_groups) names.append(group.groupName);
    return names;
}

// Appends to m_groups and does not clear it, which is why reload does so first. If a group throws
// while being read, the groups before it remain. A value that is not an array adds nothing.
void ChatListStore::readInto(const QString& path) {
    const Json value = readJson(path);
    if (!value.is_array()) return;
    for (const Json& group : value) m_groups.push_back(ChatTileGroup::fromJson(group));
}

void ChatListStore::setLoaded() {
    if (m_loaded) return;
    m_loaded = true;
    emit loadedChanged();
}

// Reads the list at startup, or creates an empty file when there is none. A failure is returned as
// text, but the store still counts as loaded and the signals still go out, so the program
// continues with whatever groups were read.
QCoro::Task<LoaderResult> ChatListStore::load() {
    const QString path = listPath();
    LoaderResult failure;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly)) failure = empty.errorString();
    } else {
        try {
            readInto(path);
            noteReadableFile(path);
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            // The groups read so far are saved later: the damaged file must be out of their way.
            if (const std::optional<QString> kept = keepDamagedCopy(path)) {
                debugLog(QStringLiteral("聊天列表解析失败(已备份为 .corrupt): ") + text);
                // The copy can end up under another name than the usual .corrupt one, and then the
                // log gives that name too.
                if (*kept != path + QStringLiteral(".corrupt"))
                    debugLog(QStringLiteral("聊天列表损坏文件已保留为: ") + *kept);
            } else {
                // With no copy kept, a later save would overwrite the only remaining data with the
                // partly read list, so saves to this path are blocked.
                refuseSavesOf(path);
                debugLog(QStringLiteral("聊天列表解析失败(无法备份，本次运行不再保存聊天列表): ") + text);
            }
            failure = text;
        }
    }
    setLoaded();
    emit groupsReset();
    emit changed();
    co_return failure;
}

// Replaces the whole list from disk. The selection is dropped along with the old groups, since its
// index could point to a different group afterwards. A missing file leaves the list empty and is
// not created here.
QCoro::Task<void> ChatListStore::reload() {
    m_groups.clear();
    setSelectedGroup(-1);
    setLoaded();
    const QString path = listPath();
    if (QFileInfo::exists(path)) {
        try {
            readInto(path);
            noteReadableFile(path);
        } catch (const std::exception& error) {
            // Left in place for now; the first save over it keeps a copy (or is refused).
            noteUnreadableFile(path);
            debugLog(QStringLiteral("重新载入聊天列表失败: ") + QString::fromUtf8(error.what()));
        }
    }
    emit groupsReset();
    emit changed();
    co_return;
}

void ChatListStore::startReload() { startFlow(reload(), QStringLiteral("重新载入聊天列表")); }

QCoro::Task<WriteResult> ChatListStore::save() {
    // Before loading, m_groups is empty, and writing it would wipe the list on disk. The caller
    // gets a default result.
    if (!m_loaded) co_return WriteResult{};
    // The groups are turned into JSON at this point, so edits made while the write is awaited need
    // a save of their own.
    auto write = saveJsonToPath(listPath(), chatListJson(m_groups));
    co_return co_await std::move(write);
}

void ChatListStore::startSave() { startFlow(finish(save()), QStringLiteral("保存聊天列表")); }

// Group names are unique by exact comparison, and a taken name returns false without changing
// anything. An empty name is not refused here.
bool ChatListStore::addGroup(const QString& name) {
    for (const ChatTileGroup& group : m_groups)
        if (group.groupName == name) return false;
    m_groups.push_back(ChatTileGroup{name, {}, false});
    emit groupInserted(static_cast<int>(m_groups.size()) - 1);
    emit changed();
    publishRefresh();
    startSave();
    return true;
}

void ChatListStore::renameGroup(int index, const QString& name) {
    if (!validGroup(index)) return;
    m_groups[static_cast<size_t>(index)].groupName = name;
    emit groupChanged(index);
    emit changed();
    startSave();
}

QCoro::Task<void> ChatListStore::deleteGroup(int index) {
    if (!validGroup(index)) co_return;
    // Runs from the last chat to the first, so an erase does not shift the positions still to
    // come: three chats go as 2, 1, 0. Each call leaves out its save, and one save at the end
    // covers them all.
    for (int entry = static_cast<int>(m_groups[static_cast<size_t>(index)].chatTiles.size()) - 1; entry >= 0; --entry) {
        auto removal = deleteChat(index, entry, false);
        co_await std::move(removal);
    }
    // Must precede the selection update, which compares with the new size. Of four groups with 3
    // selected, deleting 1 moves the selection to 2; deleting 3 leaves a size of 3, so the
    // selection becomes -1. With 1 selected, deleting 1 keeps 1, now the following group.
    m_groups.erase(m_groups.begin() + index);
    // The selection stays on its group when one above goes; the selected group's place passes
    // to the group after it, and to none when it was the last (never past the end, where new
    // AI chats would go nowhere).
    if (m_selectedGroup > index)
        setSelectedGroup(m_selectedGroup - 1);
    else if (m_selectedGroup == index && index >= static_cast<int>(m_groups.size()))
        setSelectedGroup(-1);
    emit groupRemoved(index);
    emit changed();
    auto write = save();
    co_await std::move(write);
}

// Removes the entry from the list and then its message files in both layouts. With saveAfter false
// the list on disk still names the chat until the caller saves.
QCoro::Task<void> ChatListStore::deleteChat(int group, int index, bool saveAfter) {
    const std::optional<QString> id = chatIdAt(group, index);
    if (!id) co_return;
    // Copied out before the erase, because the chatDeleted signal and the file paths need it once
    // the tile is gone.
    const QString uid = *id;
    auto& tiles = m_groups[static_cast<size_t>(group)].chatTiles;
    tiles.erase(tiles.begin() + index);
    emit tileRemoved(group, index);
    emit changed();
    emit chatDeleted(uid);
    removeIfExists(DataFiles::legacyMessages(uid));
    removeIfExists(OpenConversation::conversationPath(uid));
    if (saveAfter) {
        auto write = save();
        co_await std::move(write);
    }
}

QCoro::Task<void> ChatListStore::moveChat(int group, int index, int targetGroup) {
    if (!tileAt(group, index) || !validGroup(targetGroup)) co_return;
    auto& tiles = m_groups[static_cast<size_t>(group)].chatTiles;
    // The tile is out of the list when tileRemoved is sent and back in when tileInserted is sent,
    // so each signal matches the list's state. Moving within one group also works and puts the
    // chat last: chat 0 of three ends at position 2.
    ChatTile tile = std::move(tiles[static_cast<size_t>(index)]);
    tiles.erase(tiles.begin() + index);
    emit tileRemoved(group, index);
    auto& target = m_groups[static_cast<size_t>(targetGroup)].chatTiles;
    target.push_back(std::move(tile));
    emit tileInserted(targetGroup, static_cast<int>(target.size()) - 1);
    emit changed();
    auto write = save();
    co_await std::move(write);
}

void ChatListStore::editChat(int group, int index, const QString& title, const QString& unread) {
    // tileAt returns a pointer to const, but the tile belongs to m_groups, which this method may
    // change.
    ChatTile* tile = const_cast<ChatTile*>(tileAt(group, index));
    if (!tile) return;
    tile->tileTitle = title;
    // Text that is not an integer counts as 0 unread.
    tile->unreadNum = readIntegerText(unread).value_or(0);
    emit chatChanged(group, index);
    emit changed();
    startSave();
}

// Only changes memory; openChat, for one, saves the list right after calling it.
void ChatListStore::clearUnread(const QString& chatTileUID) {
    ChatTile* tile = findMutable(chatTileUID);
    if (!tile) return;
    tile->unreadNum = 0;
    emitChatChanged(tile);
    emit changed();
}

void ChatListStore::noteArrival(const QString& chatTileUID, const QString& item) {
    ChatTile* tile = findMutable(chatTileUID);
    if (!tile) return;
    // A negative number counts as 0 first, so -2 becomes 1 while 4 becomes 5.
    tile->unreadNum = std::max<qint64>(tile->unreadNum, 0) + 1;
    // An image leaves the previous subtitle in place. Text is put on one line with its whitespace
    // collapsed, and cut only beyond 20 characters: 20 stay whole, 25 become the first 20 and
    // "...".
    if (!imageref::isImageReference(item)) {
        const QString line = item.simplified();
        constexpr int shown = 20;
        tile->tileSubtitle = line.size() > shown ? line.left(shown) + QStringLiteral("...") : line;
    }
    emitChatChanged(tile);
    emit changed();
    startSave();
}

void ChatListStore::toggleGroup(int index) {
    if (!validGroup(index)) return;
    // Toggling the selected group clears the selection; toggling another moves it there.
    setSelectedGroup(m_selectedGroup == index ? -1 : index);
    ChatTileGroup& group = m_groups[static_cast<size_t>(index)];
    group.expanded = !group.expanded;
    emit groupChanged(index);
    emit changed();
}

// Gives null for a position outside the list. The pointer leads into a vector and is good only
// until groups or chats are added or removed, so it must not be kept across a co_await.
const ChatTile* ChatListStore::tileAt(int group, int index) const {
    if (!validGroup(group)) return nullptr;
    const auto& tiles = m_groups[static_cast<size_t>(group)].chatTiles;
    if (index < 0 || index >= static_cast<int>(tiles.size())) return nullptr;
    return &tiles[static_cast<size_t>(index)];
}

const ChatTile* ChatListStore::findChat(const QString& chatTileUID) const {
    // An empty identifier matches nothing, even if a tile in the list has none.
    if (chatTileUID.isEmpty()) return nullptr;
    for (const ChatTileGroup& group : m_groups)
        for (const ChatTile& tile : group.chatTiles)
            if (tile.chatTileUID == chatTileUID) return &tile;
    return nullptr;
}

ChatTile* ChatListStore::findMutable(const QString& chatTileUID) {
    // as_const makes the constness explicit before the cast removes it again; the tile itself is
    // part of this non-const store.
    return const_cast<ChatTile*>(std::as_const(*this).findChat(chatTileUID));
}

// Finds the position by address and not by identifier, so the pointer must come from m_groups
// itself. A copy of a tile would match nothing and no signal would be sent.
void ChatListStore::emitChatChanged(const ChatTile* tile) {
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const auto& tiles = m_groups[g].chatTiles;
        for (size_t i = 0; i < tiles.size(); ++i)
            if (&tiles[i] == tile) {
                emit chatChanged(static_cast<int>(g), static_cast<int>(i));
                return;
            }
    }
}

QStringList ChatListStore::participants(const ChatTile& tile) {
    QStringList list;
    auto it = tile.storageInfo.find("usualStudents");
    // Missing or malformed participants count as none.
    if (it == tile.storageInfo.end() || !it->is_array()) return list;
    for (const Json& element : *it) list.append(jsonText(element));
    return list;
}

// The identifier and list are taken by value, so the coroutine owns them while it is suspended and
// callers may pass temporaries. An unknown identifier changes nothing.
QCoro::Task<void> ChatListStore::setParticipants(QString chatTileUID, QStringList list, bool saveAfter) {
    ChatTile* tile = findMutable(chatTileUID);
    if (!tile) co_return;
    Json stored = Json::array();
    for (const QString& text : list) stored.push_back(text.toStdString());
    tile->storageInfo["usualStudents"] = std::move(stored);
    if (saveAfter) {
        auto write = save();
        co_await std::move(write);
    }
}

void ChatListStore::refreshParticipants(const OpenConversation& conversation) {
    const ChatTile* tile = findChat(conversation.chatTileUID());
    const QStringList stored = tile ? participants(*tile) : QStringList();
    const QStringList result =
        computeParticipants(conversation.messages(), conversation.senderId(), stored, m_catalogue);
    // The catalogue gets the result even when the chat has no tile or nothing changed; the tile is
    // written only when the list differs from the stored one.
    m_catalogue.mutableUsualStudents() = result;
    if (result != stored)
        startFlow(setParticipants(conversation.chatTileUID(), result, true), QStringLiteral("保存聊天成员"));
}

// Makes an identifier from the clock that neither a listed chat nor a conversation file uses. For
// 1700000000123456 microseconds the local time comes from 1700000000123 milliseconds and the rest
// is 456; if that is taken, the next try uses 457. The file check keeps a new chat from taking
// over a conversation file left on disk.
QString ChatListStore::newIdentifier() const {
    qint64 micros = m_clock();
    for (;;) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
        const QString identifier = formatChatIdentifier(local, static_cast<int>(micros % 1000));
        if (!findChat(identifier) && !QFileInfo::exists(OpenConversation::conversationPath(identifier)))
            return identifier;
        ++micros;
    }
}

// Adds the chat to the selected group, and does nothing when none is selected. The student is a
// reference, so everything needed from it is read before the first co_await.
QCoro::Task<void> ChatListStore::createAiChat(const EStudent& student) {
    if (!validGroup(m_selectedGroup)) co_return;
    const QString identifier = newIdentifier();
    const auto name = student.givenName.find("nm");
    ChatTile tile;
    tile.senderId = student.id;
    tile.chatTileUID = identifier;
    // Without an "nm" name the chat name is empty and the title is just " (AI)".
    tile.chatTileName = name == student.givenName.end() ? QString() : jsonText(*name);
    tile.tileTitle = tile.chatTileName + QStringLiteral(" (AI)");
    tile.tileSubtitle = QStringLiteral("老师好");
    tile.unreadNum = 1;
    tile.storageInfo = Json{{"isAI", true}};
    auto& tiles = m_groups[static_cast<size_t>(m_selectedGroup)].chatTiles;
    tiles.push_back(std::move(tile));
    emit tileInserted(m_selectedGroup, static_cast<int>(tiles.size()) - 1);
    emit changed();
    publishRefresh();
    // The empty conversation is written before the list, so the save that first records this chat
    // comes after the attempt to create its file.
    auto created = saveJsonToPath(OpenConversation::conversationPath(identifier), QByteArrayLiteral("[]"));
    co_await std::move(created);
    auto write = save();
    co_await std::move(write);
}

// Empties the groups but keeps them. Saving the list and removing conversation files are left to
// the caller.
void ChatListStore::clearAllChats() {
    for (ChatTileGroup& group : m_groups) group.chatTiles.clear();
    emit groupsReset();
    emit changed();
}

// Makes a default group when there is none, announcing it before the tile so that listeners know
// the group the tile goes into. The list is not saved here.
void ChatListStore::appendToFirstGroup(ChatTile tile) {
    if (m_groups.empty()) {
        m_groups.push_back(ChatTileGroup{QStringLiteral("默认分组"), {}, false});
        emit groupInserted(0);
    }
    auto& tiles = m_groups.front().chatTiles;
    tiles.push_back(std::move(tile));
    emit tileInserted(0, static_cast<int>(tiles.size()) - 1);
    emit changed();
}

}  // namespace quillo
