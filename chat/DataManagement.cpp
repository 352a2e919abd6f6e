#include "chat/DataManagement.h"

#include "chat/ChatListStore.h"
#include "chat/ChatMessage.h"
#include "chat/OpenConversation.h"
#include "platform/AtomicFile.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "platform/PreferenceStore.h"
#include "store/DataOperationGate.h"
#include "store/DataPaths.h"
#include "store/DataTransfer.h"
#include "store/JsonStore.h"
#include "store/SettingsFile.h"
#include "students/CatalogueLoading.h"
#include "students/StudentCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

QStringList absolutePaths(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) out << QFileInfo(path).absoluteFilePath();
    return out;
}

QString diyFolder(const QString& root) {
    return joinPath(root, {QStringLiteral("PictureCache"), QStringLiteral("DIY")});
}

QString findImportSource(const QString& picked) {
    const QString nested = joinPath(picked, {QStringLiteral("Quillo")});
    if (QFileInfo(nested).isDir()) return nested;
    if (QFileInfo::exists(DataFiles::settingsFile(picked)) || QFileInfo::exists(DataFiles::chatList(picked)))
        return picked;
    return QString();
}

// Marks a folder as an export, so that a later export may write into it again.
constexpr auto kExportMark = ".quillo-export";

void writeExportMark(const QString& folder) {
    QFile mark(joinPath(folder, {QString::fromLatin1(kExportMark)}));
    if (mark.open(QIODevice::WriteOnly)) mark.write("Quillo-AI export\n");
}

// "Quillo" in the picked folder, unless a folder of that name is something else (an older
// edition keeps its live data in ~/Quillo): then the first free or earlier-export "Quillo (N)".
// Empty when none is found.
QString freeExportFolder(const QString& picked) {
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? QStringLiteral("Quillo") : QStringLiteral("Quillo (%1)").arg(n);
        const QString candidate = joinPath(picked, {name});
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) return candidate;
        if (info.isDir() && !info.isSymLink() &&
            QFileInfo::exists(joinPath(candidate, {QString::fromLatin1(kExportMark)})))
            return candidate;
    }
    return QString();
}

QString importResultText(const CopyCount& count, bool hasSettings, bool importSettings) {
    if (count.copied == 0) return QStringLiteral("导入失败：未能复制任何文件，请检查文件权限");
    if (count.failed > 0)
        return QStringLiteral("部分导入完成（%1 个文件成功，%2 个失败），重启后生效")
            .arg(count.copied)
            .arg(count.failed);
    if (hasSettings && importSettings)
        return QStringLiteral("导入完成（%1 个文件），设置及聊天记录重启后生效").arg(count.copied);
    if (hasSettings) return QStringLiteral("导入完成（%1 个文件），设置未被覆盖").arg(count.copied);
    return QStringLiteral("导入完成（%1 个文件，老版本数据格式）").arg(count.copied);
}

// The last item of the last message, cut for the entry's second line.
QString previewOf(const Json& messages) {
    const Json& last = messages.back();
    if (last.is_object())
        if (auto items = last.find("messageContentList"); items != last.end() && items->is_array() && !items->empty()) {
            const QString text = messageItemText(items->back());
            return text.size() > 20 ? text.left(20) + QStringLiteral("...") : text;
        }
    return QStringLiteral("（空）");
}

}  // namespace

DataManagement::DataManagement(ChatListStore& chats, StudentCatalogue& catalogue, OpenConversation& open,
                               PreferenceStore& preferences, QObject* parent)
    : QObject(parent), m_chats(chats), m_catalogue(catalogue), m_open(open), m_preferences(preferences) {
    m_recount.setSingleShot(true);
    m_recount.setInterval(0);
    connect(&m_recount, &QTimer::timeout, this, &DataManagement::refreshStatistics);
    connect(&m_chats, &ChatListStore::changed, this, [this] {
        if (m_openScreens > 0) m_recount.start();
    });
}

QCoro::Task<void> DataManagement::recount() {
    QStringList uids;
    for (const ChatTileGroup& group : m_chats.groups())
        for (const ChatTile& tile : group.chatTiles) uids.append(tile.chatTileUID);
    const quint64 number = ++m_countsStarted;
    // The number of chats is the list's, known at once; only the files take time.
    if (m_chatCount != uids.size()) {
        m_chatCount = static_cast<int>(uids.size());
        emit statisticsChanged();
    }
    auto counting = QtConcurrent::run([uids] { return messageStatistics(uids); });
    MessageStatistics stats = co_await counting;
    if (number != m_countsStarted) co_return;  // a newer count is on its way
    m_chatCount = stats.chats;
    m_messageCount = stats.messages;
    m_dataSizeText = sizeText(stats.bytes);
    m_chatMessages = std::move(stats.perChat);
    m_counted = true;
    emit statisticsChanged();
}

void DataManagement::refreshStatistics() { startFlow(recount(), QStringLiteral("统计数据")); }

int DataManagement::messageCountOf(const QString& chatTileUID) const { return m_chatMessages.value(chatTileUID, -1); }

void DataManagement::screenOpened() {
    ++m_openScreens;
    refreshStatistics();
}

void DataManagement::screenClosed() {
    if (m_openScreens > 0 && --m_openScreens == 0) m_recount.stop();
}

void DataManagement::startDeleteChat(int group, int index) {
    startFlow(deleteChat(group, index), QStringLiteral("删除聊天"));
}
void DataManagement::startExport() { startFlow(exportData(), QStringLiteral("数据导出")); }
void DataManagement::startImport() { startFlow(importData(), QStringLiteral("数据导入")); }
void DataManagement::startClearAllMessages() { startFlow(clearAllMessages(), QStringLiteral("清空所有消息")); }
void DataManagement::startResetSettings() { startFlow(resetSettings(), QStringLiteral("重置配置文件")); }

QCoro::Task<void> DataManagement::deleteChat(int group, int index) {
    const std::optional<QString> uid = m_chats.chatIdAt(group, index);
    if (!uid) co_return;
    if (!co_await interaction().confirm(QStringLiteral("删除聊天"),
                                        QStringLiteral("确定删除该聊天及其所有消息记录吗？")))
        co_return;
    // The list may have changed while the question was open.
    if (m_chats.chatIdAt(group, index) != uid) co_return;
    // A backup must not pack a data root half-way through losing these files.
    DataOperationGate gate(DataOperation::Delete);
    if (!gate.acquired()) {
        interaction().toast(gate.refusalText());
        co_return;
    }
    auto removal = m_chats.deleteChat(group, index, true);
    co_await std::move(removal);
    removeUnlessHeld(DataFiles::messagePicturesOf(*uid));
    interaction().toast(QStringLiteral("已删除"));
    auto counting = recount();
    co_await std::move(counting);
}

QCoro::Task<void> DataManagement::exportData() {
    const std::optional<QString> picked = co_await interaction().pickFolder(QStringLiteral("选择导出目录"));
    if (!picked) co_return;
    const QString target = freeExportFolder(*picked);
    // Copying the data root into itself would copy its own output over and over.
    if (target.isEmpty()) {
        interaction().toast(QStringLiteral("导出失败：所选目录中没有可用的 Quillo 文件夹名"));
        co_return;
    }
    if (isInsideDataRoot(target)) {
        interaction().toast(QStringLiteral("导出目录不能位于数据目录内"));
        co_return;
    }
    BusyGuard busy;
    interaction().toast(QStringLiteral("开始导出数据..."));
    const QString root = DataRoot::path();
    if (!QFileInfo(root).isDir()) {
        interaction().toast(QStringLiteral("源目录不存在！"));
        co_return;
    }
    // Settings files on disk (an older edition's, an import's) may hold keys: the export carries
    // the preferences as exported below, without secrets, and nothing else.
    // Nor does it carry the search index, which each device builds from its own files.
    const QStringList settingsOnDisk =
        QStringList{joinPath(root, {QStringLiteral("Settings.json")}), DataFiles::settingsFile(root)} +
        absolutePaths(DataFiles::searchIndexFiles(root));
    auto copy = QtConcurrent::run([root, target, settingsOnDisk] {
        copyFolder(root, target, settingsOnDisk);
        writeExportMark(target);
        const QString localPrefix = diyFolder(root);
        rewriteCustomAvatars(DataFiles::customStudents(target),
                             [&localPrefix](const QString& avatar) { return avatar.startsWith(localPrefix); });
    });
    co_await copy;
    SettingsFile settings(m_preferences);
    auto exporting = settings.exportToFolder(target);
    co_await std::move(exporting);
    busy.release();
    interaction().toast(QStringLiteral("导出完成"));
}

QCoro::Task<void> DataManagement::importData() {
    // A backup packing the data root or a restore rewriting it must not meet an import half-way.
    DataOperationGate gate(DataOperation::Import);
    if (!gate.acquired()) {
        interaction().toast(DataOperationGate::busyText());
        co_return;
    }
    const std::optional<QString> picked =
        co_await interaction().pickFolder(QStringLiteral("选择Quillo文件夹（或所在目录）"));
    if (!picked) co_return;
    const QString source = findImportSource(*picked);
    if (source.isEmpty()) {
        interaction().toast(QStringLiteral("所选目录下未找到Quillo数据，请重新选择"));
        co_return;
    }
    // Copying the data root onto itself would replace each file while reading it; copying a
    // folder that holds the data root would copy the data root into itself without end.
    if (overlapsDataRoot(source)) {
        interaction().toast(QStringLiteral("导入目录不能是数据目录，也不能位于其中或包含它"));
        co_return;
    }
    const QString incomingSettings = DataFiles::settingsFile(source);
    const bool hasSettings = QFileInfo::exists(incomingSettings);
    if (!co_await interaction().confirm(QStringLiteral("警告"),
                                        QStringLiteral("导入数据会覆盖现有所有消息数据，是否继续？")))
        co_return;
    bool importSettings = false;
    if (hasSettings)
        importSettings = co_await interaction().confirm(
            QStringLiteral("导入设置"),
            QStringLiteral(
                "检测到此数据包包含设置信息，是否一并导入？\n\n选择「否」则仅导入消息/学生数据，保留当前设置。"));
    interaction().toast(QStringLiteral("开始导入数据..."));
    BusyGuard busy;
    // Saves started before the import (a chat list or conversation save in flight) must land
    // before the copy, not on top of the imported files.
    auto settled = drainFileWrites();
    co_await std::move(settled);

    const QString root = DataRoot::path();
    QStringList portableAvatars;
    for (const EStudent& student : m_catalogue.customStudents())
        if (student.avatar.startsWith(QLatin1String(portableAvatarPrefix)))
            portableAvatars.append(student.avatar.mid(static_cast<qsizetype>(qstrlen(portableAvatarPrefix))));
    auto copy = QtConcurrent::run([root, source, portableAvatars, incomingSettings] {
        // The incoming settings are applied to the preference store below and never stored in
        // the data root: an older edition's file can hold the sign-in token and API keys, which
        // would then ride along in every later cloud backup.
        // Another device's search index would replace the one open here, and is never trusted.
        const CopyCount count = copyFolderCounted(
            source, root,
            QStringList{QFileInfo(incomingSettings).absoluteFilePath(),
                        QFileInfo(joinPath(source, {QString::fromLatin1(kExportMark)})).absoluteFilePath()} +
                absolutePaths(DataFiles::searchIndexFiles(source)));
        // One left by an earlier import carries the same risk.
        QFile::remove(DataFiles::settingsFile(root));
        rewriteCustomAvatars(DataFiles::customStudents(root), [](const QString& avatar) {
            return avatar.contains(QLatin1String("PictureCache/DIY/")) ||
                   avatar.contains(QLatin1String("PictureCache\\DIY\\"));
        });
        QDir().mkpath(diyFolder(root));
        for (const QString& name : portableAvatars) {
            if (name != lastPathComponent(name) || name == QLatin1String("..")) continue;  // a file name only
            const QString mine = joinPath(diyFolder(root), {name});
            const QFileInfo theirs(joinPath(diyFolder(source), {name}));
            if (!QFileInfo::exists(mine) && theirs.isFile() && !theirs.isSymLink())
                QFile::copy(theirs.filePath(), mine);
        }
        if (QFileInfo(DataFiles::messagePictures(source)).isDir())
            copyFolder(DataFiles::messagePictures(source), DataFiles::messagePictures(root));
        return count;
    });
    CopyCount count = co_await copy;
    // The settings file is taken in too, by applying it rather than by copying; the user's
    // count includes it as before.
    if (hasSettings) ++count.copied;
    if (importSettings) {
        SettingsFile settings(m_preferences);
        auto importing = settings.importFromFolder(source);
        co_await std::move(importing);
    }
    auto reloading = m_chats.reload();
    co_await std::move(reloading);
    auto rebuilding = rebuildFromMessageFiles();
    co_await std::move(rebuilding);
    auto reloadingData = reloadImportedData();
    co_await std::move(reloadingData);
    emit dataImported();
    busy.release();
    auto counting = recount();
    co_await std::move(counting);
    co_await interaction().confirm(QStringLiteral("完成"), importResultText(count, hasSettings, importSettings));
}

QCoro::Task<void> DataManagement::reloadImportedData() {
    StudentCatalogue& catalogue = m_catalogue;
    StudentCatalogue* const c = &catalogue;
    // The loaders add to what is in memory; what the import replaced must not stay behind.
    catalogue.mutableCustom().clear();
    auto custom = runWrappedLoader({QStringLiteral("自定义学生"), [c] { return loadCustomStudents(*c); }});
    co_await std::move(custom);
    emit catalogue.customStudentsChanged();
    auto nicknames = runWrappedLoader({QStringLiteral("学生备注"), [c] { return loadNicknames(*c); }});
    co_await std::move(nicknames);
    emit catalogue.nicknamesChanged();
    catalogue.mutableUsualStudents().clear();
    auto usual = runWrappedLoader({QStringLiteral("常用学生"), [c] { return loadUsualStudents(*c); }});
    co_await std::move(usual);

    // The open chat shows its imported conversation; what it held unsaved, and what replies still
    // being written would add, belonged to the data the user chose to overwrite.
    OpenConversation& open = m_open;
    const QString openChat = open.chatTileUID();
    open.reset();
    if (openChat.isEmpty()) co_return;
    if (const ChatTile* tile = m_chats.findChat(openChat)) {
        open.open(*tile);
    } else {
        emit open.opened();
        emit open.messagesChanged();
    }
}

QCoro::Task<void> DataManagement::rebuildFromMessageFiles() {
    if (m_chats.chatCount() > 0) co_return;
    const QDir folder(DataFiles::legacyMessagesFolder());
    if (!folder.exists()) co_return;
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) co_return;
    const StudentCatalogue& catalogue = m_catalogue;
    for (const QFileInfo& file : files) {
        Json messages;
        try {
            messages = readJson(file.filePath());
        } catch (const std::exception&) {
            continue;
        }
        if (!messages.is_array() || messages.empty()) continue;
        qint64 sender = 100;
        if (const Json& first = messages.front(); first.is_object())
            if (auto id = first.find("senderId"); id != first.end() && id->is_number_integer())
                sender = id->get<qint64>();
        ChatTile tile;
        tile.senderId = sender;
        tile.chatTileUID = file.completeBaseName();
        tile.chatTileName = catalogue.displayName(sender, 0);
        tile.tileTitle = tile.chatTileName;
        tile.tileSubtitle = previewOf(messages);
        tile.unreadNum = 1;
        m_chats.appendToFirstGroup(std::move(tile));
    }
    auto write = m_chats.save();
    co_await std::move(write);
}

QCoro::Task<void> DataManagement::clearAllMessages() {
    if (!co_await interaction().confirm(QStringLiteral("清空所有消息"),
                                        QStringLiteral("确定清空所有聊天记录？此操作不可恢复！")))
        co_return;
    if (!co_await interaction().confirm(QStringLiteral("再次确认"),
                                        QStringLiteral("真的要清空所有消息吗？所有聊天和图片都会被删除！")))
        co_return;
    // A backup must not pack a data root half-way through losing these files.
    DataOperationGate gate(DataOperation::Delete);
    if (!gate.acquired()) {
        interaction().toast(gate.refusalText());
        co_return;
    }
    BusyGuard busy;
    for (const QFileInfo& file : QDir(DataFiles::legacyMessagesFolder()).entryInfoList(QDir::Files | QDir::Hidden))
        removeUnlessHeld(file.filePath());
    for (const QFileInfo& sub : QDir(DataFiles::messagePictures()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        removeUnlessHeld(sub.filePath());
    // The emptied chats lose their AI conversations too, as the confirmation promises.
    OpenConversation& open = m_open;
    for (const ChatTileGroup& group : m_chats.groups())
        for (const ChatTile& tile : group.chatTiles) {
            removeUnlessHeld(OpenConversation::conversationPath(tile.chatTileUID));
            removeUnlessHeld(DataFiles::conversationConfig(tile.chatTileUID));
            // A later save (the open chat, a reply still being written) would bring its file back.
            open.forget(tile.chatTileUID);
        }
    m_chats.clearAllChats();
    auto write = m_chats.save();
    co_await std::move(write);
    busy.release();
    auto counting = recount();
    co_await std::move(counting);
    interaction().toast(QStringLiteral("已清空所有消息"));
}

void DataManagement::dropStatistics() {
    ++m_countsStarted;
    m_openScreens = 0;
    m_recount.stop();
    m_chatCount = m_messageCount = 0;
    m_dataSizeText = QStringLiteral("0 B");
    m_chatMessages.clear();
    m_counted = false;
}

QCoro::Task<void> DataManagement::resetSettings() {
    if (!co_await interaction().confirm(QStringLiteral("重置配置文件"),
                                        QStringLiteral("确定重置所有设置？此操作不可恢复！")))
        co_return;
    const bool ok = co_await m_preferences.clear();
    interaction().toast(QStringLiteral("配置") + (ok ? QStringLiteral("已重置") : QStringLiteral("重置失败")) +
                        QStringLiteral(", 重启后生效"));
}

}  // namespace quillo
