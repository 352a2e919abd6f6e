// The real application from launch to its home screen: the shipped catalogue, a chat list of
// 200 chats, every remote party on a loopback server. Each iteration starts the binary on the
// same prepared home and reads the figures its automation steps write:
//   start to home   launch until the first frame drawn with the home, less the 300 ms pause
//                   the start gate keeps after loading (the 600 ms slide comes after that frame)
//   resident_MB     resident memory once the home has slid in
//   frame_*         frames swapped while the home slides in (600 ms)
// The platform is the environment's (offscreen by default; xcb under xvfb-run for GL).

#include <benchmark/benchmark.h>

#include "StartupHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace {

using quillo::bench::steadyMs;

// A home whose data root holds 200 chats, and the steps the application runs.
QString preparedHome() {
    static const QString home = [] {
        const QString path = quillo::bench::seededHome(QStringLiteral("bench-shell"));
        QFile steps(path + QStringLiteral("/steps.txt"));
        if (steps.open(QIODevice::WriteOnly)) steps.write("frameWith homeWide 60000\nframes 600\nquit\n");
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

Figures launch(const quillo::bench::StartupRemote& remote) {
    const QString home = preparedHome();
    QProcess app;
    QProcessEnvironment env = quillo::bench::startupEnvironment(home, remote);
    env.insert(QStringLiteral("QUILLO_AUTOMATION"), home + QStringLiteral("/steps.txt"));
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
    out.startToHomeMs = drawn.captured(1).toDouble() - launched - quillo::bench::gatePauseMs;
    out.frames = slid.captured(1).toDouble();
    out.frameMeanMs = slid.captured(2).toDouble();
    out.frameLongestMs = slid.captured(3).toDouble();
    out.residentMb = slid.captured(4).toDouble();
    return out;
}

void BM_StartToHome(benchmark::State& state) {
    const quillo::bench::StartupRemote remote;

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
