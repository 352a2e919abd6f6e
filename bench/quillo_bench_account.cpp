// Packing a data root next to the zip command, and the memory a 500 MB backup costs on its
// way through packing, upload, download and extraction (everything streams).

#include <benchmark/benchmark.h>

#include "BenchMemory.h"
#include "account/BackupArchive.h"
#include "account/ServerClient.h"
#include "store/AppSettings.h"
#include "support/AccountServer.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <random>
#include <string>

namespace {

// The static folder is created on the first call and removed with all its contents at process
// exit, so the trees and archives of every benchmark here live and vanish together.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-account-XXXXXX"));
    return dir;
}

// `files` files of `bytes` each below `root`, spread over a few folders: every other file is
// text-like (compressible, as conversations are), the rest random (as pictures are).
void makeTree(const QString& root, int files, qint64 bytes, bool allRandom) {
    // The fixed seed gives the same bytes on every run, which keeps the archive sizes comparable
    // between runs.
    std::mt19937_64 random(11);
    static const std::string phrase =
        "{\"senderId\":10001,\"messageContentList\":[\"老师，今天的作业我已经做完了\"],\"boxAlign\":false},";
    std::string buffer(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/AIChat/%1").arg(i % 10);
        QDir().mkpath(folder);
        // In a mixed tree the odd numbers are random. As the folder is i % 10, file 12 is text in
        // folder 2 and file 13 is random in folder 3, so no folder mixes the two kinds.
        if (allRandom || i % 2) {
            for (size_t k = 0; k + 8 <= buffer.size(); k += 8) {
                const uint64_t v = random();
                std::memcpy(&buffer[k], &v, 8);
            }
        } else {
            // Both lengths are cut to what is left of the buffer. A full phrase at the end would
            // make the string grow and the file exceed `bytes`.
            for (size_t k = 0; k < buffer.size(); k += phrase.size())
                buffer.replace(k, std::min(phrase.size(), buffer.size() - k), phrase, 0,
                               std::min(phrase.size(), buffer.size() - k));
            // A random digit every 997 bytes makes the text files differ from each other: 206
            // digits in a file of 204,800 bytes.
            for (size_t k = 0; k < buffer.size(); k += 997) buffer[k] = static_cast<char>('0' + random() % 10);
        }
        std::ofstream(QFile::encodeName(folder + QStringLiteral("/%1.json").arg(i)).toStdString(), std::ios::binary)
            .write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
}

// The tree is built once, on the first call, and both archive benchmarks then read the same files.
const QString& mediumTree() {
    static const QString root = [] {
        const QString path = workDir().path() + QStringLiteral("/medium");
        makeTree(path, 1000, 200 * 1024, false);  // 1,000 files, 200 MB
        return path;
    }();
    return root;
}

void BM_PackArchive(benchmark::State& state) {
    const QString archive = workDir().path() + QStringLiteral("/ours.zip");
    for (auto _ : state) {
        const quillo::PackResult result = quillo::packFolder(mediumTree(), archive, QByteArray("{}"));
        if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    }
    // The rate counts input bytes before compression, 204,800,000 per iteration. The factors
    // repeat the count and size given to makeTree in mediumTree and must change with them.
    state.SetBytesProcessed(state.iterations() * 1000 * 200 * 1024);
    state.counters["archive_MB"] = static_cast<double>(QFileInfo(archive).size()) / 1024 / 1024;
}
BENCHMARK(BM_PackArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZipCommand(benchmark::State& state) {
    const QString archive = workDir().path() + QStringLiteral("/zip-command.zip");
    for (auto _ : state) {
        // zip updates an archive that already exists, so the old one goes first and each iteration
        // packs from nothing.
        QFile::remove(archive);
        QProcess zip;
        // Running inside the tree with "." as the input keeps the entry names relative to its
        // root.
        zip.setWorkingDirectory(mediumTree());
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"), archive, QStringLiteral(".")});
        // -1 lifts the default limit of 30 seconds. The wait also returns false when zip could not
        // be started.
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(state.iterations() * 1000 * 200 * 1024);
    state.counters["archive_MB"] = static_cast<double>(QFileInfo(archive).size()) / 1024 / 1024;
}
// The compression runs in a child process, whose work the CPU time of this process would not show,
// hence the wall clock.
BENCHMARK(BM_ZipCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BackupMemory500MB(benchmark::State& state) {
    using namespace quillo;
    const QString root = workDir().path() + QStringLiteral("/large");
    makeTree(root, 250, 2 * 1024 * 1024, true);  // incompressible: the archive is 500 MB too
    const QString archive = workDir().path() + QStringLiteral("/large.zip");
    const QString downloaded = workDir().path() + QStringLiteral("/large-downloaded.zip");
    const QString restored = workDir().path() + QStringLiteral("/restored");

    test::AccountServer server;
    // The address is set before the client is built and stays in the environment of the whole
    // process afterwards.
    qputenv("QUILLO_SERVER", server.baseUrl().toUtf8());
    AppSettings& settings = quillo::test::services().settings();
    test::runTask(settings.load());
    ServerClient client(settings);
    const ServerResult account = test::runTask(
        client.registerAccount(QStringLiteral("bench"), QStringLiteral("secret1"), QStringLiteral("a@b.cn")));
    // The token from the registration is stored in the settings the client was built on, before
    // the first backup call.
    test::runTask(settings.set(QStringLiteral("accountToken"),
                               PrefValue{QString::fromStdString(account["token"].get<std::string>())}));

    for (auto _ : state) {
        bool ok = true;
        // Each step has its own peakGrowthMb call, which resets the peak, so one step's figure
        // does not carry into the next. The call stands left of `&& ok` so that a step still runs
        // after an earlier one failed.
        state.counters["pack_MB"] =
            quillo::bench::peakGrowthMb([&] { ok = packFolder(root, archive, QByteArray("{}")).ok && ok; });
        state.counters["upload_MB"] =
            quillo::bench::peakGrowthMb([&] { ok = isOk(test::runTask(client.uploadBackup(archive, {}))) && ok; });
        // The download asks for the first name the server lists, so the upload has to come before
        // it.
        const std::string name = test::runTask(client.listBackups())["files"][0]["name"].get<std::string>();
        state.counters["download_MB"] = quillo::bench::peakGrowthMb(
            [&] { ok = test::runTask(client.downloadBackup(QString::fromStdString(name), downloaded, {})).ok && ok; });
        // Extraction reads the downloaded copy, not the local archive, so it works on the file
        // that made the whole trip.
        state.counters["extract_MB"] =
            quillo::bench::peakGrowthMb([&] { ok = extractInto(downloaded, restored).ok && ok; });
        state.counters["archive_MB"] = static_cast<double>(QFileInfo(archive).size()) / 1024 / 1024;
        if (!ok) state.SkipWithError("a step failed");
    }
}
// The result is in the memory counters, not the time, so one round trip is enough.
BENCHMARK(BM_BackupMemory500MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
