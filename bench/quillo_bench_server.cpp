// quillo-server under load, each figure beside its yardstick from the same run. The server is the
// real program on loopback, with its database in a temporary folder (SQLite) or a throwaway
// PostgreSQL cluster.
//   BM_BackupTransfer      upload and download of one backup (1 GiB; QUILLO_BENCH_BACKUP_MB
//                          changes it): MB/s beside `cp` of the same file on the same disk
//                          (goal: ratio at least 0.7), and how much the server's resident memory
//                          grew meanwhile (goal: under 32 MB)
//   BM_ListUnderLoad/0, /1 200 clients listing their backups at once, SQLite (/0) and
//                          PostgreSQL (/1): latency p50 and p99
//   BM_LoginUnderLoad      50 clients signing in at once: p50 and p99, beside one login alone
//                          (Argon2id at the interactive limits is most of it)
//   BM_ManyAccounts        10,000 accounts with a backup each: start-up time and list latency,
//                          beside the same with one account
// Figures only, never pass/fail.

#include <benchmark/benchmark.h>

#include "support/PostgresCluster.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Takes the vector by value because sorting must not reorder the caller's latencies. The rank is
// rounded to the nearest index: for 100 values and p = 0.99, 0.99 * 99 + 0.5 = 98.51, so index 98,
// the second largest. An empty vector gives 0, and the min keeps the index within range.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5))];
}

// VmRSS or VmHWM of a process, in MB.
double memoryOf(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // `field` must include its colon, as in "VmRSS:", because skipping strlen + 1 characters steps
    // over the name and the separator after it. The kernel reports kB, so "20480 kB" becomes 20480
    // / 1024 = 20 MB. A process that has gone yields 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Owns one server process for the length of a scope. The constructor blocks until the server
// reports that it listens, exits, or 60 seconds pass, so callers look at `ready` before relying on
// the port.
class Server {
public:
    Server(const QString& data, const QString& database = {}) {
        // Binding to port 0 lets the system pick a free port. The probe has to close before the
        // server starts, or the server could not bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QStringList arguments{QStringLiteral("--data"),   data,
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                              QStringLiteral("--quiet"),  QStringLiteral("--quota"),
                              QStringLiteral("4G")};
        if (!database.isEmpty()) arguments << QStringLiteral("--database") << database;
        QElapsedTimer clock;
        clock.start();
        // With both channels merged, the start-up message is found whether it goes to standard
        // output or standard error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUILLO_SERVER_BINARY), arguments);
        QByteArray log;
        // The output accumulates in `log`, so the phrase is recognised even when it arrives split
        // over two reads. The 20 ms is only the longest single wait: new output ends it early, so
        // it does not round the start-up time.
        while (!log.contains("listening on") && clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(20);
            log += process.readAll();
        }
        // Set on failure too, when it holds the time until the wait was given up.
        startMs = double(clock.nsecsElapsed()) / 1e6;
        ready = log.contains("listening on");
    }
    ~Server() {
        // Asks for an orderly exit and waits up to ten seconds, so a later server or database
        // connection can open the same folder. If the process is still running then, QProcess's
        // own destructor kills it.
        process.terminate();
        process.waitForFinished(10000);
    }
    qint64 pid() const { return process.processId(); }

    int port = 0;
    bool ready = false;
    double startMs = 0;
    QProcess process;
};

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// BM_LoginUnderLoad sends this same body to /api/login, so the password here has to stay identical
// for sign-up and login.
Json registration(const std::string& name) {
    return Json{{"username", name}, {"password", "secret-1"}, {"email", name + "@example.cn"},
                {"deviceId", "d"},  {"deviceName", "电脑"},   {"platform", "Linux"}};
}

std::string signUp(httplib::Client& client, const std::string& name) {
    auto result = client.Post("/api/register", registration(name).dump(), "application/json");
    // The result is empty when no response came, so it is tested before its status is read. Either
    // failure, or a reply without a token, gives an empty string.
    if (!result || result->status != 200) return {};
    return Json::parse(result->body).value("token", std::string());
}

void BM_BackupTransfer(benchmark::State& state) {
    const qint64 megabytes = qEnvironmentVariableIsSet("QUILLO_BENCH_BACKUP_MB")
                                 ? qEnvironmentVariableIntValue("QUILLO_BENCH_BACKUP_MB")
                                 : 1024;
    const qint64 size = megabytes << 20;
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("bench-transfer"));
    const QString source = folder + QStringLiteral("/backup.zip");
    {
        std::ofstream out(source.toStdString(), std::ios::binary);
        std::vector<char> block(1 << 20);
        // Each byte is bits 13 to 20 of the product, so the block is not one constant value: i = 0
        // gives 0 and i = 1 gives 187.
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
        // `size` is a whole number of MiB, so whole blocks add up to it exactly. The upload below
        // announces this same size as its body length. Leaving the scope closes the stream, so the
        // file is complete before anything reads it.
        for (qint64 written = 0; written < size; written += qint64(block.size()))
            out.write(block.data(), qint64(block.size()));
    }
    Server server(folder + QStringLiteral("/server"));
    if (!server.ready) return state.SkipWithError("the server did not start");
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    const std::string token = signUp(client, "teacher");
    if (token.empty()) return state.SkipWithError("no account");

    for (auto _ : state) {
        // The yardstick: the same bytes copied on the same disk.
        QFile::remove(folder + QStringLiteral("/copy.zip"));
        QElapsedTimer clock;
        clock.start();
        // The sync makes the copy's time include reaching the disk rather than just the page
        // cache. The quotes keep a path with spaces in one piece.
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("cp '%1' '%2' && sync '%2'").arg(source, folder + "/copy.zip")});
        const double cpSeconds = double(clock.nsecsElapsed()) / 1e9;
        QFile::remove(folder + QStringLiteral("/copy.zip"));

        // Resident memory sampled while the backup travels (the peak mark already holds the 64 MiB
        // the account's password hash took once).
        const double rssBefore = memoryOf(server.pid(), "VmRSS:");
        // Both atomics are shared with the sampler thread. While it runs it is the sole writer of
        // rssPeak, so the separate load and store in its max cannot lose an update.
        std::atomic<bool> transferring = true;
        std::atomic<double> rssPeak = rssBefore;
        std::thread sampler([&] {
            while (transferring) {
                rssPeak = std::max(rssPeak.load(), memoryOf(server.pid(), "VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Held by shared_ptr because the upload callback is stored in a std::function, which needs
        // a copyable callable, and a file stream cannot be copied.
        auto file = std::make_shared<std::ifstream>(source.toStdString(), std::ios::binary);
        clock.restart();
        auto uploaded = client.Post(
            "/api/upload", bearer(token), static_cast<size_t>(size),
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                // `length` is what remains of the body, so each call sends at most 1 MiB and the
                // backup is never held whole in the benchmark's memory. With 1.5 MiB left, one
                // call sends 1 MiB and the next 0.5 MiB.
                std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
                file->seekg(std::streamoff(offset));
                file->read(buffer.data(), std::streamsize(buffer.size()));
                return sink.write(buffer.data(), size_t(file->gcount()));
            },
            "application/octet-stream");
        const double uploadSeconds = double(clock.nsecsElapsed()) / 1e9;
        // Each way out from here must stop and join the sampler first: destroying a joinable
        // std::thread ends the program, and the thread uses locals of this function.
        if (!uploaded || uploaded->status != 200) {
            transferring = false;
            sampler.join();
            return state.SkipWithError("the upload failed");
        }
        const std::string name = Json::parse(uploaded->body)["file"];

        std::ofstream out((folder + QStringLiteral("/downloaded.zip")).toStdString(), std::ios::binary);
        clock.restart();
        // The name comes from the server's upload reply and is percent-encoded to be valid in a
        // URL path. The receiver writes each piece to disk as it arrives, and returning true keeps
        // the transfer going.
        auto downloaded =
            client.Get(("/api/download/" + QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString()).c_str(),
                       bearer(token), [&](const char* data, size_t length) {
                           out.write(data, std::streamsize(length));
                           return true;
                       });
        // Counts the stream's last buffered bytes in the download time.
        out.flush();
        const double downloadSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (!downloaded || downloaded->status != 200) {
            transferring = false;
            sampler.join();
            return state.SkipWithError("the download failed");
        }
        // Sampling ends only after the download, so the peak covers both directions.
        transferring = false;
        sampler.join();

        const double mb = double(size) / double(1 << 20);
        state.counters["backup_MB"] = mb;
        state.counters["cp_MBps"] = mb / cpSeconds;
        state.counters["upload_MBps"] = mb / uploadSeconds;
        state.counters["download_MBps"] = mb / downloadSeconds;
        // Same bytes on both sides, so the ratio of times equals the ratio of speeds. If cp takes
        // 2 s and the upload 2.5 s, the ratio is 0.8, above the 0.7 goal.
        state.counters["upload_ratio"] = cpSeconds / uploadSeconds;
        state.counters["download_ratio"] = cpSeconds / downloadSeconds;
        state.counters["ratio_goal"] = 0.7;
        state.counters["server_rss_growth_MB"] = rssPeak - rssBefore;
        state.counters["server_rss_goal_MB"] = 32;
    }
}
BENCHMARK(BM_BackupTransfer)->Unit(benchmark::kSecond)->Iterations(1);

// `clients` threads each doing `each` calls of `call`; the latencies in ms.
template <class Call>
std::vector<double> underLoad(int clients, int each, Call call) {
    // One vector per thread, all created before the threads start, so each thread appends to its
    // own without a lock.
    std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
    std::atomic<int> readyCount = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // Threads report in and then spin until `go`, so all of them exist before the first
            // call and thread creation stays out of the latencies.
            ++readyCount;
            while (!go) std::this_thread::yield();
            for (int i = 0; i < each; ++i) {
                const auto start = std::chrono::steady_clock::now();
                // `call` is shared by all threads and runs concurrently, so whatever it captures
                // must tolerate that. Its return value is dropped, and a failed call's latency is
                // recorded like any other.
                call(c);
                perClient[size_t(c)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        });
    while (readyCount < clients) std::this_thread::yield();
    go = true;
    // Joining comes before reading perClient, which the threads write without locks.
    for (std::thread& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& latencies : perClient) all.insert(all.end(), latencies.begin(), latencies.end());
    return all;
}

void BM_ListUnderLoad(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    // Declared before the server so that it is destroyed after it: the database outlives the
    // process that uses it.
    std::unique_ptr<quillo::test::PostgresCluster> cluster;
    if (postgres) {
        cluster = std::make_unique<quillo::test::PostgresCluster>();
        if (!cluster->available()) return state.SkipWithError(cluster->whyNot().toStdString().c_str());
    }
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("bench-list"));
    Server server(folder, postgres ? cluster->url() : QString());
    if (!server.ready) return state.SkipWithError("the server did not start");
    constexpr int clients = 200;
    // Twenty accounts, ten clients each, every one with a backup to list.
    std::vector<std::string> tokens;
    {
        httplib::Client setup("127.0.0.1", server.port);
        for (int a = 0; a < 20; ++a) {
            tokens.push_back(signUp(setup, "teacher" + std::to_string(a)));
            setup.Post("/api/upload", bearer(tokens.back()), std::string(1000, 'b'), "application/octet-stream");
        }
    }
    for (auto _ : state) {
        std::atomic<int> failures = 0;
        const std::vector<double> latencies = underLoad(clients, 10, [&](int c) {
            // underLoad starts fresh threads, so each gets its own client, reuses it for its ten
            // calls and frees it on exit. Creating it falls within the thread's first latency.
            thread_local std::unique_ptr<httplib::Client> client;
            if (!client) client = std::make_unique<httplib::Client>("127.0.0.1", server.port);
            // Clients 0, 20, 40 and so on up to 180 share the first account's token, which gives
            // ten clients per account.
            auto result = client->Get("/api/uploads", bearer(tokens[size_t(c % 20)]));
            if (!result || result->status != 200) ++failures;
        });
        state.counters["clients"] = clients;
        state.counters["requests"] = double(latencies.size());
        // Failed requests are also among the latencies, so read the percentiles together with this
        // count.
        state.counters["failures"] = failures.load();
        state.counters["p50_ms"] = percentile(latencies, 0.5);
        state.counters["p99_ms"] = percentile(latencies, 0.99);
    }
}
BENCHMARK(BM_ListUnderLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoginUnderLoad(benchmark::State& state) {
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("bench-login"));
    Server server(folder);
    if (!server.ready) return state.SkipWithError("the server did not start");
    constexpr int clients = 50;
    {
        httplib::Client setup("127.0.0.1", server.port);
        for (int a = 0; a < clients; ++a) signUp(setup, "teacher" + std::to_string(a));
    }
    // A new client for each call means every measured login includes connecting. The long read
    // timeout leaves room for logins that wait behind others.
    auto login = [&](int c) {
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(120, 0);
        Json body = registration("teacher" + std::to_string(c));
        return client.Post("/api/login", body.dump(), "application/json");
    };
    for (auto _ : state) {
        // One thread logs in five times in turn, and its median is the third smallest. The loaded
        // run below gives 50 * 2 = 100 latencies.
        const std::vector<double> alone = underLoad(1, 5, login);
        std::atomic<int> failures = 0;
        const std::vector<double> latencies = underLoad(clients, 2, [&](int c) {
            auto result = login(c);
            if (!result || result->status != 200) ++failures;
        });
        state.counters["clients"] = clients;
        state.counters["failures"] = failures.load();
        state.counters["alone_ms"] = percentile(alone, 0.5);
        state.counters["p50_ms"] = percentile(latencies, 0.5);
        state.counters["p99_ms"] = percentile(latencies, 0.99);
    }
}
BENCHMARK(BM_LoginUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

// The start-up time of a server over a data folder, and its list latency for one account.
struct Figures {
    double startMs = 0;
    double listP50Ms = 0;
};
Figures measure(const QString& folder, const std::string& token) {
    Server server(folder);
    Figures figures;
    figures.startMs = server.startMs;
    httplib::Client client("127.0.0.1", server.port);
    // One worker thread makes 200 requests in turn, so a single client can be shared by reference.
    // The server stops when this function returns.
    const std::vector<double> latencies = underLoad(1, 200, [&](int) { client.Get("/api/uploads", bearer(token)); });
    figures.listP50Ms = percentile(latencies, 0.5);
    return figures;
}

void BM_ManyAccounts(benchmark::State& state) {
    constexpr int accounts = 10000;
    const QString few = quillo::test::TempHome::makeDir(QStringLiteral("bench-few"));
    const QString many = quillo::test::TempHome::makeDir(QStringLiteral("bench-many"));
    std::string fewToken;
    std::string manyToken;
    // A real server run creates the database and the first account in each folder. It stops at the
    // end of each pass, before the seeding below opens the file.
    for (const QString& folder : {few, many}) {
        Server server(folder);
        if (!server.ready) return state.SkipWithError("the server did not start");
        httplib::Client client("127.0.0.1", server.port);
        const std::string token = signUp(client, "teacher");
        client.Post("/api/upload", bearer(token), std::string(1000, 'b'), "application/octet-stream");
        (folder == few ? fewToken : manyToken) = token;
    }
    {
        // The others written straight into the database, with the first account's password hash:
        // hashing 10,000 passwords would be most of the run.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(many + QStringLiteral("/quillo.db"));
        db.open();
        QSqlQuery query(db);
        // Only the account signed up above exists at this point, so the first row is its hash.
        query.exec(QStringLiteral("SELECT password_hash FROM users"));
        query.next();
        const QString hash = query.value(0).toString();
        // One transaction around all 20,000 inserts spares SQLite a commit to disk for each.
        db.transaction();
        QDir().mkpath(many + QStringLiteral("/backups"));
        for (int a = 1; a <= accounts; ++a) {
            const QString name = QStringLiteral("seeded%1").arg(a);
            // Prepared anew on each pass because the same query object alternates between the two
            // INSERT statements.
            query.prepare(QStringLiteral("INSERT INTO users (username, username_key, email, password_hash, "
                                         "created_at) VALUES (?, ?, ?, ?, '2026-12-18 00:00:00') RETURNING id"));
            for (const QVariant& value :
                 {QVariant(name), QVariant(name), QVariant(name + "@example.cn"), QVariant(hash)})
                query.addBindValue(value);
            query.exec();
            // RETURNING makes the insert yield a row, and next() has to step onto it before the id
            // can be read. finish() then releases the statement so the query can be reused.
            query.next();
            const qint64 id = query.value(0).toLongLong();
            query.finish();
            // The row stores the path relative to the data folder, and the file is created at that
            // same place: id 2 gives backups/2/seed.zip.
            const QString stored = QStringLiteral("backups/%1/seed.zip").arg(id);
            QDir().mkpath(many + QStringLiteral("/backups/%1").arg(id));
            QFile file(many + QLatin1Char('/') + stored);
            file.open(QIODevice::WriteOnly);
            // Three bytes, matching the size of 3 written in the backups row.
            file.write("zip");
            query.prepare(QStringLiteral("INSERT INTO backups (user_id, name, size, created_at, stored_file) VALUES "
                                         "(?, ?, 3, '2026-12-18T00:00:00.000Z', ?)"));
            query.addBindValue(id);
            query.addBindValue(name + QStringLiteral(" backup.zip"));
            query.addBindValue(stored);
            query.exec();
        }
        db.commit();
        db.close();
    }
    // Runs after the block so that `db` and `query` are already destroyed. Qt requires that no
    // handle to a connection is still in use when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    for (auto _ : state) {
        // The two servers run one after the other, never together. Both tokens belong to an
        // account with one small backup, so the lists match and the difference lies in the other
        // accounts.
        const Figures one = measure(few, fewToken);
        const Figures tenThousand = measure(many, manyToken);
        // The extra one is the account signed up through the server, making 10,001.
        state.counters["accounts"] = accounts + 1;
        state.counters["start_ms_1"] = one.startMs;
        state.counters["start_ms_10k"] = tenThousand.startMs;
        state.counters["list_p50_ms_1"] = one.listP50Ms;
        state.counters["list_p50_ms_10k"] = tenThousand.listP50Ms;
    }
}
BENCHMARK(BM_ManyAccounts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
