/*
 * Sets up a throwaway PostgreSQL cluster for tests and takes it down again. The constructor finds
 * the installed tools, picks the account to run them as, creates a folder and then goes through
 * initdb, configuration, server start and the first database, each step relying on the one before.
 * The first failure goes to fail(), which keeps the reason, stops a server that may already be up
 * and leaves the cluster unavailable. The PostgreSQL tools are all launched through run(), which
 * applies the account switch, a cleaned environment and a timeout.
 */
#include "support/PostgresCluster.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

namespace quillo::test {
namespace {

constexpr int kInitTimeoutMs = 60'000;
// pg_ctl is told to wait this long itself, and run() allows it 10 seconds more, 70 in all, so
// pg_ctl normally gives up first and can still report why.
constexpr int kStartTimeoutSeconds = 60;
constexpr int kCommandTimeoutMs = 30'000;
constexpr int kStartAttempts = 3;

// The newest /usr/lib/postgresql/<version>/bin that has the programs we need.
QString findBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(entry + QStringLiteral("/bin"));
        const bool complete = std::ranges::all_of(
            QStringList{QStringLiteral("initdb"), QStringLiteral("pg_ctl"), QStringLiteral("createdb")},
            [&](const QString& program) { return QFileInfo(bin + QLatin1Char('/') + program).isExecutable(); });
        const QVersionNumber version = QVersionNumber::fromString(entry);
        // Versions compare as numbers, so 16 beats 9.6, which a comparison of the names as text
        // would get wrong. Folders whose name does not start with a number give a null version and
        // are skipped, as is a newer version that lacks one of the three programs.
        if (complete && !version.isNull() && (best.isEmpty() || version > bestVersion)) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

QString findSystemProgram(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    // The PATH of the calling process may leave out the sbin folders, so the usual places are
    // searched as well. The result is empty when both searches fail.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                      QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// Binding port 0 lets the kernel pick a free port; another process may take it before the
// server binds, which start() answers with a new port.
int freePort() {
    QTcpServer probe;
    // 0 stands for failure; start() checks for it.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Single-quoted value for postgresql.conf.
QString confQuoted(QString value) { return QLatin1Char('\'') + value.replace(u'\'', QStringLiteral("''")) + u'\''; }

QString lastLines(const QString& text, int count) {
    // Trimming first keeps a final newline from counting as a line. Of 25 lines with a count of
    // 20, the first 5 are dropped; shorter text is kept whole.
    QStringList lines = text.trimmed().split(u'\n');
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    return lines.join(u'\n');
}

}  // namespace

PostgresCluster::PostgresCluster() {
    m_binDir = findBinDir();
    if (m_binDir.isEmpty()) {
        fail(QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/<version>/bin with initdb, pg_ctl "
                            "and createdb)"));
        return;
    }

    uid_t ownerUid = 0;
    gid_t ownerGid = 0;
    // PostgreSQL refuses to run as root, so root has to hand the tools to another account. For an
    // ordinary user m_runAs stays empty, which run() and the ownership step below take as no
    // switch.
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("postgres");
        if (!account) account = ::getpwnam("nobody");
        if (!account) {
            fail(QStringLiteral("running as root and neither the user postgres nor nobody exists"));
            return;
        }
        ownerUid = account->pw_uid;
        ownerGid = account->pw_gid;
        m_osUser = QString::fromLocal8Bit(account->pw_name);
        // setpriv replaces itself with the program, so a timeout's kill reaches the program;
        // runuser would leave it running behind.
        if (const QString setpriv = findSystemProgram(QStringLiteral("setpriv")); !setpriv.isEmpty()) {
            m_runAs = {setpriv, QStringLiteral("--reuid=%1").arg(ownerUid), QStringLiteral("--regid=%1").arg(ownerGid),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")};
        } else if (const QString runuser = findSystemProgram(QStringLiteral("runuser")); !runuser.isEmpty()) {
            m_runAs = {runuser, QStringLiteral("-u"), m_osUser, QStringLiteral("--")};
        } else {
            fail(QStringLiteral("running as root and neither setpriv nor runuser is installed"));
            return;
        }
    } else {
        const passwd* account = ::getpwuid(::geteuid());
        // A user id without a passwd entry, as can happen in containers, is named by its number.
        m_osUser = account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid());
    }

    const QString home = TempHome::path();
    const QString base = home.isEmpty() ? QDir::tempPath() : home;
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/postgres-XXXXXX"));
    if (!m_dir->isValid()) {
        fail(QStringLiteral("could not create a folder below %1: %2").arg(base, m_dir->errorString()));
        return;
    }

    if (!m_runAs.isEmpty()) {
        // Needed before initdb: the temporary folder is open to its owner only, so the other
        // account could not create the data folder in it.
        if (::chown(QFile::encodeName(folder()).constData(), ownerUid, ownerGid) != 0) {
            fail(QStringLiteral("could not hand %1 to %2: %3").arg(folder(), m_osUser, qt_error_string(errno)));
            return;
        }
        // The temporary home is private to root; the server's user only needs to pass through it
        // (search permission), not to list it.
        if (!home.isEmpty()) {
            // Walks from the cluster folder's parent up to the temporary home and includes it. For
            // a home of /tmp/h and a folder /tmp/h/postgres-abc that is the single step /tmp/h;
            // the break keeps /tmp itself untouched.
            for (QString dir = QFileInfo(folder()).absolutePath(); dir.startsWith(home);
                 dir = QFileInfo(dir).absolutePath()) {
                QFile::setPermissions(dir, QFileInfo(dir).permissions() | QFileDevice::ExeOther);
                if (dir == home) break;
            }
        }
    }

    // Both have already called fail() with their reason when they return false.
    if (!prepare() || !start()) return;

    QString error;
    if (!createDatabase(QStringLiteral("quillo"), &error)) {
        fail(QStringLiteral("createdb failed: %1").arg(error));
        return;
    }
    m_database = QStringLiteral("quillo");
    // Set last, so newDatabase() refuses to work until every step has succeeded.
    m_available = true;
}

PostgresCluster::~PostgresCluster() {
    // The server has to end before its folder goes; removing the folder first would also take away
    // the pid file that stop() depends on.
    stop();
    m_dir.reset();
}

QString PostgresCluster::folder() const { return m_dir ? m_dir->path() : QString(); }
QString PostgresCluster::dataDir() const { return folder() + QStringLiteral("/data"); }
QString PostgresCluster::logFile() const { return folder() + QStringLiteral("/postgres.log"); }

QString PostgresCluster::urlFor(const QString& database) const {
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user(), host()).arg(m_port).arg(database);
}

QString PostgresCluster::newDatabase() {
    if (!m_available) {
        // Marks the running test as failed without throwing; the caller goes on with an empty URL.
        ADD_FAILURE() << "newDatabase() on a PostgreSQL cluster that is not running: " << m_whyNot.toStdString();
        return {};
    }
    // The first name is quillo_1. A number is used up even when createdb fails, so names do not
    // repeat within a cluster.
    const QString name = QStringLiteral("quillo_%1").arg(++m_databaseCount);
    QString error;
    if (!createDatabase(name, &error)) {
        ADD_FAILURE() << "createdb " << name.toStdString() << " failed: " << error.toStdString();
        return {};
    }
    return urlFor(name);
}

PostgresCluster::Outcome PostgresCluster::run(const QString& program, const QStringList& arguments,
                                              int timeoutMs) const {
    // As root the list reads setpriv, its options, "--", the tool and its arguments; otherwise the
    // tool comes first.
    QStringList command = m_runAs;
    command << m_binDir + QLatin1Char('/') + program << arguments;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PGHOST, PGPORT, PGDATA and friends from the caller's shell would point the tools elsewhere.
    for (const QString& key : environment.keys())
        if (key.startsWith(QStringLiteral("PG"))) environment.remove(key);
    // English messages: start() looks for the words of a port clash in the log.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    QProcess process;
    process.setProcessEnvironment(environment);
    // Error text lands in the same output, so the last lines quoted in failure messages include
    // it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The tools look up their working folder, which the server's user may not be allowed to see.
    process.setWorkingDirectory(folder());
    // takeFirst() shortens the very list passed by reference as the second argument, so start()
    // receives the arguments without the program, whichever of the two is evaluated first.
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(kCommandTimeoutMs))
        return {false, QStringLiteral("%1 did not start: %2").arg(program, process.errorString())};
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed process time to end, so that the output read next is as complete as it
        // can be.
        process.waitForFinished(5000);
        return {false, QString::fromLocal8Bit(process.readAll()) +
                           QStringLiteral("\n%1 did not finish within %2 s").arg(program).arg(timeoutMs / 1000)};
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    // The exit code means something only after a normal exit, so a crashed tool must be ruled out
    // separately.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {ok, ok ? output : output + QStringLiteral("\n%1 exited with %2").arg(program).arg(process.exitCode())};
}

bool PostgresCluster::prepare() {
    // The superuser gets the name user(), the same one createDatabase() and urlFor() connect with.
    // The C locale makes sorting independent of the machine's language settings.
    const Outcome init =
        run(QStringLiteral("initdb"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), user(), QStringLiteral("-A"),
             QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
             QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
            kInitTimeoutMs);
    if (!init.ok) {
        fail(QStringLiteral("initdb failed: %1").arg(lastLines(init.output, 20)));
        return false;
    }

    // Appended, so these win over initdb's defaults. A throwaway cluster needs no durability.
    QFile conf(dataDir() + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append | QIODevice::Text)) {
        fail(QStringLiteral("could not write %1: %2").arg(conf.fileName(), conf.errorString()));
        return false;
    }
    // The socket goes into the cluster's own folder because the default folder may not be writable
    // for the account in use.
    conf.write(QStringLiteral("\nlisten_addresses = '127.0.0.1'\n"
                              "unix_socket_directories = %1\n"
                              "fsync = off\n"
                              "synchronous_commit = off\n"
                              "full_page_writes = off\n")
                   .arg(confQuoted(folder()))
                   .toUtf8());
    conf.close();

    QFile hba(dataDir() + QStringLiteral("/pg_hba.conf"));
    // Truncating keeps the existing file and with it its owner. When root writes here, the file
    // still belongs to the account the server runs as.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        fail(QStringLiteral("could not write %1: %2").arg(hba.fileName(), hba.errorString()));
        return false;
    }
    hba.write("local all all trust\n"
              "host all all 127.0.0.1/32 trust\n");
    return true;
}

bool PostgresCluster::start() {
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        m_port = freePort();
        if (m_port == 0) {
            fail(QStringLiteral("no free port on 127.0.0.1"));
            return false;
        }
        // The log grows across attempts, so its size beforehand marks where this attempt's
        // messages begin; a missing file counts as 0. Without it, a port clash from the first
        // attempt would make an unrelated later error look like another clash.
        const qint64 logOffset = QFileInfo(logFile()).size();
        const Outcome started =
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), logFile(), QStringLiteral("-o"),
                 QStringLiteral("-p %1").arg(m_port), QStringLiteral("-w"), QStringLiteral("-t"),
                 QString::number(kStartTimeoutSeconds), QStringLiteral("start")},
                (kStartTimeoutSeconds + 10) * 1000);
        if (started.ok) return true;
        const QString log = logSince(logOffset);
        // Only a port clash is worth a new port. A clash on the third and last attempt is reported
        // like any other error.
        if (attempt < kStartAttempts && log.contains(QStringLiteral("Address already in use"))) {
            stop();
            continue;
        }
        fail(QStringLiteral("pg_ctl start failed: %1\n%2").arg(lastLines(started.output, 10), lastLines(log, 20)));
        return false;
    }
    return false;
}

bool PostgresCluster::createDatabase(const QString& name, QString* error) {
    // The -w option keeps createdb from asking for a password, which nobody could type here. The
    // error text is written only on failure, so error must point to a string.
    const Outcome created = run(QStringLiteral("createdb"),
                                {QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port),
                                 QStringLiteral("-U"), user(), QStringLiteral("-w"), name},
                                kCommandTimeoutMs);
    if (!created.ok) *error = lastLines(created.output, 10);
    return created.ok;
}

void PostgresCluster::stop() {
    const QString pidFile = dataDir() + QStringLiteral("/postmaster.pid");
    // Before the folder exists the path above is just /data/postmaster.pid, which is not ours,
    // hence the test of m_dir. A missing pid file means there is nothing to stop, so fail() and
    // the destructor can both call this.
    if (!m_dir || !QFile::exists(pidFile)) return;
    // Immediate mode skips the orderly shutdown work, as the data is thrown away. pg_ctl waits up
    // to 20 seconds, less than the 30 that run() allows.
    const Outcome stopped =
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("stop")},
            kCommandTimeoutMs);
    if (stopped.ok || !QFile::exists(pidFile)) return;
    // pg_ctl stalled or failed: end the postmaster directly (its children follow it), but only
    // when the pid in the file still belongs to a postgres process.
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The pid is on the file's first line. Unreadable text turns into 0, and the check for a
    // positive number matters because kill() with 0 would signal the test's own process group.
    const pid_t pid = file.readLine().trimmed().toInt();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "postgres") ::kill(pid, SIGKILL);
}

void PostgresCluster::fail(const QString& reason) {
    m_available = false;
    m_whyNot = reason;
    // Stops the server but leaves the folder and its log in place until the destructor. An early
    // failure without a folder makes this a no-op.
    stop();
}

QString PostgresCluster::logSince(qint64 offset) const {
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly)) return {};
    // The offset is in bytes, matching the file size start() took. If the first attempt left 1,200
    // bytes, the second one's text is read from byte 1,200 on.
    log.seek(offset);
    return QString::fromLocal8Bit(log.readAll());
}

}  // namespace quillo::test
