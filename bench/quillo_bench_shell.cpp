// The real application from launch to its home screen: the shipped catalogue, a chat list of
// 200 chats, every remote party on a loopback server. Each iteration starts the binary on the
// same prepared home and reads the figures its automation steps write:
//   start to home   launch until the first frame drawn with the home, less the 300 ms pause
//                   the start gate keeps after loading (the 600 ms slide comes after that frame)
//   resident_MB     resident memory once the home has slid in
//   frame_*         frames swapped while the home slides in (600 ms)
// The platform is the environment's (offscreen by default; xcb under xvfb-run for GL).

#include <benchmark/benchmark.h>

#include "chat/ChatListStore.h"
#include "chat/ChatTile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "support/LoopbackServer.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kChats = 200;
constexpr double kGatePauseMs = 300;

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A home whose data root holds 200 chats in four groups, and the steps the application runs.
QString preparedHome() {
    static const QString home = [] {
        const QString path = quillo::test::TempHome::makeDir(QStringLiteral("bench-shell"));
        quillo::DataRoot::set(path + QStringLiteral("/Quillo-AI"));
        std::vector<quillo::ChatTileGroup> groups;
        for (int i = 0; i < kChats; ++i) {
            if (i % 50 == 0)
                groups.push_back(quillo::ChatTileGroup{QStringLiteral("分组%1").arg(i / 50 + 1), {}, false});
            quillo::ChatTile tile;
            tile.senderId = 100 + i % 14;
            tile.chatTileUID = QStringLiteral("QUILLOD%1HKM7S3S45ML%2").arg(i % 28 + 1).arg(i);
            tile.chatTileName = QStringLiteral("学生%1").arg(i);
            tile.tileTitle = tile.chatTileName + QStringLiteral(" (AI)");
            tile.tileSubtitle = QStringLiteral("老师好，今天也要加油哦");
            tile.unreadNum = i % 5;
            tile.storageInfo = Json{{"isAI", true}};
            groups.back().chatTiles.push_back(std::move(tile));
        }
        writeWhole(quillo::ChatListStore::listPath(), quillo::encodeJson(quillo::chatListJson(groups)));
        writeWhole(path + QStringLiteral("/steps.txt"), "frameWith homeWide 60000\nframes 600\nquit\n");
        return path;
    }();
    return home;
}

struct Figures {
    bool ok = false;
    QString output;
    double startToHomeMs = 0;
    double residentMb = 0;
    double frames = 0;
    double frameMeanMs = 0;
    double frameLongestMs = 0;
};

Figures launch(const quillo::test::LoopbackServer& remote) {
    const QString home = preparedHome();
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QUILLO_AUTOMATION"), home + QStringLiteral("/steps.txt"));
    for (const char* name : {"QUILLO_SERVER", "QUILLO_WIKI_API", "QUILLO_WIKI_IMAGES"})
        env.insert(QString::fromLatin1(name), remote.baseUrl());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    const double launched = steadyMs();
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../shell/quillo"), {});
    Figures out;
    if (!app.waitForFinished(90000)) app.kill();
    out.output = QString::fromUtf8(app.readAll());
    static const QRegularExpression homeDrawn(QStringLiteral("automation frame homeWide: ([0-9.]+) ms"));
    static const QRegularExpression slide(QStringLiteral(
        "automation frames: ([0-9]+) frames, mean ([0-9.]+) ms, longest ([0-9.]+) ms, resident ([0-9.]+) MB"));
    const auto drawn = homeDrawn.match(out.output);
    const auto slid = slide.match(out.output);
    if (app.exitCode() != 0 || !drawn.hasMatch() || !slid.hasMatch()) return out;
    out.ok = true;
    out.startToHomeMs = drawn.captured(1).toDouble() - launched - kGatePauseMs;
    out.frames = slid.captured(1).toDouble();
    out.frameMeanMs = slid.captured(2).toDouble();
    out.frameLongestMs = slid.captured(3).toDouble();
    out.residentMb = slid.captured(4).toDouble();
    return out;
}

void BM_StartToHome(benchmark::State& state) {
    // The application's own server answers the application data; the wiki listing never
    // answers during a run, as on a slow network, so the synchronisation stays pending.
    quillo::test::LoopbackServer remote;
    remote.reply("GET", "/datas/appDatas.json", 200,
                 R"({"schoolList":["晨星学园"],"adtitle":"","adcontent":"","adimage":""})");
    remote.get("/api/v1/data/students/.*",
               [&remote](const httplib::Request&, httplib::Response&) { remote.waitUntilStopped(); });

    // The first start writes the device identity and the folder tree; the timed ones find them.
    if (const Figures first = launch(remote); !first.ok) {
        state.SkipWithError(("the application did not reach its home:\n" + first.output.toStdString()).c_str());
        return;
    }
    Figures sum;
    for (auto _ : state) {
        const Figures run = launch(remote);
        if (!run.ok) {
            state.SkipWithError(("the application did not reach its home:\n" + run.output.toStdString()).c_str());
            return;
        }
        state.SetIterationTime(run.startToHomeMs / 1000.0);
        sum.residentMb += run.residentMb;
        sum.frames += run.frames;
        sum.frameMeanMs += run.frameMeanMs;
        sum.frameLongestMs = std::max(sum.frameLongestMs, run.frameLongestMs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["resident_MB"] = sum.residentMb / n;
    state.counters["slide_frames"] = sum.frames / n;
    state.counters["frame_mean_ms"] = sum.frameMeanMs / n;
    state.counters["frame_longest_ms"] = sum.frameLongestMs;
}
BENCHMARK(BM_StartToHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
