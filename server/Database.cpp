/*
 * Gives each thread its own connection to a SQLite file or a PostgreSQL server and brings the
 * schema up to date. The constructor picks the backend from the spec and opens a first connection;
 * connection() later finds or creates the calling thread's one by name. migrate() runs the missing
 * schema steps under a lock, in one transaction. SQL failures surface as std::runtime_error
 * through throwSqlError.
 */
#include "Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <stdexcept>

namespace quillo::server {

namespace {

// Qt's connection names are shared by the whole process; this number keeps two Database objects on
// one thread from using the same name.
std::atomic<quint64> nextInstance{1};

// Versioned schema: each entry brings the database from the version before it to its own.
// Entries are never edited once shipped; a change is a new entry.
QStringList migrationSteps(const Database& db, int version) {
    const QString id = db.idColumn();
    switch (version) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE users (id %1, username TEXT NOT NULL, username_key TEXT NOT NULL UNIQUE, "
                           "email TEXT NOT NULL, password_hash TEXT NOT NULL, created_at TEXT NOT NULL, "
                           "upload_lease TEXT, upload_heartbeat BIGINT)")
                .arg(id),
            QStringLiteral("CREATE TABLE devices (id %1, user_id BIGINT NOT NULL REFERENCES users(id), "
                           "device_uid TEXT NOT NULL, name TEXT NOT NULL, platform TEXT NOT NULL, "
                           "last_seen TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE, revoked INTEGER NOT NULL "
                           "DEFAULT 0)")
                .arg(id),
            QStringLiteral("CREATE INDEX devices_user ON devices (user_id)"),
            QStringLiteral("CREATE TABLE backups (user_id BIGINT PRIMARY KEY REFERENCES users(id), name TEXT NOT "
                           "NULL, size BIGINT NOT NULL, created_at TEXT NOT NULL, stored_file TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE invitations (code TEXT PRIMARY KEY, used_by BIGINT)"),
        };
    default:
        return {};
    }
}
// Raise this together with a new case above: migrate() stops at this number, and a version without
// a case would be recorded with no statement run.
constexpr int newestVersion = 1;

void exec(QSqlQuery& query, const QString& statement) {
    if (!query.exec(statement)) throwSqlError(statement.left(60), query.lastError());
}

}  // namespace

// Never returns; connection() relies on this after a failed reopen.
void throwSqlError(const QString& what, const QSqlError& error) {
    throw std::runtime_error((what + QStringLiteral(": ") + error.text()).toStdString());
}

Database::Database(const QString& spec) : m_spec(spec), m_instance(nextInstance++) {
    const QUrl url(spec);
    // Any other spec is used as a SQLite file name.
    m_postgres = url.scheme() == QLatin1String("postgresql") || url.scheme() == QLatin1String("postgres");
    connection();  // fails now rather than at the first request
}

Database::~Database() {
    // Only the connections of this thread can be closed here; the others end with their threads'
    // process.
    const QString name = QStringLiteral("quillo-%1-%2").arg(m_instance).arg(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) {
        // The temporary handle is gone before removeDatabase runs, as Qt requires that no copy of
        // the connection is left in use. The false keeps the lookup from opening it.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QString Database::idColumn() const {
    return m_postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

QSqlDatabase Database::connection() const {
    // A Qt SQL connection may be used only by the thread that created it, so the thread id is part
    // of the name.
    const QString name = QStringLiteral("quillo-%1-%2").arg(m_instance).arg(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open()) return db;
        throwSqlError(QStringLiteral("open"), db.lastError());
    }
    QSqlDatabase db;
    if (m_postgres) {
        const QUrl url(m_spec);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        // The url's path starts with a slash: "/app" names the database "app".
        db.setDatabaseName(url.path().mid(1));
        QStringList options;
        // Only these two parameters are passed on, so "?sslmode=require&connect_timeout=5" becomes
        // "sslmode=require;connect_timeout=5" and others are dropped.
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            if (key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout"))
                options << key + QLatin1Char('=') + value;
        db.setConnectOptions(options.join(QLatin1Char(';')));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_spec);
        // Writers from several threads wait for each other instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    if (!db.open()) {
        const QSqlError error = db.lastError();
        throwSqlError(QStringLiteral("open"), error);
    }
    QSqlQuery query(db);
    if (!m_postgres) {
        // Foreign keys and the synchronous level are settings of a connection, not of the file, so
        // a new connection must set them; by default SQLite does not enforce REFERENCES.
        exec(query, QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(query, QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(query, QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return db;
}

// Returns the version reached. A new database is recorded as 0, runs step 1 and returns 1; a
// second call finds 1 and runs no step.
int Database::migrate() const {
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    // Two processes starting together must not both create the tables.
    if (m_postgres)
        exec(query, QStringLiteral("SELECT pg_advisory_lock(7301)"));
    else
        exec(query, QStringLiteral("BEGIN IMMEDIATE"));
    int version = 0;
    try {
        exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        exec(query, QStringLiteral("SELECT version FROM schema_version"));
        if (query.next())
            version = query.value(0).toInt();
        else
            exec(query, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        if (version > newestVersion)
            throw std::runtime_error("the database was made by a newer server (schema version " +
                                     std::to_string(version) + ")");
        // SQLite has been in its transaction since BEGIN IMMEDIATE; PostgreSQL has only held the
        // advisory lock so far.
        if (m_postgres) exec(query, QStringLiteral("BEGIN"));
        for (int next = version + 1; next <= newestVersion; ++next) {
            for (const QString& statement : migrationSteps(*this, next)) exec(query, statement);
            // Written in the same transaction as the step, so a failure rolls back both and the
            // next start tries the step again.
            exec(query, QStringLiteral("UPDATE schema_version SET version = %1").arg(next));
            version = next;
        }
        exec(query, QStringLiteral("COMMIT"));
    } catch (...) {
        // Calls query.exec directly because the throwing helper would replace the original error,
        // and a rollback with no open transaction may fail harmlessly.
        query.exec(QStringLiteral("ROLLBACK"));
        if (m_postgres) query.exec(QStringLiteral("SELECT pg_advisory_unlock(7301)"));
        throw;
    }
    // The advisory lock belongs to the session and outlives COMMIT. Releasing it afterwards lets a
    // waiting process see the finished schema.
    if (m_postgres) exec(query, QStringLiteral("SELECT pg_advisory_unlock(7301)"));
    return version;
}

}  // namespace quillo::server
