/*
 * Keeps a full-text index of messages in an SQLite file and answers queries from it. updateFile()
 * compares a file's messages with the stored pieces by digest and rewrites only those that differ,
 * in three tables sharing one row id: pieces holds the text, tri finds terms of three or more
 * characters, uni finds shorter ones. search() sorts the terms between those two and joins back to
 * pieces and files. An open method must succeed first; a writer can put begin() and commit()
 * around a batch. failed() logs an SQLite error and marks damage, after which search() refuses
 * until the index is reopened.
 */
#include "chat/SearchIndex.h"

#include "platform/DebugLog.h"
#include "store/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace quillo {

namespace {

// Limits on one query: terms after the eighth are dropped, and a longer term is cut to its first
// 64 UTF-16 units.
constexpr int kMaxTerms = 8;
constexpr qsizetype kMaxTermCharacters = 64;
// Caps the hits returned, not the total that search() counts.
constexpr int kMaxHits = 1000;
// Trigrams match only terms of at least this many characters.
constexpr qsizetype kTrigram = 3;

// Each character its own token, for the single-character table: a phrase of them then matches
// exactly that run of characters.
QByteArray spaced(const QString& text) {
    // "ab" becomes "a b ". A surrogate pair is copied as a whole, since a space between its halves
    // would leave two invalid units in the UTF-8.
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i].isHighSurrogate() && i + 1 < text.size()) out += text[++i];
        out += u' ';
    }
    return out.toUtf8();
}

// Makes an FTS5 string, in which operators such as AND or * are plain text. Quotes inside are
// doubled: a"b becomes "a""b".
QString quoted(const QString& phrase) {
    QString escaped = phrase;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// A stable 64-bit digest of what a message offers to search (FNV-1a over the UTF-16 units).
qint64 digest(const SearchableMessage& message) {
    quint64 hash = 14695981039346656037ull;
    const auto feed = [&hash](const QString& text) {
        for (const QChar c : text) {
            hash ^= c.unicode();
            hash *= 1099511628211ull;
        }
    };
    feed(message.body);
    // Feeds a separator between the two texts. Without it, body "ab" with no thinking and body "a"
    // with thinking "b" would give the same digest, and updateFile() would take the change for no
    // change.
    hash ^= 0x1f;
    hash *= 1099511628211ull;
    feed(message.thinking);
    return static_cast<qint64>(hash);
}

QString columnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length: sqlite3_column_text settles the value as UTF-8, and
    // sqlite3_column_bytes then counts the bytes of that form. A NULL column gives a null string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

void bindText(sqlite3_stmt* statement, int index, const QByteArray& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers may pass temporaries such
    // as spaced(body). An empty text is bound as '' and not as NULL, which the NOT NULL columns of
    // pieces require.
    sqlite3_bind_text(statement, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Resets a cached statement when the step that used it is over, whatever way it ends.
class Use {
public:
    // Borrows the statement: m_statements owns it and close() finalizes it. A null statement from
    // a failed prepare() is accepted, so callers test the object before binding.
    explicit Use(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Use() {
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

}  // namespace

QStringList searchTerms(const QString& query) {
    QStringList out;
    for (const QString& word : query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString term = word.left(kMaxTermCharacters);
        // Repeats are dropped regardless of case, so "Hello hello" yields one term and does not
        // use up two of the eight places.
        if (!out.contains(term, Qt::CaseInsensitive)) out << term;
        if (out.size() == kMaxTerms) break;
    }
    return out;
}

SearchIndex::SearchIndex(QString path) : m_path(std::move(path)) {}

SearchIndex::~SearchIndex() { close(); }

QStringList SearchIndex::fileNames(const QString& path) { return databaseFiles(path); }

void SearchIndex::removeFiles(const QString& path) {
    for (const QString& name : fileNames(path)) QFile::remove(name);
}

void SearchIndex::close() {
    // Statements are finalized before the connection closes, because sqlite3_close_v2 keeps a
    // connection alive while it has open statements, and the file would then still be in use when
    // removeFiles() runs.
    for (auto& [sql, statement] : m_statements) sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SearchIndex::failed(int code) {
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB, 267, gives
    // 11, which is SQLITE_CORRUPT. ROW and DONE are the normal results of a step, so callers can
    // pass a step's code straight in.
    const int primary = code & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE) return false;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) m_damaged = true;
    debugLog(QStringLiteral("搜索索引错误: ") + QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code)));
    return true;
}

bool SearchIndex::exec(const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return !failed(code);
}

sqlite3_stmt* SearchIndex::prepare(const char* sql) {
    if (!m_db) return nullptr;
    // Each SQL text is compiled once per connection and then reused. The result stays owned by the
    // cache, so callers wrap it in Use and do not finalize it.
    if (const auto found = m_statements.find(sql); found != m_statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (failed(sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr))) return nullptr;
    m_statements.emplace(sql, statement);
    return statement;
}

bool SearchIndex::openConnection(bool write) {
    close();
    m_damaged = false;
    // A reader also opens read-write, since WAL readers normally write to the shared-memory file
    // beside the database. Without the CREATE flag a missing index stays missing.
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    // The folder may be missing (a data root another edition made); the index is ours to place.
    if (write) QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = m_path.toUtf8();
    // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads
    // at the same time. A failed open can still leave a handle behind, which close() frees.
    if (failed(sqlite3_open_v2(path.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr))) {
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // Readers see the last commit while the writer goes on; losing the last batch at a power
    // cut costs only a re-read of those files.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
        close();
        return false;
    }
    return true;
}

bool SearchIndex::validSchema() {
    sqlite3_stmt* statement = nullptr;
    // Prepared outside the cache and without failed(): a database with no meta table is an
    // expected case here, which simply counts as not valid.
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key='version'", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const bool valid = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == schemaVersion;
    sqlite3_finalize(statement);
    // A quick look at every table catches a file that is damaged further in.
    return valid && exec("SELECT count(*) FROM files; SELECT max(rowid) FROM tri; SELECT max(rowid) FROM uni;");
}

bool SearchIndex::createSchema() {
    // One transaction, so an interrupted setup leaves no half-made schema. Neither FTS table
    // follows changes to pieces by itself: tri refers to the text in pieces and uni stores no
    // text, so insertPiece() and deletePiece() must keep all three in step. remove_diacritics 0
    // keeps "é" and "e" apart in uni.
    return exec("BEGIN;"
                "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                "CREATE TABLE files(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, chat TEXT NOT NULL,"
                " legacy INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL);"
                "CREATE TABLE pieces(id INTEGER PRIMARY KEY, file INTEGER NOT NULL, position INTEGER NOT NULL,"
                " hash INTEGER NOT NULL, body TEXT NOT NULL, thinking TEXT NOT NULL);"
                "CREATE INDEX pieces_by_file ON pieces(file, position);"
                "CREATE VIRTUAL TABLE tri USING fts5(body, thinking, content='pieces', content_rowid='id',"
                " tokenize='trigram');"
                "CREATE VIRTUAL TABLE uni USING fts5(body, thinking, content='',"
                " tokenize='unicode61 remove_diacritics 0');"
                "INSERT INTO meta VALUES('version', 1);"
                "COMMIT;");
}

bool SearchIndex::openForWriting() {
    m_rebuilt = false;
    const bool existed = QFileInfo::exists(m_path);
    // An existing index is kept only when it opens and its schema passes; otherwise the files are
    // deleted and an empty index is made. m_rebuilt is set for a first creation as well, since in
    // both cases no file is indexed yet.
    if (existed && openConnection(true) && validSchema()) return true;
    close();
    if (existed) debugLog(QStringLiteral("搜索索引已损坏或版本不同，重新建立: ") + m_path);
    removeFiles(m_path);
    m_rebuilt = true;
    if (openConnection(true) && createSchema()) return true;
    close();
    return false;
}

// Never creates or repairs anything: a missing, damaged or differently versioned index gives false
// and stays as it is.
bool SearchIndex::openForReading() {
    if (!QFileInfo::exists(m_path) || !openConnection(false)) return false;
    if (validSchema()) return true;
    close();
    return false;
}

// updateFile() and removeFile() open no transaction of their own, so outside begin() and commit()
// each of their statements is committed separately.
bool SearchIndex::begin() { return m_db && exec("BEGIN"); }

bool SearchIndex::commit() { return m_db && exec("COMMIT"); }

std::map<QString, IndexedFileState> SearchIndex::files() {
    std::map<QString, IndexedFileState> out;
    // A size of -1 in the result marks a file whose messages did not all get in, as updateFile()
    // writes the real size last.
    Use use(prepare("SELECT key, size, modified FROM files"));
    if (!use) return out;
    int code;
    while ((code = sqlite3_step(use.get())) == SQLITE_ROW)
        out[columnText(use.get(), 0)] = {sqlite3_column_int64(use.get(), 1), sqlite3_column_int64(use.get(), 2)};
    failed(code);
    return out;
}

bool SearchIndex::insertPiece(qint64 file, const SearchableMessage& message, qint64 hash) {
    const QByteArray body = message.body.toUtf8();
    const QByteArray thinking = message.thinking.toUtf8();
    {
        Use use(prepare("INSERT INTO pieces(file, position, hash, body, thinking) VALUES(?,?,?,?,?)"));
        if (!use) return false;
        sqlite3_bind_int64(use.get(), 1, file);
        sqlite3_bind_int(use.get(), 2, message.position);
        sqlite3_bind_int64(use.get(), 3, hash);
        bindText(use.get(), 4, body);
        bindText(use.get(), 5, thinking);
        if (failed(sqlite3_step(use.get()))) return false;
    }
    // Read right after the insert into pieces, before another insert can replace it. This id
    // becomes the rowid in tri and uni, and the joins in search() rely on the three being equal.
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    {
        Use use(prepare("INSERT INTO tri(rowid, body, thinking) VALUES(?,?,?)"));
        if (!use) return false;
        sqlite3_bind_int64(use.get(), 1, id);
        bindText(use.get(), 2, body);
        bindText(use.get(), 3, thinking);
        if (failed(sqlite3_step(use.get()))) return false;
    }
    Use use(prepare("INSERT INTO uni(rowid, body, thinking) VALUES(?,?,?)"));
    if (!use) return false;
    sqlite3_bind_int64(use.get(), 1, id);
    bindText(use.get(), 2, spaced(message.body));
    bindText(use.get(), 3, spaced(message.thinking));
    return !failed(sqlite3_step(use.get()));
}

// body and thinking must be exactly the text that was indexed, and uni needs it spaced as
// insertPiece() spaced it. Other words would leave the old tokens behind, pointing at a row that
// no longer exists.
bool SearchIndex::deletePiece(qint64 id, const QString& body, const QString& thinking) {
    // Both tables are told the words they forget: neither keeps a copy of its own to look them up.
    {
        Use use(prepare("INSERT INTO tri(tri, rowid, body, thinking) VALUES('delete',?,?,?)"));
        if (!use) return false;
        sqlite3_bind_int64(use.get(), 1, id);
        bindText(use.get(), 2, body.toUtf8());
        bindText(use.get(), 3, thinking.toUtf8());
        if (failed(sqlite3_step(use.get()))) return false;
    }
    {
        Use use(prepare("INSERT INTO uni(uni, rowid, body, thinking) VALUES('delete',?,?,?)"));
        if (!use) return false;
        sqlite3_bind_int64(use.get(), 1, id);
        bindText(use.get(), 2, spaced(body));
        bindText(use.get(), 3, spaced(thinking));
        if (failed(sqlite3_step(use.get()))) return false;
    }
    Use use(prepare("DELETE FROM pieces WHERE id=?"));
    if (!use) return false;
    sqlite3_bind_int64(use.get(), 1, id);
    return !failed(sqlite3_step(use.get()));
}

bool SearchIndex::updateFile(const QString& key, const QString& chatTileUID, bool legacy, IndexedFileState state,
                             const std::vector<SearchableMessage>& messages) {
    const QByteArray keyText = key.toUtf8();
    qint64 file = -1;
    {
        Use use(prepare("SELECT id FROM files WHERE key=?"));
        if (!use) return false;
        bindText(use.get(), 1, keyText);
        const int code = sqlite3_step(use.get());
        if (code == SQLITE_ROW)
            file = sqlite3_column_int64(use.get(), 0);
        else if (failed(code))
            return false;
    }
    struct Stored {
        qint64 id;
        qint64 hash;
        QString body;
        QString thinking;
        bool kept = false;
    };
    // The stored pieces by message position. All rows are read before the first delete, so the
    // query does not walk a table while it changes.
    std::unordered_map<int, Stored> stored;
    if (file < 0) {
        // Known as not read yet until its messages are all in: a failure half-way is read again.
        Use use(prepare("INSERT INTO files(key, chat, legacy, size, modified) VALUES(?,?,?,-1,0)"));
        if (!use) return false;
        bindText(use.get(), 1, keyText);
        bindText(use.get(), 2, chatTileUID.toUtf8());
        sqlite3_bind_int(use.get(), 3, legacy ? 1 : 0);
        if (failed(sqlite3_step(use.get()))) return false;
        file = sqlite3_last_insert_rowid(m_db);
    } else {
        Use use(prepare("SELECT position, id, hash, body, thinking FROM pieces WHERE file=?"));
        if (!use) return false;
        sqlite3_bind_int64(use.get(), 1, file);
        int code;
        while ((code = sqlite3_step(use.get())) == SQLITE_ROW)
            stored[sqlite3_column_int(use.get(), 0)] = {sqlite3_column_int64(use.get(), 1),
                                                        sqlite3_column_int64(use.get(), 2), columnText(use.get(), 3),
                                                        columnText(use.get(), 4)};
        if (failed(code)) return false;
    }
    // With positions 0, 1 and 2 stored, and new messages 0 unchanged and 1 edited, piece 0 is
    // kept, piece 1 is deleted and inserted under a new id, and piece 2 is deleted by the loop
    // below.
    for (const SearchableMessage& message : messages) {
        const qint64 hash = digest(message);
        if (const auto found = stored.find(message.position); found != stored.end()) {
            if (found->second.hash == hash) {
                found->second.kept = true;
                continue;
            }
            // Marked as kept although it is deleted here, so the loop over the leftovers does not
            // delete it a second time.
            found->second.kept = true;
            if (!deletePiece(found->second.id, found->second.body, found->second.thinking)) return false;
        }
        if (!insertPiece(file, message, hash)) return false;
    }
    for (const auto& [position, piece] : stored)
        if (!piece.kept && !deletePiece(piece.id, piece.body, piece.thinking)) return false;
    // The real size and time go in last, once all pieces are written. An earlier return leaves a
    // new file at size -1.
    Use update(prepare("UPDATE files SET chat=?, size=?, modified=? WHERE id=?"));
    if (!update) return false;
    bindText(update.get(), 1, chatTileUID.toUtf8());
    sqlite3_bind_int64(update.get(), 2, state.size);
    sqlite3_bind_int64(update.get(), 3, state.modified);
    sqlite3_bind_int64(update.get(), 4, file);
    return !failed(sqlite3_step(update.get()));
}

bool SearchIndex::removeFile(const QString& key) {
    // An update with no messages deletes every piece from all three tables; only then can the
    // file's own row go. A key that was not indexed gets a row here, which the next statement
    // removes.
    if (!updateFile(key, QString(), false, {}, {})) return false;
    Use use(prepare("DELETE FROM files WHERE key=?"));
    if (!use) return false;
    bindText(use.get(), 1, key.toUtf8());
    return !failed(sqlite3_step(use.get()));
}

SearchAnswer SearchIndex::search(const SearchRequest& request) {
    SearchAnswer answer;
    if (!m_db || m_damaged) {
        answer.ok = false;
        return answer;
    }
    QStringList longTerms;
    QStringList shortTerms;
    for (const QString& term : searchTerms(request.text)) {
        // Trigrams are of characters, not of UTF-16 units: a character beyond the first plane is one.
        const QList<uint> characters = term.toUcs4();
        // "hello" goes to tri as it is. "ab" is too short for a trigram, so it goes to uni as the
        // phrase "a b ", which matches a directly followed by b.
        if (characters.size() >= kTrigram) {
            longTerms << quoted(term);
        } else {
            // A term of no letters or digits has no single-character tokens to look for.
            if (std::none_of(characters.begin(), characters.end(), [](uint c) { return QChar::isLetterOrNumber(c); }))
                return answer;
            shortTerms << quoted(QString::fromUtf8(spaced(term)));
        }
    }
    if (longTerms.isEmpty() && shortTerms.isEmpty()) return answer;
    const QString column = request.includeThinking ? QString() : QStringLiteral("body : ");
    const auto expression = [&column](const QStringList& phrases) {
        QStringList parts;
        // The column filter applies to one phrase only, so it is repeated: body : "hello" AND body
        // : "world".
        for (const QString& phrase : phrases) parts << column + phrase;
        return parts.join(QStringLiteral(" AND ")).toUtf8();
    };
    // The rarer trigram terms lead when there are any; the single characters then only narrow.
    const bool trigramLeads = !longTerms.isEmpty();
    // For the query "hello ab", lead is "hello", matched in tri, and narrow is the spaced "a b ",
    // matched in uni.
    const QByteArray lead = expression(trigramLeads ? longTerms : shortTerms);
    const QByteArray narrow = trigramLeads && !shortTerms.isEmpty() ? expression(shortTerms) : QByteArray();
    QByteArray chats;
    if (request.chats) {
        // The chats travel as one JSON array in a single parameter, which json_each unfolds in the
        // query, so the SQL does not depend on their number. An empty list matches no chat.
        nlohmann::json list = nlohmann::json::array();
        for (const QString& chat : *request.chats) list.push_back(chat.toStdString());
        chats = QByteArray::fromStdString(list.dump());
    }

    // The parameters are numbered, so leaving out ?2 or ?3 does not shift the others, and both
    // queries can share bindAll.
    QByteArray where = trigramLeads ? "tri MATCH ?1" : "uni MATCH ?1";
    if (!narrow.isEmpty()) where += " AND p.id IN (SELECT rowid FROM uni WHERE uni MATCH ?2)";
    if (request.chats) where += " AND f.chat IN (SELECT value FROM json_each(?3))";
    const QByteArray from = trigramLeads ? "tri JOIN pieces p ON p.id = tri.rowid JOIN files f ON f.id = p.file"
                                         : "uni JOIN pieces p ON p.id = uni.rowid JOIN files f ON f.id = p.file";
    // Highest row id first, which puts the pieces inserted last at the top; a message that was
    // edited and indexed again moves up with its new id.
    const QByteArray order = trigramLeads ? "tri.rowid" : "uni.rowid";
    const QByteArray hitsSql = "SELECT f.chat, p.position, f.legacy, p.body, p.thinking FROM " + from + " WHERE " +
                               where + " ORDER BY " + order + " DESC LIMIT ?4";
    // Without a narrowing condition, counting needs the index alone.
    const QByteArray countSql =
        narrow.isEmpty() && !request.chats
            ? "SELECT count(*) FROM " + QByteArray(trigramLeads ? "tri" : "uni") + " WHERE " + where
            : "SELECT count(*) FROM " + from + " WHERE " + where;

    const auto bindAll = [&](sqlite3_stmt* statement) {
        bindText(statement, 1, lead);
        if (!narrow.isEmpty()) bindText(statement, 2, narrow);
        if (request.chats) bindText(statement, 3, chats);
    };
    sqlite3_stmt* hits = nullptr;
    // The text of this query varies with the request, so it is prepared outside the cache and
    // finalized here.
    if (failed(sqlite3_prepare_v2(m_db, hitsSql.constData(), -1, &hits, nullptr))) {
        answer.ok = false;
        return answer;
    }
    bindAll(hits);
    // SQLite reads a negative LIMIT as no limit, so the range is enforced here: -1 becomes 0 and
    // 5000 becomes 1000.
    sqlite3_bind_int(hits, 4, std::clamp(request.limit, 0, kMaxHits));
    int code;
    while ((code = sqlite3_step(hits)) == SQLITE_ROW)
        answer.hits.push_back({columnText(hits, 0), sqlite3_column_int(hits, 1), sqlite3_column_int(hits, 2) != 0,
                               columnText(hits, 3), columnText(hits, 4)});
    if (failed(code)) answer.ok = false;
    sqlite3_finalize(hits);
    if (!answer.ok) return answer;

    sqlite3_stmt* count = nullptr;
    if (failed(sqlite3_prepare_v2(m_db, countSql.constData(), -1, &count, nullptr))) {
        answer.ok = false;
        return answer;
    }
    bindAll(count);
    // Counts the matches without the limit, so total can be larger than the number of hits.
    code = sqlite3_step(count);
    if (code == SQLITE_ROW)
        answer.total = sqlite3_column_int(count, 0);
    else if (failed(code))
        answer.ok = false;
    sqlite3_finalize(count);
    return answer;
}

}  // namespace quillo
