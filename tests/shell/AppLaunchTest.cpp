#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "support/TempHome.h"

#include <nlohmann/json.hpp>

namespace {

// Starts the real application binary on a home of its own and lets it run until its first frame.
struct Launch {
    QString output;
    int exitCode = -1;
    bool finished = false;
};

Launch launch(const QString& home) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QUILLO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    // The test binaries sit in <build>/tests, the application in <build>/shell.
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../shell/quillo"), {});
    Launch out;
    if (!app.waitForStarted(30000)) {
        out.output = QStringLiteral("could not start ") + app.program() + QStringLiteral(": ") + app.errorString();
        return out;
    }
    out.finished = app.waitForFinished(60000);
    if (!out.finished) app.kill();
    out.output = QString::fromUtf8(app.readAll());
    out.exitCode = app.exitCode();
    return out;
}

TEST(AppLaunch, FirstStartBuildsTheDataRootAndDrawsTheRoot) {
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("launch"));
    const Launch run = launch(home);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Custom sensei avatar exists: false"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("first frame:"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("启动失败")));

    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Quillo-AI/ChatTiles/ChatTilesGroups.json")));
    QFile prefs(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const auto stored = nlohmann::ordered_json::parse(prefs.readAll().toStdString());
    EXPECT_EQ(stored["deviceId"].get<std::string>().size(), 16u);
    EXPECT_TRUE(stored.contains("aiProviderConfigs"));
}

TEST(AppLaunch, DamagedPreferencesShowTheReasonInsteadOfTheApplication) {
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("damaged"));
    QDir().mkpath(home + QStringLiteral("/config/Quillo-AI"));
    QFile prefs(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write("{\"themeIndex\":");
    prefs.close();

    const Launch run = launch(home);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("启动失败: 偏好设置文件已损坏"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("first frame:"))) << "the error window was drawn";
    // The damaged file is left for the user to inspect or repair.
    QFile again(prefs.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("{\"themeIndex\":"));
}

}  // namespace
