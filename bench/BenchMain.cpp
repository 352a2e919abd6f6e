// The entry point every benchmark program shares: a temporary home (no benchmark touches the
// real one), an offscreen application whose event loop the coroutines resume through, and
// quiet debug lines so the figures stay readable.
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "platform/DebugLog.h"
#include "support/TempHome.h"

int main(int argc, char** argv) {
    quillo::test::TempHome::installForProcess();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    quillo::setDebugLogSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
