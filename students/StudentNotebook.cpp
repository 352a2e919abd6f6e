#include "students/StudentNotebook.h"

#include "platform/DebugLog.h"
#include "platform/Interaction.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "ui/Routes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

using Json = nlohmann::ordered_json;

qsizetype characters(const QString& text) { return text.toUcs4().size(); }

QString textOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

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
        ids.insert(entry.id);
        out.push_back(std::move(entry));
        if (static_cast<int>(out.size()) == StudentNotebook::maxEntries) break;
    }
    return out;
}

StudentNotebook::Change missing(const QString& id) {
    return {false, QStringLiteral("没有 id 为 %1 的记忆").arg(id), {}};
}

// Relevance units: letters and digits only, case folded. A run of characters written without
// spaces (Chinese, Japanese) gives each character and each overlapping pair; a run of Latin
// letters or digits is one word.
void addUnits(const QString& text, std::vector<quint32>& out) {
    const QList<uint> chars = text.toUcs4();
    const auto wordLike = [](uint c) { return c < 0x2E80; };  // below the CJK blocks
    qsizetype i = 0;
    const qsizetype n = chars.size();
    while (i < n) {
        if (!QChar::isLetterOrNumber(chars[i])) {
            ++i;
            continue;
        }
        const bool word = wordLike(chars[i]);
        qsizetype end = i;
        while (end < n && QChar::isLetterOrNumber(chars[end]) && wordLike(chars[end]) == word) ++end;
        if (word) {
            quint32 hash = 2166136261u;
            for (qsizetype k = i; k < end; ++k) hash = (hash ^ QChar::toCaseFolded(chars[k])) * 16777619u;
            out.push_back(hash);
        } else {
            // Single characters find a one-character question; pairs rank the entry that says
            // the same phrase above one that only shares its characters.
            for (qsizetype k = i; k < end; ++k) {
                out.push_back(chars[k] * 2654435761u);
                if (k + 1 < end) out.push_back((chars[k] * 2654435761u) ^ (chars[k + 1] * 40503u + 1));
            }
        }
        i = end;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

StudentNotebook::StudentNotebook(qint64 studentId, QString path, QObject* parent)
    : QObject(parent), m_studentId(studentId), m_path(std::move(path)) {
    reload();
}

void StudentNotebook::reload() {
    m_entries.clear();
    m_units.clear();
    m_unreadable = false;
    if (!QFileInfo::exists(m_path)) {
        emit changed();
        return;
    }
    try {
        m_entries = readEntries(readJson(m_path));
        noteReadableFile(m_path);
    } catch (const std::exception& error) {
        m_unreadable = true;
        noteUnreadableFile(m_path);
        debugLog(QStringLiteral("学生记忆读取失败: ") + m_path + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
    }
    emit changed();
}

const std::vector<quint32>& StudentNotebook::unitsOf(const MemoryEntry& entry) const {
    auto& [text, units] = m_units[entry.id];
    if (text != entry.text || (units.empty() && !entry.text.isEmpty())) {
        text = entry.text;
        units.clear();
        addUnits(entry.text, units);
    }
    return units;
}

QStringList StudentNotebook::relevantIds(const QString& text, int limit) const {
    std::vector<quint32> wanted;
    // The start of a long message says enough of what it is about.
    addUnits(text.left(1000), wanted);
    if (wanted.empty() || m_entries.empty() || limit <= 0) return {};
    std::vector<const std::vector<quint32>*> units;
    units.reserve(m_entries.size());
    for (const MemoryEntry& entry : m_entries) units.push_back(&unitsOf(entry));
    // Rarer units weigh more: a unit in every entry tells nothing about which one is meant.
    std::vector<double> weight(wanted.size(), 0.0);
    const double count = static_cast<double>(m_entries.size());
    for (size_t u = 0; u < wanted.size(); ++u) {
        int holders = 0;
        for (const auto* held : units) holders += std::binary_search(held->begin(), held->end(), wanted[u]);
        if (holders > 0) weight[u] = std::log(1.0 + count / holders);
    }
    std::vector<std::pair<double, size_t>> scored;
    for (size_t e = 0; e < units.size(); ++e) {
        double score = 0;
        for (size_t u = 0; u < wanted.size(); ++u)
            if (weight[u] > 0 && std::binary_search(units[e]->begin(), units[e]->end(), wanted[u])) score += weight[u];
        if (score > 0) scored.emplace_back(score, e);
    }
    std::stable_sort(scored.begin(), scored.end(), [this](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        // Entries are kept in the order written: a later one is the newer at the same time.
        const qint64 first = m_entries[a.second].time, second = m_entries[b.second].time;
        return first != second ? first > second : a.second > b.second;
    });
    QStringList out;
    for (const auto& [score, e] : scored) {
        out << m_entries[e].id;
        if (out.size() == limit) break;
    }
    return out;
}

const MemoryEntry* StudentNotebook::entry(const QString& id) const {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

MemoryEntry* StudentNotebook::find(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

QString StudentNotebook::nextId() const {
    qint64 highest = 0;
    for (const MemoryEntry& e : m_entries)
        if (e.id.startsWith(u'm')) highest = std::max(highest, e.id.mid(1).toLongLong());
    return QStringLiteral("m%1").arg(highest + 1);
}

StudentNotebook::Change StudentNotebook::checked(const QString& text) const {
    if (text.isEmpty()) return {false, QStringLiteral("记忆内容为空"), {}};
    if (characters(text) > maxCharacters)
        return {false, QStringLiteral("记忆内容超过 %1 个字，请写得更简短").arg(maxCharacters), {}};
    return {};
}

StudentNotebook::Change StudentNotebook::remember(const QString& text, const QString& chatTileUID,
                                                  const QString& replaceId) {
    const QString written = text.trimmed();
    if (Change refused = checked(written); !refused.ok) return refused;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!replaceId.isEmpty()) {
        MemoryEntry* existing = find(replaceId);
        if (!existing) return missing(replaceId);
        existing->text = written;
        existing->chatTileUID = chatTileUID;
        existing->time = now;
        emit changed();
        return {true, {}, replaceId};
    }
    if (static_cast<int>(m_entries.size()) >= maxEntries)
        return {false,
                QStringLiteral("记忆本已满（%1 条）：请先用 forget 忘掉一条，或用 replace_id 替换一条").arg(maxEntries),
                {}};
    MemoryEntry added{nextId(), written, chatTileUID, now, false};
    m_entries.push_back(added);
    emit changed();
    return {true, {}, added.id};
}

StudentNotebook::Change StudentNotebook::edit(const QString& id, const QString& text) {
    MemoryEntry* existing = find(id);
    if (!existing) return missing(id);
    return remember(text, existing->chatTileUID, id);
}

StudentNotebook::Change StudentNotebook::forget(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    if (found == m_entries.end()) return missing(id);
    m_units.erase(found->id);
    m_entries.erase(found);
    emit changed();
    return {true, {}, id};
}

StudentNotebook::Change StudentNotebook::setPinned(const QString& id, bool pinned) {
    MemoryEntry* existing = find(id);
    if (!existing) return missing(id);
    if (existing->pinned != pinned) {
        existing->pinned = pinned;
        emit changed();
    }
    return {true, {}, id};
}

QCoro::Task<WriteResult> StudentNotebook::save() {
    Json list = Json::array();
    for (const MemoryEntry& entry : m_entries) list.push_back(toJson(entry));
    auto writing = saveJsonToPath(m_path, std::move(list));
    co_return co_await std::move(writing);
}

QString StudentNotebooks::pathOf(qint64 studentId, const QString& root) {
    const QString base = root.isEmpty() ? DataRoot::path() : root;
    return joinPath(base, {QStringLiteral("Memory"), QString::number(studentId) + QStringLiteral(".json")});
}

void StudentNotebooks::openNotebook(qint64 studentId) {
    interaction().navigate(QString::fromLatin1(routes::studentMemory), {{QStringLiteral("studentId"), studentId}});
}

void StudentNotebooks::reloadAll() {
    for (auto& [id, notebook] : m_open) notebook->reload();
}

std::shared_ptr<StudentNotebook> StudentNotebooks::of(qint64 studentId) {
    std::shared_ptr<StudentNotebook>& open = m_open[studentId];
    // The running data root can be another one than when the notebook was opened (tests set one
    // per case); a notebook of another root is not this one's.
    const QString path = pathOf(studentId, m_root);
    if (!open || open->path() != path) open = std::make_shared<StudentNotebook>(studentId, path);
    return open;
}

QString notebookPrompt(const StudentNotebook& notebook, const QStringList& relevantIds, int budget) {
    const std::vector<MemoryEntry>& entries = notebook.entries();
    if (entries.empty()) return {};
    std::vector<const MemoryEntry*> order;
    QSet<QString> taken;
    const auto take = [&order, &taken](const MemoryEntry* entry) {
        if (!entry || taken.contains(entry->id)) return;
        taken.insert(entry->id);
        order.push_back(entry);
    };
    for (const MemoryEntry& entry : entries)
        if (entry.pinned) take(&entry);
    for (const QString& id : relevantIds) take(notebook.entry(id));
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) take(&*it);

    QString out = QStringLiteral("【你记得的事】以下是你在与老师的所有聊天中记住的事，请自然地运用：");
    qsizetype used = characters(out);
    int shown = 0;
    for (const MemoryEntry* entry : order) {
        const QString line = QStringLiteral("\n- [") + entry->id + QStringLiteral("] ") + entry->text;
        const qsizetype length = characters(line);
        if (used + length > budget) continue;
        out += line;
        used += length;
        ++shown;
    }
    return shown > 0 ? out : QString();
}

}  // namespace quillo
