#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace quillo::test {

// One run of the application binary as its own process.
struct AppRun {
    QString output;  // standard output and error, merged
    int exitCode = -1;
    bool finished = false;
};

// The environment of a run on `home`: the data root, the preferences and the configuration
// all below it; offscreen unless the caller's environment names a platform.
inline QProcessEnvironment appEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Starts the application (in `workingFolder` when given) and waits until it ends (killed after
// `timeoutMs`).
inline AppRun runApp(const QProcessEnvironment& env, int timeoutMs, const QString& workingFolder = {}) {
    QProcess app;
    app.setProcessEnvironment(env);
    if (!workingFolder.isEmpty()) app.setWorkingDirectory(workingFolder);
    app.setProcessChannelMode(QProcess::MergedChannels);
    // The test binaries sit in <build>/tests, the application in <build>/shell.
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../shell/quillo"), {});
    AppRun out;
    if (!app.waitForStarted(30000)) {
        out.output = QStringLiteral("could not start ") + app.program() + QStringLiteral(": ") + app.errorString();
        return out;
    }
    out.finished = app.waitForFinished(timeoutMs);
    if (!out.finished) app.kill();
    out.output = QString::fromUtf8(app.readAll());
    out.exitCode = app.exitCode();
    return out;
}

// Fails the calling test unless the step script of `run` reached its closing "quit": a run that
// ends early with exit code 0 (a step that closes the window, say) would skip the steps after it.
inline void expectScriptCompleted(const AppRun& run) {
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit"))) << "the script ended before its last step:\n"
                                                                         << run.output.toStdString();
}

// runApp for an environment with a step script (QUILLO_AUTOMATION) that must run to its end.
inline AppRun runAutomation(const QProcessEnvironment& env, int timeoutMs, const QString& workingFolder = {}) {
    AppRun run = runApp(env, timeoutMs, workingFolder);
    expectScriptCompleted(run);
    return run;
}

}  // namespace quillo::test
