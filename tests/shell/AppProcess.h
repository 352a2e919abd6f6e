#pragma once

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

// Starts the application and waits until it ends (killed after `timeoutMs`).
inline AppRun runApp(const QProcessEnvironment& env, int timeoutMs) {
    QProcess app;
    app.setProcessEnvironment(env);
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

}  // namespace quillo::test
