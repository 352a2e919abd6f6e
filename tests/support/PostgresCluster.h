#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace quillo::test {

// A throwaway PostgreSQL server for one test: a fresh cluster in its own folder below the
// temporary home, listening on 127.0.0.1 only, on a free port, with trust authentication and
// fsync off. The constructor returns once it accepts connections (or has given up, see
// available()); the destructor stops it and removes the folder.
//
// PostgreSQL refuses to run as root, so when the tests run as root (as in CI) the cluster belongs
// to the system user "postgres" (or "nobody") and every PostgreSQL program runs as that user.
//
//     PostgresCluster pg;
//     if (!pg.available()) GTEST_SKIP() << pg.whyNot().toStdString();
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // False when PostgreSQL is not installed or the cluster did not start; whyNot() says why.
    bool available() const { return m_available; }
    QString whyNot() const { return m_whyNot; }

    // "postgresql://USER@127.0.0.1:PORT/DATABASE" for the database made at start.
    QString url() const { return urlFor(m_database); }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("quillo"); }
    QString database() const { return m_database; }
    // The cluster's folder (data, sockets, log); gone once the destructor has run.
    QString folder() const;

    // Creates another empty database and returns its URL; empty (and the test fails) when
    // createdb does not succeed.
    QString newDatabase();

private:
    struct Outcome {
        bool ok = false;
        QString output;  // stdout and stderr, or why the program did not run to the end
    };
    // Runs a program from PostgreSQL's bin folder, as the cluster's user, killed after `timeoutMs`.
    Outcome run(const QString& program, const QStringList& arguments, int timeoutMs) const;
    bool prepare();
    bool start();
    bool createDatabase(const QString& name, QString* error);
    void stop();
    void fail(const QString& reason);
    QString urlFor(const QString& database) const;
    QString dataDir() const;
    QString logFile() const;
    QString logSince(qint64 offset) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_binDir;
    QStringList m_runAs;  // prefix that switches to the unprivileged user; empty when not root
    QString m_osUser;     // the account the server processes run under
    int m_port = 0;
    QString m_database;
    int m_databaseCount = 0;
    bool m_available = false;
    QString m_whyNot;
};

}  // namespace quillo::test
