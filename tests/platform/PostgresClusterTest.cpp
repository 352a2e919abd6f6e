/*
 * Starts a real PostgreSQL server through PostgresCluster and checks what its users depend on: a
 * URL that leads to a writable database on loopback, further databases that are separate, and
 * nothing left behind after destruction. Connection turns a cluster URL into a Qt database
 * connection, and the tests ask the server itself through it instead of relying on what the
 * cluster object reports. A Connection is declared after its cluster, so it is closed before the
 * server goes away. Where no server can be started, the tests are skipped.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>

#include "support/PostgresCluster.h"
#include "support/TempHome.h"

using quillo::test::PostgresCluster;
using quillo::test::TempHome;

namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on.
#define REQUIRE_POSTGRES(cluster)                                                                                      \
    if (!(cluster).available()) GTEST_SKIP() << "PostgreSQL unavailable: " << (cluster).whyNot().toStdString()

// A QPSQL connection opened from a cluster URL, removed again at the end of the scope.
class Connection {
public:
    // The counter gives each connection its own name, pg-test-1, pg-test-2 and so on. Qt replaces
    // a connection when its name is added again, which would break tests that hold two at once.
    explicit Connection(const QString& url) : m_name(QStringLiteral("pg-test-%1").arg(++s_count)) {
        const QUrl parsed(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(parsed.host());
        db.setPort(parsed.port());
        db.setUserName(parsed.userName());
        // The path of a URL starts with a slash, so "/notes" has to become "notes".
        db.setDatabaseName(parsed.path().mid(1));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        // A failed open is only recorded; the caller has to check open() before it runs queries.
        m_open = db.open();
        m_error = db.lastError().text();
    }
    // Only the name is stored, not a QSqlDatabase, because removeDatabase() expects that no handle
    // is still in use. The temporary one here ends with its statement, and the false keeps the
    // lookup from opening a closed connection again.
    ~Connection() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would share the name and remove the connection while the other object still uses it.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return m_open; }
    std::string error() const { return m_error.toStdString(); }

    // Runs `sql`; returns the first column of every row, or fails the test.
    QStringList query(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        QStringList column;
        if (!q.exec(sql)) {
            // This marks the test as failed but does not stop it; the caller goes on with an empty
            // list.
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return column;
        }
        while (q.next()) column << q.value(0).toString();
        return column;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_open = false;
    QString m_error;
};

}  // namespace

TEST(PostgresClusterTest, UrlLeadsToAWritableDatabaseOnLoopbackBelowTheTemporaryHome) {
    // A missing driver fails the test, whereas a missing server only skips it.
    ASSERT_TRUE(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) << "Qt's PostgreSQL driver is missing "
                                                                             "(libqt6sql6-psql)";
    PostgresCluster cluster;
    REQUIRE_POSTGRES(cluster);

    const QUrl url(cluster.url());
    EXPECT_EQ(url.scheme(), QStringLiteral("postgresql"));
    EXPECT_EQ(url.host(), cluster.host());
    EXPECT_EQ(cluster.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.port(), cluster.port());
    EXPECT_GT(cluster.port(), 0);
    EXPECT_EQ(url.userName(), cluster.user());
    EXPECT_EQ(url.path(), QLatin1Char('/') + cluster.database());

    Connection db(cluster.url());
    ASSERT_TRUE(db.open()) << db.error();
    EXPECT_EQ(db.query(QStringLiteral("SELECT current_database()")), QStringList{cluster.database()});
    EXPECT_EQ(db.query(QStringLiteral("SELECT current_user")), QStringList{cluster.user()});
    // The function gives NULL on a Unix socket, so this also proves that the connection runs over
    // TCP.
    EXPECT_EQ(db.query(QStringLiteral("SELECT host(inet_server_addr())")), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(db.query(QStringLiteral("SHOW listen_addresses")), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(db.query(QStringLiteral("SHOW fsync")), QStringList{QStringLiteral("off")});

    const QStringList dataDir = db.query(QStringLiteral("SHOW data_directory"));
    // A failed query returns an empty list, on which first() must not be called.
    ASSERT_EQ(dataDir.size(), 1);
    // The added slash keeps a sibling folder from matching: "/tmp/home2" starts with "/tmp/home"
    // but not with "/tmp/home/".
    EXPECT_TRUE(dataDir.first().startsWith(TempHome::path() + QLatin1Char('/'))) << dataDir.first().toStdString();
    EXPECT_TRUE(dataDir.first().startsWith(cluster.folder() + QLatin1Char('/'))) << dataDir.first().toStdString();

    db.query(QStringLiteral("CREATE TABLE notes (id integer PRIMARY KEY, body text NOT NULL)"));
    // The umlauts check that text outside ASCII survives the way to the server and back.
    db.query(QStringLiteral("INSERT INTO notes VALUES (7, 'grüße, ünïcödé')"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT body FROM notes WHERE id = 7")),
              QStringList{QStringLiteral("grüße, ünïcödé")});

    // A second connection sees the committed row: it reached the server, not a client-side cache.
    Connection other(cluster.url());
    ASSERT_TRUE(other.open()) << other.error();
    EXPECT_EQ(other.query(QStringLiteral("SELECT count(*) FROM notes")), QStringList{QStringLiteral("1")});
}

TEST(PostgresClusterTest, NewDatabaseIsSeparateAndEmpty) {
    PostgresCluster cluster;
    REQUIRE_POSTGRES(cluster);

    Connection first(cluster.url());
    ASSERT_TRUE(first.open()) << first.error();
    first.query(QStringLiteral("CREATE TABLE notes (body text)"));
    first.query(QStringLiteral("INSERT INTO notes VALUES ('first')"));

    const QString secondUrl = cluster.newDatabase();
    const QString thirdUrl = cluster.newDatabase();
    // Stops before an empty URL could be used for a connection below.
    ASSERT_FALSE(secondUrl.isEmpty());
    ASSERT_FALSE(thirdUrl.isEmpty());
    EXPECT_NE(secondUrl, cluster.url());
    EXPECT_NE(thirdUrl, secondUrl);
    EXPECT_EQ(QUrl(secondUrl).port(), cluster.port());

    Connection second(secondUrl);
    ASSERT_TRUE(second.open()) << second.error();
    EXPECT_EQ(second.query(QStringLiteral("SELECT current_database()")), QStringList{QUrl(secondUrl).path().mid(1)});
    // Counts only the public schema, since a new database already holds system tables in others.
    EXPECT_EQ(second.query(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
              QStringList{QStringLiteral("0")});
    // The same table name is free here, and rows stay in their own database.
    second.query(QStringLiteral("CREATE TABLE notes (body text)"));
    second.query(QStringLiteral("INSERT INTO notes VALUES ('second'), ('second again')"));

    EXPECT_EQ(first.query(QStringLiteral("SELECT body FROM notes")), QStringList{QStringLiteral("first")});
    EXPECT_EQ(second.query(QStringLiteral("SELECT count(*) FROM notes")), QStringList{QStringLiteral("2")});
}

TEST(PostgresClusterTest, RunsUnprivilegedAndIsGoneAfterDestruction) {
    // Both outlive the inner block, because they are needed once the cluster is gone.
    QString folder;
    int port = 0;
    {
        PostgresCluster cluster;
        REQUIRE_POSTGRES(cluster);
        folder = cluster.folder();
        port = cluster.port();
        // PostgreSQL keeps this file in each data directory, so its presence shows that the
        // cluster was really initialised there.
        ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/data/PG_VERSION")));
        // PostgreSQL refuses root; as root the cluster must belong to another user.
        if (::geteuid() == 0) {
            EXPECT_NE(QFileInfo(folder + QStringLiteral("/data")).ownerId(), 0u);
        }

        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        // connectToHost() only starts the attempt; this waits up to five seconds for the result.
        // Success here gives meaning to the failure expected on the same port later.
        EXPECT_TRUE(probe.waitForConnected(5000)) << probe.errorString().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();

    // A fresh socket, as the first one ended with the block. Refusal shows that the server process
    // has stopped, which the missing folder alone would not prove.
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    EXPECT_FALSE(probe.waitForConnected(2000)) << "something still listens on port " << port;
}
