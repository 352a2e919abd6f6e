#pragma once

#include "platform/QmlSingletons.h"

#include "chat/ChatTile.h"
#include "platform/AtomicFile.h"
#include "students/CatalogueLoading.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quillo {

struct EStudent;
class OpenConversation;
class StudentCatalogue;

// The in-memory chat list: named groups of chat entries, the expanded (selected) group, and
// the loaded flag that keeps a failed or unfinished load from being saved over the file. The
// user's flows around it (questions, Toasts, opening a chat) live in ChatListFlows.
class ChatListStore : public QObject, public ProvidedSingleton<ChatListStore> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(int selectedGroup READ selectedGroup WRITE setSelectedGroup NOTIFY selectedGroupChanged)
    Q_PROPERTY(int chatCount READ chatCount NOTIFY changed)
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    ChatListStore(StudentCatalogue& catalogue, QObject* parent);

    static QString listPath();
    // The start-up loader "本地聊天记录" running Load on the shared store.
    NamedLoader loader();

    const std::vector<ChatTileGroup>& groups() const { return m_groups; }
    bool isLoaded() const { return m_loaded; }
    int selectedGroup() const { return m_selectedGroup; }
    void setSelectedGroup(int index);
    int chatCount() const;
    bool hasChatWith(qint64 studentId) const;
    // For the group chooser; the page itself draws ChatListModel.
    Q_INVOKABLE QStringList groupNames() const;

    // Reads the file once at start. A missing file is created empty; an unreadable one is moved to
    // a free damaged-copy name ("<name>.corrupt", ".corrupt.1", ...) and its error returned (groups
    // read before the failure stay). When no copy can be made, saves of the list are refused for
    // the run. Always ends loaded.
    QCoro::Task<LoaderResult> load();
    // Reads the file again after an import. An unreadable file stays where it is until the first
    // save, which keeps it under a damaged-copy name before writing (or is refused).
    QCoro::Task<void> reload();
    // The same without waiting, for signal connections (a restore of a backup).
    Q_INVOKABLE void startReload();
    // Writes every group when loaded; callers need not wait.
    QCoro::Task<WriteResult> save();

    // Appends an empty, collapsed group; false (nothing changes) when a group has exactly this name.
    bool addGroup(const QString& name);
    Q_INVOKABLE void renameGroup(int index, const QString& name);
    // The chats' conversation files go, their picture folders stay.
    QCoro::Task<void> deleteGroup(int index);
    // Removes the entry and its conversation files in Messages and AIChat.
    QCoro::Task<void> deleteChat(int group, int index, bool saveAfter);
    QCoro::Task<void> moveChat(int group, int index, int targetGroup);
    // Title as entered; unread read as an integer, 0 when it does not read.
    Q_INVOKABLE void editChat(int group, int index, const QString& title, const QString& unread);
    // The expansion rule of the group panels.
    Q_INVOKABLE void toggleGroup(int index);

    // The entry at this position; nullptr when either index is out of range.
    const ChatTile* tileAt(int group, int index) const;
    // Its identifier, nothing when out of range (flows that ask first check it again afterwards).
    std::optional<QString> chatIdAt(int group, int index) const {
        const ChatTile* tile = tileAt(group, index);
        return tile ? std::optional<QString>(tile->chatTileUID) : std::nullopt;
    }
    // The first entry with this identifier; nullptr for "" or when absent.
    const ChatTile* findChat(const QString& chatTileUID) const;
    static QStringList participants(const ChatTile& tile);
    QCoro::Task<void> setParticipants(QString chatTileUID, QStringList list, bool saveAfter = true);
    // For the open conversation: recomputes its participants, makes them the catalogue's usual
    // students and stores them in the entry when they changed.
    void refreshParticipants(const OpenConversation& conversation);
    // The entry's badge goes (the caller saves).
    void clearUnread(const QString& chatTileUID);
    // A message arrived in a chat that is not on screen: the badge counts it and, unless it is a
    // picture, its first words become the entry's second line. Saved.
    void noteArrival(const QString& chatTileUID, const QString& item);

    // A free chat identifier: the time of day now, advanced a microsecond at a time past an
    // identifier that an entry or an AIChat file already uses.
    QString newIdentifier() const;
    // Appends an AI chat with this student to the selected group (nothing when none is selected).
    QCoro::Task<void> createAiChat(const EStudent& student);

    // --- for data management
    // Every group keeps its name and loses its entries.
    void clearAllChats();
    // Appends to the first group, creating "默认分组" when there is none.
    void appendToFirstGroup(ChatTile tile);

    // The application-wide broadcast on which the chat list page rebuilds.
    Q_INVOKABLE void publishRefresh() { emit refreshRequested(); }

    // Tests pin the clock of newIdentifier (microseconds since the epoch).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
signals:
    void loadedChanged();
    void selectedGroupChanged();
    // Any change of groups or entries.
    void changed();
    void refreshRequested();
    // What exactly changed, for item models; each is emitted after the change and before changed().
    // A group appended or inserted at this index.
    void groupInserted(int group);
    void groupRemoved(int group);
    // A chat was deleted (with its files): whatever holds it open lets it go.
    void chatDeleted(const QString& chatTileUID);
    // The group's name or expanded flag.
    void groupChanged(int group);
    void tileInserted(int group, int index);
    void tileRemoved(int group, int index);
    // A field of the entry at this position (title, unread number).
    void chatChanged(int group, int index);
    // Everything may differ (load, reload, clearing all chats).
    void groupsReset();

private:
    void setLoaded();
    void readInto(const QString& path);  // throws on any failure
    void startSave();
    bool validGroup(int index) const { return index >= 0 && index < static_cast<int>(m_groups.size()); }
    ChatTile* findMutable(const QString& chatTileUID);
    void emitChatChanged(const ChatTile* tile);

    StudentCatalogue& m_catalogue;
    std::vector<ChatTileGroup> m_groups;
    int m_selectedGroup = -1;
    bool m_loaded = false;
    std::function<qint64()> m_clock;
};

}  // namespace quillo
