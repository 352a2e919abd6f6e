/*
 * Keeps each student's remembered entries in memory with a JSON file behind them, and turns them
 * into prompt text. A notebook reads its file once, on construction; after that remember, forget
 * and setPinned check their input, change the vector and emit changed, while nothing reaches the
 * disk until save is called. StudentNotebooks hands out one shared object per student, so its
 * callers work on the same entries. notebookPrompt picks entries by priority within a character
 * budget.
 */
#include "ai/StudentNotebook.h"

#include "platform/DebugLog.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace quillo {

namespace {

using Json = nlohmann::ordered_json;

// Counts code points, so an emoji outside the basic plane is one character where QString::size
// gives two.
qsizetype characters(const QString& text) { return text.toUcs4().size(); }

// A missing key and a value of another type both give an empty string. readEntries refuses that
// for the id and the text, but takes it for the chat, where it means written by hand.
QString textOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// readEntries looks up these same keys; renaming one on one side only would lose that field on the
// next load.
Json toJson(const MemoryEntry& entry) {
    return {{"id", entry.id.toStdString()},
            {"text", entry.text.toStdString()},
            {"chatTileUID", entry.chatTileUID.toStdString()},
            {"time", entry.time},
            {"pinned", entry.pinned}};
}

// Entries that do not hold an id and a text are left out; so are those beyond the bounds.
std::vector<MemoryEntry> readEntries(const Json& value) {
    std::vector<MemoryEntry> out;
    if (!value.is_array()) return out;
    QSet<QString> ids;
    for (const Json& item : value) {
        if (!item.is_object()) continue;
        MemoryEntry entry{textOf(item, "id"), textOf(item, "text"), textOf(item, "chatTileUID"), 0, false};
        if (entry.id.isEmpty() || entry.text.isEmpty() || ids.contains(entry.id)) continue;
        if (const auto time = item.find("time"); time != item.end() && time->is_number_integer())
            entry.time = time->get<qint64>();
        if (const auto pinned = item.find("pinned"); pinned != item.end() && pinned->is_boolean())
            entry.pinned = pinned->get<bool>();
        if (characters(entry.text) > StudentNotebook::maxCharacters) continue;
        // Noted only once the entry is accepted, so an overlong entry does not block a later one
        // with the same id. Among acceptable duplicates the first wins.
        ids.insert(entry.id);
        out.push_back(std::move(entry));
        if (static_cast<int>(out.size()) == StudentNotebook::maxEntries) break;
    }
    return out;
}

}  // namespace

StudentNotebook::StudentNotebook(qint64 studentId, QString path, QObject* parent)
    : QObject(parent), m_studentId(studentId), m_path(std::move(path)) {
    if (!QFileInfo::exists(m_path)) return;
    try {
        // Assigned only when reading and parsing both succeeded; after an exception the notebook
        // stays empty and is marked unreadable.
        m_entries = readEntries(readJson(m_path));
        noteReadableFile(m_path);
    } catch (const std::exception& error) {
        m_unreadable = true;
        noteUnreadableFile(m_path);
        debugLog(QStringLiteral("学生记忆读取失败: ") + m_path + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
    }
}

// The pointer goes into the vector and holds only until entries are next added or removed.
const MemoryEntry* StudentNotebook::entry(const QString& id) const {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

MemoryEntry* StudentNotebook::find(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

// One above the highest number held: m2 and m7 give m8. An id whose rest is not a number counts as
// 0. Numbers are unique among present entries only, so after m7 is forgotten the next is m3.
QString StudentNotebook::nextId() const {
    qint64 highest = 0;
    for (const MemoryEntry& e : m_entries)
        if (e.id.startsWith(u'm')) highest = std::max(highest, e.id.mid(1).toLongLong());
    return QStringLiteral("m%1").arg(highest + 1);
}

StudentNotebook::Change StudentNotebook::remember(const QString& text, const QString& chatTileUID,
                                                  const QString& replaceId) {
    const QString written = text.trimmed();
    if (written.isEmpty()) return {false, QStringLiteral("memory text is empty"), {}};
    if (characters(written) > maxCharacters)
        return {false, QStringLiteral("memory text is longer than %1 characters").arg(maxCharacters), {}};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A replacement is handled before the check for a full notebook, so a full one can still be
    // corrected. The entry keeps its id, its pin and its place in the vector.
    if (!replaceId.isEmpty()) {
        MemoryEntry* existing = find(replaceId);
        if (!existing) return {false, QStringLiteral("no memory with id ") + replaceId, {}};
        existing->text = written;
        existing->chatTileUID = chatTileUID;
        existing->time = now;
        emit changed();
        return {true, {}, replaceId};
    }
    if (static_cast<int>(m_entries.size()) >= maxEntries)
        return {
            false,
            QStringLiteral("the notebook is full (%1 memories): forget one or replace one by its id").arg(maxEntries),
            {}};
    MemoryEntry added{nextId(), written, chatTileUID, now, false};
    m_entries.push_back(added);
    emit changed();
    // Read from the local copy, because a slot run by changed may have altered the vector.
    return {true, {}, added.id};
}

StudentNotebook::Change StudentNotebook::forget(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    if (found == m_entries.end()) return {false, QStringLiteral("no memory with id ") + id, {}};
    m_entries.erase(found);
    emit changed();
    return {true, {}, id};
}

StudentNotebook::Change StudentNotebook::setPinned(const QString& id, bool pinned) {
    MemoryEntry* existing = find(id);
    if (!existing) return {false, QStringLiteral("no memory with id ") + id, {}};
    // Setting the value it already has succeeds without a signal.
    if (existing->pinned != pinned) {
        existing->pinned = pinned;
        emit changed();
    }
    return {true, {}, id};
}

QCoro::Task<WriteResult> StudentNotebook::save() {
    // The list is a snapshot taken before the first wait; a change made during the write needs a
    // save of its own.
    Json list = Json::array();
    for (const MemoryEntry& entry : m_entries) list.push_back(toJson(entry));
    auto writing = saveJsonToPath(m_path, std::move(list));
    co_return co_await std::move(writing);
}

QString StudentNotebooks::pathOf(qint64 studentId, const QString& root) {
    const QString base = root.isEmpty() ? DataRoot::path() : root;
    return joinPath(base, {QStringLiteral("Memory"), QString::number(studentId) + QStringLiteral(".json")});
}

std::shared_ptr<StudentNotebook> StudentNotebooks::of(qint64 studentId) {
    // The map's operator[] puts in a null pointer for a new student, which the next line fills
    // through the reference.
    std::shared_ptr<StudentNotebook>& open = m_open[studentId];
    if (!open) open = std::make_shared<StudentNotebook>(studentId, pathOf(studentId, m_root));
    return open;
}

QString notebookPrompt(const StudentNotebook& notebook, const QStringList& relevantIds, int budget) {
    const std::vector<MemoryEntry>& entries = notebook.entries();
    if (entries.empty()) return {};
    std::vector<const MemoryEntry*> order;
    QSet<QString> taken;
    const auto take = [&order, &taken](const MemoryEntry* entry) {
        // A null comes from a relevant id the notebook does not hold. The set keeps an entry that
        // is both pinned and relevant from appearing twice.
        if (!entry || taken.contains(entry->id)) return;
        taken.insert(entry->id);
        order.push_back(entry);
    };
    for (const MemoryEntry& entry : entries)
        if (entry.pinned) take(&entry);
    for (const QString& id : relevantIds) take(notebook.entry(id));
    // Recent means added last: an edited entry keeps its old place here whatever its time.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) take(&*it);

    QString out = QStringLiteral("【你记得的事】以下是你在与老师的所有聊天中记住的事，请自然地运用：");
    qsizetype used = characters(out);
    int shown = 0;
    for (const MemoryEntry* entry : order) {
        const QString line = QStringLiteral("\n- ") + entry->text;
        const qsizetype length = characters(line);
        // Skips this line but goes on, since a shorter one may still fit: with 90 of 100 used, a
        // line of 15 is passed over and a following one of 8 brings it to 98.
        if (used + length > budget) continue;
        out += line;
        used += length;
        ++shown;
    }
    // A heading with no entry below it is not sent.
    return shown > 0 ? out : QString();
}

}  // namespace quillo
