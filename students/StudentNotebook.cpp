/*
 * Keeps a short list of remembered texts for each student, stored as one JSON file per student,
 * and chooses which of them go into a chat prompt. StudentNotebooks hands out one shared
 * StudentNotebook per student, and its constructor loads the file. The changing methods touch only
 * the list in memory and emit changed; the file follows when save is called. For a prompt,
 * relevantIds scores the entries against a message by hashed words and characters, and
 * notebookPrompt then takes pinned, relevant and newest entries, in that order, within a character
 * budget.
 */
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
#include <stdexcept>

namespace quillo {

namespace {

using Json = nlohmann::ordered_json;

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once
// towards the limits.
qsizetype characters(const QString& text) { return text.toUcs4().size(); }

QString textOf(const Json& object, const char* key) {
    // An absent key and a value that is not a string both give an empty text, so readEntries needs
    // one emptiness test for either case.
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// The keys must match the ones readEntries looks up, or a saved field is lost at the next load.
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
    // The first entry with an id wins; lookups by id rely on ids being unique.
    QSet<QString> ids;
    for (const Json& item : value) {
        if (!item.is_object()) continue;
        MemoryEntry entry{textOf(item, "id"), textOf(item, "text"), textOf(item, "chatTileUID"), 0, false};
        if (entry.id.isEmpty() || entry.text.isEmpty() || ids.contains(entry.id)) continue;
        // A time that is absent or not an integer stays 0, which makes the entry the oldest when
        // relevantIds breaks ties.
        if (const auto time = item.find("time"); time != item.end() && time->is_number_integer())
            entry.time = time->get<qint64>();
        if (const auto pinned = item.find("pinned"); pinned != item.end() && pinned->is_boolean())
            entry.pinned = pinned->get<bool>();
        // Tested before the id is noted, so an overlong entry does not block a later one with the
        // same id.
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
    const auto wordLike = [](char32_t c) { return c < 0x2E80; };  // below the CJK blocks
    // Units are compared as hashes only, never as text, so the message and the entries must both
    // go through this function.
    const auto unit = [](char32_t c) { return quint32(c) * 2654435761u; };
    // The two characters are mixed differently so that their order counts: a pair and its reverse
    // are different units.
    const auto pair = [](char32_t a, char32_t b) { return (quint32(a) * 2654435761u) ^ (quint32(b) * 40503u + 1); };
    out.reserve(out.size() + 2 * size_t(text.size()));
    quint32 word = 0;
    bool inWord = false;
    char32_t previous = 0;  // the last character of a run without spaces, 0 outside one
    const QChar* const end = text.constData() + text.size();
    // Runs one step past the last character with c still 0, which acts as a separator and flushes
    // a word that ends the text. "Hi老师" gives four units: the word "hi", 老, 师 and the pair 老师.
    for (const QChar* at = text.constData(); at <= end;) {
        char32_t c = 0;
        if (at < end) {
            c = at->unicode();
            if (at->isHighSurrogate() && at + 1 < end && (at + 1)->isLowSurrogate()) {
                c = QChar::surrogateToUcs4(*at, *(at + 1));
                ++at;
            }
        }
        ++at;
        const bool letter = c != 0 && QChar::isLetterOrNumber(c);
        if (letter && wordLike(c)) {
            word = (inWord ? word : 2166136261u) ^ QChar::toCaseFolded(c);
            word *= 16777619u;
            inWord = true;
            // A Latin word or digit breaks the run, so the characters on either side of it do not
            // form a pair.
            previous = 0;
            continue;
        }
        if (inWord) out.push_back(word);
        inWord = false;
        if (!letter) {
            previous = 0;
            continue;
        }
        // Single characters find a one-character question; pairs rank the entry that says the
        // same phrase above one that only shares its characters.
        out.push_back(unit(c));
        if (previous) out.push_back(pair(previous, c));
        previous = c;
    }
}

// The distinct units of a text, each with its place: an open-addressed table the entries' units
// are looked up in, one probe each on average.
class UnitTable {
public:
    // Takes the units by value because it sorts them and drops duplicates; a unit's place is its
    // index in that sorted list.
    explicit UnitTable(std::vector<quint32> units) {
        std::sort(units.begin(), units.end());
        units.erase(std::unique(units.begin(), units.end()), units.end());
        m_count = units.size();
        // The capacity is a power of two so that the mask can replace a modulo, and at least twice
        // the count: 9 units get 32 slots. The slots left empty are what ends a search in find.
        size_t capacity = 16;
        while (capacity < 2 * m_count) capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, {0, -1});
        for (size_t i = 0; i < units.size(); ++i) {
            size_t at = units[i] & m_mask;
            while (m_slots[at].second >= 0) at = (at + 1) & m_mask;
            m_slots[at] = {units[i], static_cast<int>(i)};
        }
    }
    size_t size() const { return m_count; }
    // The unit's place, -1 when the text does not have it.
    int find(quint32 unit) const {
        // Follows the same probe order as the constructor. An empty slot holds -1, so returning
        // its place reports the unit as absent.
        for (size_t at = unit & m_mask;; at = (at + 1) & m_mask) {
            const auto& [held, place] = m_slots[at];
            if (place < 0 || held == unit) return place;
        }
    }

private:
    std::vector<std::pair<quint32, int>> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

}  // namespace

StudentNotebook::StudentNotebook(qint64 studentId, QString path, QObject* parent)
    : QObject(parent), m_studentId(studentId), m_path(std::move(path)) {
    // Loads at once; the changed signal sent from here comes before a caller can connect to it.
    reload();
}

void StudentNotebook::reload() {
    m_entries.clear();
    m_units.clear();
    m_unreadable = false;
    // No file simply means an empty notebook; it is not marked unreadable.
    if (!QFileInfo::exists(m_path)) {
        emit changed();
        return;
    }
    try {
        // A full notebook is well under a megabyte; a file far larger (an imported folder's) is
        // not one, and is not read into memory whole.
        if (QFileInfo(m_path).size() > maxFileBytes)
            throw std::runtime_error("larger than a notebook can be: " + m_path.toStdString());
        m_entries = readEntries(readJson(m_path));
        noteReadableFile(m_path);
    } catch (const std::exception& error) {
        // The entries were cleared above, so a notebook that fails to load is empty, and this flag
        // tells it apart from one that has nothing in it.
        m_unreadable = true;
        noteUnreadableFile(m_path);
        debugLog(QStringLiteral("学生记忆读取失败: ") + m_path + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
    }
    emit changed();
}

// Returns the entry's units, computed on first use and kept by id. The text they were made from is
// kept beside them, so an edited entry is noticed here and its units are rebuilt without the
// editing code having to clear anything. Repeated units stay in the list.
const std::vector<quint32>& StudentNotebook::unitsOf(const MemoryEntry& entry) const {
    auto& [text, units] = m_units[entry.id];
    if (text != entry.text || (units.empty() && !entry.text.isEmpty())) {
        text = entry.text;
        units.clear();
        addUnits(entry.text, units);
    }
    return units;
}

// Ids of the entries that share at least one unit with the text, best match first, at most limit
// of them. It first collects which wanted units each entry holds, since the weight of a unit
// depends on how many entries hold it.
QStringList StudentNotebook::relevantIds(const QString& text, int limit) const {
    if (m_entries.empty() || limit <= 0) return {};
    std::vector<quint32> units;
    // The start of a long message says enough of what it is about.
    addUnits(text.left(1000), units);
    const UnitTable wanted(std::move(units));
    if (wanted.size() == 0) return {};
    // Which of the wanted units each entry holds, each counted once.
    std::vector<std::vector<int>> held(m_entries.size());
    std::vector<int> holders(wanted.size(), 0);
    // Holds the last entry that counted each unit, so a word repeated within one entry counts
    // once. The start value is no valid index; 0 would make the first entry look already counted.
    std::vector<size_t> seenBy(wanted.size(), size_t(-1));
    for (size_t e = 0; e < m_entries.size(); ++e) {
        for (const quint32 unit : unitsOf(m_entries[e])) {
            const int place = wanted.find(unit);
            if (place < 0 || seenBy[size_t(place)] == e) continue;
            seenBy[size_t(place)] = e;
            held[e].push_back(place);
            ++holders[size_t(place)];
        }
    }
    // Rarer units weigh more: a unit in every entry tells nothing about which one is meant.
    const double count = static_cast<double>(m_entries.size());
    std::vector<std::pair<double, size_t>> scored;
    for (size_t e = 0; e < m_entries.size(); ++e) {
        double score = 0;
        // With 4 entries, a unit held by one of them adds log(5), about 1.61, and a unit held by
        // all four adds log(2), about 0.69. Common units therefore still count, but less.
        for (const int place : held[e]) score += std::log(1.0 + count / holders[size_t(place)]);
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

// The pointer goes into the vector, so it must not be used after an entry is added or erased.
MemoryEntry* StudentNotebook::find(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

// One above the highest number in use, so gaps are not filled: m1 and m7 give m8. An id whose rest
// is not a number counts as 0, and an empty notebook starts at m1.
QString StudentNotebook::nextId() const {
    qint64 highest = 0;
    for (const MemoryEntry& e : m_entries)
        if (e.id.startsWith(u'm')) highest = std::max(highest, e.id.mid(1).toLongLong());
    return QStringLiteral("m%1").arg(highest + 1);
}

// Expects trimmed text, as remember passes it; otherwise a text of blanks would not count as
// empty.
StudentNotebook::Change StudentNotebook::checked(const QString& text) const {
    if (text.isEmpty()) return {false, QStringLiteral("记忆内容为空"), {}};
    if (characters(text) > maxCharacters)
        return {false, QStringLiteral("记忆内容超过 %1 个字，请写得更简短").arg(maxCharacters), {}};
    return {};
}

// Adds an entry, or rewrites the one named by replaceId. A rewritten entry keeps its id, its pin
// and its position in the list, but gets the new text, chat and time.
StudentNotebook::Change StudentNotebook::remember(const QString& text, const QString& chatTileUID,
                                                  const QString& replaceId) {
    const QString written = text.trimmed();
    if (Change refused = checked(written); !refused.ok) return refused;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Handled before the size check, because replacing must still work when the notebook is full.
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
                {},
                true};
    MemoryEntry added{nextId(), written, chatTileUID, now, false};
    // Pushes a copy, so the id returned below does not depend on what listeners to changed do with
    // the list.
    m_entries.push_back(added);
    emit changed();
    return {true, {}, added.id};
}

StudentNotebook::Change StudentNotebook::edit(const QString& id, const QString& text) {
    MemoryEntry* existing = find(id);
    if (!existing) return missing(id);
    // Passes the entry's own chat back in, so that stays as it was, while the time is renewed. The
    // text goes through the same trimming and checks as a new one.
    return remember(text, existing->chatTileUID, id);
}

StudentNotebook::Change StudentNotebook::forget(const QString& id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&id](const auto& e) { return e.id == id; });
    if (found == m_entries.end()) return missing(id);
    // `id` may be the entry's own, which the erase ends.
    const QString gone = found->id;
    // The cache is keyed by id, so without this the units of a forgotten entry would stay until
    // the next reload.
    m_units.erase(gone);
    m_entries.erase(found);
    emit changed();
    return {true, {}, gone};
}

StudentNotebook::Change StudentNotebook::setPinned(const QString& id, bool pinned) {
    MemoryEntry* existing = find(id);
    if (!existing) return missing(id);
    // Setting the state it already has succeeds without a signal, so listeners do not react to a
    // change that did not happen.
    if (existing->pinned != pinned) {
        existing->pinned = pinned;
        emit changed();
    }
    return {true, {}, id};
}

QCoro::Task<WriteResult> StudentNotebook::save() {
    // The list is copied into JSON before the write is awaited; changes made while it runs need
    // another save.
    Json list = Json::array();
    for (const MemoryEntry& entry : m_entries) list.push_back(toJson(entry));
    auto writing = saveJsonToPath(m_path, std::move(list));
    co_return co_await std::move(writing);
}

// An empty root stands for the running data root. Student 42 gets 42.json in its Memory folder.
QString StudentNotebooks::pathOf(qint64 studentId, const QString& root) {
    const QString base = root.isEmpty() ? DataRoot::path() : root;
    return joinPath(base, {QStringLiteral("Memory"), QString::number(studentId) + QStringLiteral(".json")});
}

void StudentNotebooks::openNotebook(qint64 studentId) {
    interaction().navigate(QString::fromLatin1(routes::studentMemory), {{QStringLiteral("studentId"), studentId}});
}

void StudentNotebooks::reloadAll() {
    // Reloads the notebooks in place, so holders keep a current object; changes not yet saved are
    // replaced by what the file says.
    for (auto& [id, notebook] : m_open) notebook->reload();
}

std::shared_ptr<StudentNotebook> StudentNotebooks::of(qint64 studentId) {
    // A reference to the map's slot, empty on the first request, so the assignment below also
    // stores the new notebook. A replaced notebook lives on while someone still holds it.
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
    // Keeps the first mention of each entry, so one that is both pinned and relevant appears once,
    // in the pinned part. It also drops the null that entry returns for an id no longer in the
    // notebook.
    const auto take = [&order, &taken](const MemoryEntry* entry) {
        if (!entry || taken.contains(entry->id)) return;
        taken.insert(entry->id);
        order.push_back(entry);
    };
    for (const MemoryEntry& entry : entries)
        if (entry.pinned) take(&entry);
    for (const QString& id : relevantIds) take(notebook.entry(id));
    // Fills up with the rest from the end of the list, the latest added first; this goes by
    // position, not by time.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) take(&*it);

    QString out = QStringLiteral("【你记得的事】以下是你在与老师的所有聊天中记住的事，请自然地运用：");
    // The heading counts against the budget too.
    qsizetype used = characters(out);
    int shown = 0;
    for (const MemoryEntry* entry : order) {
        const QString line = QStringLiteral("\n- [") + entry->id + QStringLiteral("] ") + entry->text;
        const qsizetype length = characters(line);
        // Skips a line that does not fit instead of stopping, so a shorter one further down can
        // still use the room: with 480 of 500 used, a line of 30 is passed over and a later one of
        // 15 is taken.
        if (used + length > budget) continue;
        out += line;
        used += length;
        ++shown;
    }
    // A heading with no entry under it is not sent.
    return shown > 0 ? out : QString();
}

}  // namespace quillo
