// quillo-server: accounts, device sessions and one cloud backup per account for Quillo-AI,
// on SQLite (no set-up) or a shared PostgreSQL.

#include "Database.h"
#include "HttpServer.h"
#include "Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

using namespace quillo::server;

// "2G", "500M", "1048576": a size in bytes; nothing when it does not read.
std::optional<std::uint64_t> readSize(const QString& text) {
    QString digits = text.trimmed().toUpper();
    std::uint64_t unit = 1;
    if (digits.endsWith(QLatin1Char('K'))) unit = 1ull << 10;
    if (digits.endsWith(QLatin1Char('M'))) unit = 1ull << 20;
    if (digits.endsWith(QLatin1Char('G'))) unit = 1ull << 30;
    if (unit != 1) digits.chop(1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok || value == 0) return std::nullopt;
    return value * unit;
}

int fail(const QString& message) {
    std::fprintf(stderr, "quillo-server: %s\n", message.toUtf8().constData());
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Termination signals are taken by one thread, which stops the server: blocked here, before
    // any other thread exists, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Accounts, devices and cloud backups for Quillo-AI."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder (database, backups)."),
                                  QStringLiteral("dir"), QStringLiteral("/var/lib/quillo-server"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port to listen on."),
                                    QStringLiteral("addr:port"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("postgresql://user:password@host:port/name, or an SQLite "
                                                     "file (default: quillo.db in the data folder)."),
                                      QStringLiteral("url"));
    const QCommandLineOption appData(QStringLiteral("app-data"),
                                     QStringLiteral("File served as /datas/appDatas.json (default: the shipped one)."),
                                     QStringLiteral("file"));
    const QCommandLineOption noRegister(QStringLiteral("no-register"), QStringLiteral("Refuse new accounts."));
    const QCommandLineOption invitations(QStringLiteral("invitations"),
                                         QStringLiteral("New accounts need an unused invitation code."));
    const QCommandLineOption addInvitation(QStringLiteral("add-invitation"),
                                           QStringLiteral("Store an invitation code, then exit."),
                                           QStringLiteral("code"));
    const QCommandLineOption quota(QStringLiteral("quota"), QStringLiteral("Largest backup (e.g. 2G, 500M)."),
                                   QStringLiteral("size"), QStringLiteral("2G"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("TLS certificate (PEM)."),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("TLS private key (PEM)."),
                                 QStringLiteral("file"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Connections served at once, one thread and one database "
                                                    "connection each (default 128; 32 on PostgreSQL)."),
                                     QStringLiteral("n"));
    const QCommandLineOption staleSeconds(QStringLiteral("stale-upload-seconds"),
                                          QStringLiteral("An upload silent this long is abandoned."),
                                          QStringLiteral("seconds"), QStringLiteral("120"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No line per request."));
    parser.addOptions({data, listen, database, appData, noRegister, invitations, addInvitation, quota, cert, key,
                       threads, staleSeconds, quiet});
    parser.process(app);

    const QString dataFolder = QDir(parser.value(data)).absolutePath();
    if (!QDir().mkpath(dataFolder)) return fail(QStringLiteral("cannot create the data folder ") + dataFolder);
    const QString listenText = parser.value(listen);
    const qsizetype colon = listenText.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? listenText.mid(colon + 1).toInt(&portOk) : 0;
    if (!portOk || port < 0 || port > 65535) return fail(QStringLiteral("--listen wants ADDRESS:PORT"));
    const std::string host = listenText.left(colon).remove(QLatin1Char('[')).remove(QLatin1Char(']')).toStdString();
    const std::optional<std::uint64_t> quotaBytes = readSize(parser.value(quota));
    if (!quotaBytes) return fail(QStringLiteral("--quota wants a size such as 2G"));
    if (parser.isSet(cert) != parser.isSet(key)) return fail(QStringLiteral("--cert and --key go together"));

    ServiceOptions options;
    options.dataFolder = dataFolder;
    options.registrationOpen = !parser.isSet(noRegister);
    options.invitationsRequired = parser.isSet(invitations);
    options.quotaBytes = *quotaBytes;
    options.staleUpload = std::chrono::seconds(std::max(0, parser.value(staleSeconds).toInt()));

    HttpOptions http;
    QFile appDataFile(parser.isSet(appData) ? parser.value(appData) : QStringLiteral(":/quillo-server/appDatas.json"));
    if (!appDataFile.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + appDataFile.fileName());
    http.appData = appDataFile.readAll();
    http.certificate = parser.value(cert);
    http.key = parser.value(key);
    const bool sharedDatabase = parser.value(database).startsWith(QLatin1String("postgres"));
    // Each thread keeps a database connection: on PostgreSQL several processes share the
    // server's connection limit (100 by default).
    http.threads = parser.isSet(threads) ? std::clamp(parser.value(threads).toInt(), 1, 512)
                   : sharedDatabase      ? 32
                                         : 128;
    http.log = !parser.isSet(quiet);

    try {
        const QString databaseSpec =
            parser.isSet(database) ? parser.value(database) : dataFolder + QStringLiteral("/quillo.db");
        auto db = std::make_shared<Database>(databaseSpec);
        const int version = db->migrate();
        auto service = std::make_shared<Service>(db, options);
        if (parser.isSet(addInvitation)) {
            service->addInvitation(parser.value(addInvitation));
            std::fprintf(stderr, "quillo-server: invitation stored\n");
            return 0;
        }
        service->removeLeftovers();
        HttpServer server(service, http);
        if (!server.bind(host, port)) return fail(QStringLiteral("cannot listen on ") + listenText);
        std::fprintf(stderr, "quillo-server: schema %d, %s, listening on %s:%d\n", version,
                     db->isPostgres() ? "PostgreSQL" : "SQLite", host.c_str(), server.port());
        std::thread stopper([&server, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
        });
        server.run();
        // Stopped by something else than a signal: the waiting thread is woken by one.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        std::fprintf(stderr, "quillo-server: stopped\n");
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
    return 0;
}
