#pragma once

#include "chat/SearchableText.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo {

// What the index knows of a conversation file when it read it.
struct IndexedFileState {
    qint64 size = -1;
    qint64 modified = 0;  // milliseconds since 1970

    bool operator==(const IndexedFileState&) const = default;
};

struct SearchRequest {
    QString text;
    bool includeThinking = false;
    // Only these chats; none means every chat the index holds.
    std::optional<QStringList> chats;
    int limit = 200;  // hits handed back; the total counts them all
};

struct SearchHit {
    QString chatTileUID;
    int position = 0;     // index of the message in its file
    bool legacy = false;  // from the older edition's Messages/ file, which the chat does not show
    QString body;
    QString thinking;
};

struct SearchAnswer {
    bool ok = true;  // false when the index could not answer (missing, damaged)
    int total = 0;
    std::vector<SearchHit> hits;  // newest first
};

// The words of a query: split at white space, at most 8 of at most 64 characters each.
QStringList searchTerms(const QString& query);

// The full-text index of every conversation, an SQLite file with two FTS5 tables over the same
// messages: trigrams answer terms of three characters and more, single characters (each its own
// token, a term a phrase of them) the shorter ones, which trigrams cannot. One object is one
// connection and is used by one thread at a time; a writer and readers may be open at once.
class SearchIndex {
public:
    static constexpr int schemaVersion = 1;

    explicit SearchIndex(QString path);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Creates a missing index; one that is damaged or of another version is deleted and made
    // anew, never trusted. False when no index can be made.
    bool openForWriting();
    // Opens what a writer made; false while there is none.
    bool openForReading();
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    // The last open made the index anew (it was missing, damaged or older).
    bool wasRebuilt() const { return m_rebuilt; }
    // An operation met a damaged file; it stays unusable until it is made anew.
    bool isDamaged() const { return m_damaged; }

    // Every indexed file by its path below the data root ("AIChat/<uid>.json").
    std::map<QString, IndexedFileState> files();
    // Changes between these are written together (and seen by readers together).
    bool begin();
    bool commit();
    // Brings the file's messages up to date: unchanged messages stay, changed ones are replaced,
    // messages no longer there go.
    bool updateFile(const QString& key, const QString& chatTileUID, bool legacy, IndexedFileState state,
                    const std::vector<SearchableMessage>& messages);
    bool removeFile(const QString& key);

    SearchAnswer search(const SearchRequest& request);

    // The index's files on disk (the database and its journals).
    static QStringList fileNames(const QString& path);
    static void removeFiles(const QString& path);

private:
    bool openConnection(bool write);
    bool createSchema();
    bool validSchema();
    bool exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool failed(int code);
    bool insertPiece(qint64 file, const SearchableMessage& message, qint64 hash);
    bool deletePiece(qint64 id, const QString& body, const QString& thinking);

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_rebuilt = false;
    bool m_damaged = false;
    std::map<const char*, sqlite3_stmt*> m_statements;
};

}  // namespace quillo
