/*
 * Runs the built application as a separate process on a temporary home and judges it by its exit
 * code, its merged output and the files it leaves behind. Both tests go through launch(), which
 * builds the environment with appEnvironment() and hands it to runApp(). One starts on a fresh
 * home, the other on a home with a broken preferences file, which has to be planted before
 * launch() because the process reads it while starting.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "AppProcess.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

namespace {

// The real application binary on a home of its own, until its first frame.
quillo::test::AppRun launch(const QString& home) {
    QProcessEnvironment env = quillo::test::appEnvironment(home);
    env.insert(QStringLiteral("QUILLO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // The process is expected to end by itself; after 60 seconds runApp() kills it and leaves
    // `finished` false.
    return quillo::test::runApp(env, 60000);
}

TEST(AppLaunch, FirstStartBuildsTheDataRootAndDrawsTheRoot) {
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("launch"));
    const quillo::test::AppRun run = launch(home);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Custom sensei avatar exists: false"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("first frame:"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("启动失败")));

    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Quillo-AI/ChatTiles/ChatTilesGroups.json")));
    QFile prefs(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // parse() throws on malformed JSON, so a half-written file fails the test here.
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
    // Closing flushes the text to disk before the other process opens the file.
    prefs.close();

    const quillo::test::AppRun run = launch(home);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("启动失败: 偏好设置文件已损坏"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("first frame:"))) << "the error window was drawn";
    // The damaged file is left for the user to inspect or repair.
    QFile again(prefs.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Compared byte for byte: a start that rewrote or completed the file would fail here.
    EXPECT_EQ(again.readAll(), QByteArray("{\"themeIndex\":"));
}

}  // namespace
