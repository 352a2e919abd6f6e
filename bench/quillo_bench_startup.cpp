// The application's start against a yardstick, in one run: a bare Material ApplicationWindow
// with one Chinese label (quillo_bench_bare_window) and the application (shell/quillo) on a
// data root of 200 chats, launched in turn several times, offscreen and under Xvfb (xcb,
// OpenGL on llvmpipe). Medians of:
//   first frame   launch until the first frame is swapped
//   home          launch until the first frame drawn with the home, less the 300 ms pause the
//                 start gate keeps after loading; the bare window's home is its first frame
//   VmRSS, VmHWM  resident memory then, and its peak so far
// printed beside each other with the ratios application / bare window and their goals.
// Figures only, never pass/fail. QUILLO_BENCH_RUNS sets the number of launches (default 7).
// The xcb half uses the display in DISPLAY, else starts Xvfb itself, else is skipped.

#include <benchmark/benchmark.h>

#include "StartupHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using quillo::bench::steadyMs;

constexpr int defaultRuns = 7;
constexpr double firstFrameGoal = 1.3;
constexpr double homeGoal = 1.8;
constexpr double residentGoal = 1.3;

struct Launch {
    bool ok = false;
    QString output;
    double firstMs = 0;
    double homeMs = 0;
    double rssMb = 0;
    double hwmMb = 0;
};

int runs() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QUILLO_BENCH_RUNS", &ok);
    return ok && n > 0 ? n : defaultRuns;
}

QString binary(const QString& relative) { return QCoreApplication::applicationDirPath() + relative; }

// Starts the program and returns its merged output, empty when it did not end in time.
std::optional<QString> run(const QString& program, const QProcessEnvironment& env, double& launched) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    launched = steadyMs();
    process.start(program, {});
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return output;
}

Launch launchBare(const QProcessEnvironment& env) {
    static const QRegularExpression frame(
        QStringLiteral("bare first frame: ([0-9.]+) ms, VmRSS ([0-9]+) kB, VmHWM ([0-9]+) kB"));
    double launched = 0;
    Launch out;
    const auto output = run(binary(QStringLiteral("/quillo_bench_bare_window")), env, launched);
    out.output = output.value_or(QStringLiteral("(did not end cleanly)"));
    const auto m = frame.match(out.output);
    if (!output || !m.hasMatch()) return out;
    out.ok = true;
    out.firstMs = m.captured(1).toDouble() - launched;
    out.homeMs = out.firstMs;
    out.rssMb = m.captured(2).toDouble() / 1024.0;
    out.hwmMb = m.captured(3).toDouble() / 1024.0;
    return out;
}

Launch launchApp(QProcessEnvironment env) {
    static const QRegularExpression first(QStringLiteral("first frame at ([0-9.]+) ms"));
    static const QRegularExpression home(QStringLiteral("home at ([0-9.]+) ms, VmRSS ([0-9]+) kB, VmHWM ([0-9]+) kB"));
    env.insert(QStringLiteral("QUILLO_EXIT_AFTER_HOME"), QStringLiteral("1"));
    double launched = 0;
    Launch out;
    const auto output = run(binary(QStringLiteral("/../shell/quillo")), env, launched);
    out.output = output.value_or(QStringLiteral("(did not end cleanly)"));
    const auto f = first.match(out.output);
    const auto h = home.match(out.output);
    if (!output || !f.hasMatch() || !h.hasMatch()) return out;
    out.ok = true;
    out.firstMs = f.captured(1).toDouble() - launched;
    out.homeMs = h.captured(1).toDouble() - launched - quillo::bench::gatePauseMs;
    out.rssMb = h.captured(2).toDouble() / 1024.0;
    out.hwmMb = h.captured(3).toDouble() / 1024.0;
    return out;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Medians {
    double firstMs, homeMs, rssMb, hwmMb;
};

Medians medians(const std::vector<Launch>& launches) {
    std::vector<double> first, home, rss, hwm;
    for (const Launch& l : launches) {
        first.push_back(l.firstMs);
        home.push_back(l.homeMs);
        rss.push_back(l.rssMb);
        hwm.push_back(l.hwmMb);
    }
    return {median(first), median(home), median(rss), median(hwm)};
}

// An X display for the xcb half: the one in DISPLAY, else an Xvfb of our own for the run.
class XDisplay {
public:
    XDisplay() {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_name = qEnvironmentVariable("DISPLAY");
            return;
        }
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_why = QStringLiteral("no X display: DISPLAY is unset and Xvfb is not installed");
            return;
        }
        // Xvfb picks a free display itself and writes its number once it accepts connections.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000)) number += m_server.readAllStandardOutput();
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok) {
            m_why = QStringLiteral("no X display: Xvfb did not start (") +
                    QString::fromUtf8(m_server.readAllStandardError()).trimmed() + QLatin1Char(')');
            return;
        }
        m_name = QStringLiteral(":%1").arg(display);
    }
    ~XDisplay() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) m_server.kill();
        m_server.waitForFinished();
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    const QString& name() const { return m_name; }
    const QString& why() const { return m_why; }

private:
    QProcess m_server;
    QString m_name;
    QString m_why;
};

void printComparison(const char* platform, int n, const Medians& bare, const Medians& app) {
    std::printf("\nStart-up against a bare Material window, %s, median of %d launches, %d chats\n", platform, n,
                quillo::bench::startupChats);
    std::printf("  %-26s %12s %12s %8s %7s\n", "", "bare window", "application", "ratio", "goal");
    auto row = [](const char* what, double b, double a, double goal) {
        const double ratio = b > 0 ? a / b : 0;
        if (goal > 0)
            std::printf("  %-26s %12.1f %12.1f %7.2fx %6.1fx%s\n", what, b, a, ratio, goal,
                        ratio <= goal ? "" : "  over");
        else
            std::printf("  %-26s %12.1f %12.1f %7.2fx %7s\n", what, b, a, ratio, "");
    };
    row("first frame (ms)", bare.firstMs, app.firstMs, firstFrameGoal);
    row("home, less the pause (ms)", bare.homeMs, app.homeMs, homeGoal);
    row("VmRSS at the home (MB)", bare.rssMb, app.rssMb, residentGoal);
    row("VmHWM at the home (MB)", bare.hwmMb, app.hwmMb, 0);
    std::printf("\n");
    std::fflush(stdout);
}

void BM_StartupAgainstBareWindow(benchmark::State& state, bool xcb) {
    std::optional<XDisplay> display;
    if (xcb) {
        display.emplace();
        if (display->name().isEmpty()) {
            std::printf("\nxcb half skipped: %s\n", qPrintable(display->why()));
            state.SkipWithError(qPrintable(display->why()));
            for (auto _ : state) {}
            return;
        }
    }
    const quillo::bench::StartupRemote remote;
    const QString home = quillo::bench::seededHome(xcb ? QStringLiteral("startup-xcb") : QStringLiteral("startup"));
    QProcessEnvironment env = quillo::bench::startupEnvironment(home, remote);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), xcb ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    if (display) env.insert(QStringLiteral("DISPLAY"), display->name());

    // The first start writes the device identity and the folder tree, and both fill the
    // system's caches; the timed launches find all that in place.
    const Launch warmBare = launchBare(env);
    const Launch warmApp = launchApp(env);
    for (const Launch* warm : {&warmBare, &warmApp}) {
        if (warm->ok) continue;
        state.SkipWithError(("a launch did not report its frames:\n" + warm->output.toStdString()).c_str());
        for (auto _ : state) {}
        return;
    }

    const int n = runs();
    std::vector<Launch> bare, app;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // In turn, so a slow spell of the machine weighs on both sides.
            bare.push_back(launchBare(env));
            app.push_back(launchApp(env));
            for (const Launch* l : {&bare.back(), &app.back()}) {
                if (l->ok) continue;
                state.SkipWithError(("a launch did not report its frames:\n" + l->output.toStdString()).c_str());
                return;
            }
        }
        state.SetIterationTime(medians(app).homeMs / 1000.0);
    }
    const Medians b = medians(bare);
    const Medians a = medians(app);
    printComparison(xcb ? "xcb (Xvfb, OpenGL on llvmpipe)" : "offscreen", n, b, a);
    state.counters["bare_first_ms"] = b.firstMs;
    state.counters["app_first_ms"] = a.firstMs;
    state.counters["app_home_ms"] = a.homeMs;
    state.counters["first_x"] = a.firstMs / b.firstMs;
    state.counters["home_x"] = a.homeMs / b.homeMs;
    state.counters["rss_x"] = a.rssMb / b.rssMb;
    state.counters["hwm_x"] = a.hwmMb / b.hwmMb;
}
BENCHMARK_CAPTURE(BM_StartupAgainstBareWindow, offscreen, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_StartupAgainstBareWindow, xcb, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
