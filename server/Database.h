#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

namespace quillo::server {

// The server's database: SQLite in the data folder (one file, WAL) or a PostgreSQL shared by
// several server processes. Each thread gets a connection of its own, as Qt SQL requires.
class Database {
public:
    // `spec`: a PostgreSQL URL ("postgresql://user:password@host:port/name?sslmode=require") or
    // the path of an SQLite file. Throws std::runtime_error when it cannot be opened.
    explicit Database(const QString& spec);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isPostgres() const { return m_postgres; }
    // This thread's connection, opened on first use. Throws when it cannot be opened.
    QSqlDatabase connection() const;
    // Brings the schema to the newest version; one process at a time. Returns the version.
    int migrate() const;

    // The column type of a generated row id, which the two engines spell differently.
    QString idColumn() const;

private:
    QString m_spec;
    bool m_postgres = false;
    quint64 m_instance;  // tells the connections of two Database objects apart
};

// A failed statement as an exception, with the driver's text (never shown to clients).
[[noreturn]] void throwSqlError(const QString& what, const class QSqlError& error);

}  // namespace quillo::server
