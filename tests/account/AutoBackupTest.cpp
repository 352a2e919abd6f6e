/*
 * Checks when an automatic backup is due, why it is skipped, what it tells the user and how it
 * shares the data with a manual one. runBackup() returns a result for its caller to judge, while
 * startupTrigger() and switchChanged() turn such results into toasts and log lines. The tests
 * steer a run by setting autoBackup and lastAutoBackup, then count the uploads on the server. The
 * stored time moves forward on success alone, so a skipped or failed run stays due.
 */
#include "AccountFixture.h"

#include "support/LoopbackServer.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <ctime>

namespace quillo::test {
namespace {

using AutoBackupTest = AccountFixture;
constexpr qint64 kHour = 3'600'000;

// A skip is a failure that also carries "skipped": true and the exact reason. The default of false
// keeps an ordinary upload error, which lacks the key, from passing as a skip.
bool skippedWith(const ServerResult& result, const QString& why) {
    return !isOk(result) && result.value("skipped", false) == true && errorOf(result, {}) == why;
}

TEST(AutoBackupRule, DueCountsElapsedMillisecondsOnly) {
    const qint64 now = 1'736'000'000'000;
    // A backup is due from exactly 24 hours, 86,400,000 ms, after the last one; a millisecond less
    // is too early. Zero or a negative time means none was made, so it is due. A time in the
    // future is not due, and the calendar day plays no part.
    const struct {
        qint64 last;
        bool due;
    } cases[] = {
        {0, true},
        {-1, true},
        {now - 24 * kHour + 60'000, false},  // 23 h 59 min ago
        {now - 24 * kHour + 1, false},
        {now - 24 * kHour, true},
        {now + kHour, false},       // the clock was set back
        {now - 23 * kHour, false},  // a backup at 10:00, a start at 9:00 the next day
    };
    for (const auto& c : cases) EXPECT_EQ(AutoBackup::isDue(c.last, now), c.due) << c.last;
}

TEST_F(AutoBackupTest, RunBackupResults) {
    // The reasons come in a fixed order: signed out, then switched off, then too early. Each step
    // below removes one obstacle and meets the next.
    EXPECT_TRUE(skippedWith(runTask(autoBackup.runBackup()), QStringLiteral("未登录")));
    signIn();
    EXPECT_TRUE(skippedWith(runTask(autoBackup.runBackup()), QStringLiteral("未开启自动备份")));
    runTask(settings.set(QStringLiteral("autoBackup"), PrefValue{true}));
    // One minute short of 24 hours, which leaves room for the time the test itself takes.
    const qint64 recent = QDateTime::currentMSecsSinceEpoch() - 23 * kHour - 59 * 60'000;
    runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{recent}));
    EXPECT_TRUE(skippedWith(runTask(autoBackup.runBackup()), QStringLiteral("未到备份间隔")));
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 0u);

    writeFile(root() + "/AIChat/1.json", "[]");
    // The last argument forces the run past the interval that has just refused it.
    // BackupsNeverOverlap uses it as well, without switching the option on first.
    const ServerResult forced = runTask(autoBackup.runBackup({}, {}, true));
    ASSERT_TRUE(isOk(forced)) << forced.dump();
    const auto stored = server.backupContent("sensei");
    ASSERT_TRUE(stored);
    EXPECT_EQ(forced["size"], stored->size());
    // The name in the result must be the one the server lists, not that of the temporary archive,
    // which has to be gone afterwards.
    EXPECT_EQ(forced["file"], runTask(client.listBackups())["files"][0]["name"]);
    EXPECT_GT(settings.lastAutoBackup(), recent);
    EXPECT_EQ(settings.store().value(QStringLiteral("lastAutoBackup")),
              std::optional<PrefValue>(settings.lastAutoBackup()));
    EXPECT_TRUE(tempFiles().isEmpty());

    const qint64 last = settings.lastAutoBackup();
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/upload") return false;
        // The answer has a code but no error text, so the generic message stands alone; the code
        // is passed on for the caller to act on.
        LoopbackServer::sendWhole(res, 401, R"({"ok":false,"code":"REVOKED"})");
        return true;
    });
    const ServerResult refused = runTask(autoBackup.runBackup({}, {}, true));
    EXPECT_EQ(errorOf(refused, {}), QStringLiteral("上传失败"));
    EXPECT_EQ(refused["code"], "REVOKED");
    // A refused upload must leave the time as it was, or the next attempt would wait a full day.
    EXPECT_EQ(settings.lastAutoBackup(), last);
    EXPECT_TRUE(account.signedIn());  // the caller decides about a revoked token

    qputenv("QUILLO_SERVER", "http://127.0.0.1:1");
    const ServerResult unreachable = runTask(autoBackup.runBackup({}, {}, true));
    // When no answer arrives at all, the reason follows the generic message after a colon.
    EXPECT_TRUE(errorOf(unreachable, {}).startsWith(QStringLiteral("上传失败："))) << unreachable.dump();
}

TEST_F(AutoBackupTest, StartupRunIsQuietExceptForSuccessAndRevocation) {
    // Shortens the pause before a startup run, which startupTrigger() waits out, so the test stays
    // quick.
    autoBackup.setStartupDelay(std::chrono::milliseconds(20));
    signIn();
    runTask(autoBackup.startupTrigger());  // switched off
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 0u);

    runTask(settings.set(QStringLiteral("autoBackup"), PrefValue{true}));
    writeFile(root() + "/Users/DIY.json", QByteArray(300000, 'x'));
    writeFile(root() + "/Messages/1.json", "[]");
    runTask(autoBackup.startupTrigger());
    // The size in the toast is that of the stored archive in units of 1024 × 1024 bytes, with one
    // decimal, not that of the files that went into it.
    const double mb = static_cast<double>(server.backupContent("sensei")->size()) / 1024 / 1024;
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("自动备份完成（%1 MB）").arg(mb, 0, 'f', 1)});

    runTask(autoBackup.startupTrigger());  // not due any more
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 1u);

    // Makes a backup due again; the successful run above had just stored the current time.
    runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{qint64{0}}));
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/upload") return false;
        LoopbackServer::sendWhole(res, 502, "<html/>", "text/html");
        return true;
    });
    runTask(autoBackup.startupTrigger());
    EXPECT_TRUE(logged(QStringLiteral("自动备份失败: 服务器响应异常（502）")));
    // Still the single toast of the successful run: a failed startup run goes to the log and does
    // not disturb the user.
    EXPECT_EQ(ui.toasts.size(), 1);

    server.setOverride({});
    // A revoked session is the exception to the quiet. The user is told and signed out, as going
    // on without an account would otherwise stay unnoticed.
    server.revokeToken(settings.accountToken().toStdString());
    runTask(autoBackup.startupTrigger());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("该设备已在其它设备上被退出登录"));
    EXPECT_TRUE(logged(QStringLiteral("自动备份: 登录已失效")));
    EXPECT_FALSE(account.signedIn());
    // Neither the failed run nor the revoked one stored a time.
    EXPECT_EQ(settings.lastAutoBackup(), 0);
}

TEST_F(AutoBackupTest, SwitchingOnBacksUpOnceWithProgress) {
    signIn();
    writeFile(root() + "/AIChat/1.json", "{}");
    runTask(autoBackup.switchChanged(true));
    EXPECT_TRUE(settings.autoBackup());
    EXPECT_EQ(settings.store().value(QStringLiteral("autoBackup")), std::optional<PrefValue>(true));
    ASSERT_EQ(ui.toasts.size(), 2);
    EXPECT_EQ(ui.toasts[0], QStringLiteral("已开启自动备份，正在备份一次…"));
    EXPECT_TRUE(ui.toasts[1].startsWith(QStringLiteral("备份完成（"))) << ui.toasts[1].toStdString();
    EXPECT_EQ(ui.closedRoutes, 1);
    // The checks below index from both ends, so there must be enough steps for the front and the
    // back not to overlap.
    ASSERT_GE(ui.progress.size(), 4u);
    EXPECT_EQ(ui.progress.front().title, QStringLiteral("自动备份"));
    EXPECT_EQ(ui.progress[1].status, QStringLiteral("正在打包数据..."));
    EXPECT_EQ(ui.progress[2].status, QStringLiteral("正在打包数据... (1/1)"));
    // With one file of one packed the bar stands at 0.3. Packing fills that first part, and the
    // rest up to 1.0 belongs to the steps after it.
    EXPECT_DOUBLE_EQ(ui.progress[2].value, 0.3);
    EXPECT_DOUBLE_EQ(ui.progress[ui.progress.size() - 2].value, 1.0);
    // The summary knows the new backup without the test asking it to refresh.
    EXPECT_TRUE(summary.currentBackup());
    EXPECT_GT(settings.lastAutoBackup(), 0);

    runTask(autoBackup.switchChanged(false));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已关闭自动备份"));
    EXPECT_FALSE(settings.autoBackup());
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 1u);

    const qint64 last = settings.lastAutoBackup();
    qputenv("QUILLO_SERVER", "http://127.0.0.1:1");
    runTask(autoBackup.switchChanged(true));
    // Unlike a startup run, switching the option on is something the user has just done, so the
    // failure is shown.
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("备份失败：上传失败："))) << ui.lastToast().toStdString();
    EXPECT_EQ(settings.lastAutoBackup(), last);
}

TEST_F(AutoBackupTest, BackupsNeverOverlap) {
    signIn();
    writeFile(root() + "/AIChat/1.json", QByteArray(1 << 20, 'x'));
    ui.queueConfirm(true);
    // The call runs at once as far as its first wait, so the gate is already taken when the next
    // line looks at it. The queued answer lets it get past its question.
    auto manual = backups.backUpNow();  // runs up to its first wait: the packing
    EXPECT_EQ(DataOperationGate::running(), DataOperation::Backup);
    // Even a forced run must respect the gate; forcing skips the interval, not another backup.
    EXPECT_TRUE(skippedWith(runTask(autoBackup.runBackup({}, {}, true)), QStringLiteral("备份正在进行中")));
    runTask(std::move(manual));
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 1u);

    // Now the other way round: the automatic run holds the gate while it is suspended.
    auto automatic = autoBackup.runBackup({}, {}, true);
    const size_t asked = ui.questions.size();
    runTask(backups.backUpNow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("备份正在进行中"));
    // The manual backup is turned away before it asks anything, so the user does not confirm
    // something that cannot start.
    EXPECT_EQ(ui.questions.size(), asked);
    // The turned-away attempt must not have released the gate or disturbed the run that holds it.
    EXPECT_TRUE(isOk(runTask(std::move(automatic))));
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 2u);
}

TEST_F(AutoBackupTest, ADataRootFarSmallerThanTheCloudBackupIsNotUploaded) {
    const QString skippedToast = QStringLiteral("自动备份已跳过：本地数据远少于云端备份，如需覆盖请手动备份");
    autoBackup.setStartupDelay(std::chrono::milliseconds(1));
    signIn();
    runTask(settings.set(QStringLiteral("autoBackup"), PrefValue{true}));
    QByteArray noise(300000, Qt::Uninitialized);  // does not compress
    for (char& c : noise) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // The cloud backup is 1 MB.
    server.addBackup("sensei", "full.zip", std::string(1 << 20, 'x'), "2025-01-01T00:00:00Z");
    // The cloud backup has 1,048,576 bytes, so a tenth is about 104,858. The first two cases hold
    // enough noise to pass on size and fail for want of a conversation file; a name ending in
    // _key.json or a text file does not count as one. The third has a conversation but some 90,000
    // bytes of one repeated letter, which pack down to far less. The last has 300,000 bytes that
    // do not shrink, and is uploaded.
    const struct {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> files;
        bool uploads;
        const char* logLine;
    } cases[] = {
        {"no conversations",
         {{"Users/DIY.json", noise}},
         false,
         "自动备份跳过: 数据目录没有对话文件，云端备份 1048576 字节"},
        {"only a key file",
         {{"AIChat/1_key.json", noise}, {"Messages/readme.txt", noise}},
         false,
         "自动备份跳过: 数据目录没有对话文件，云端备份 1048576 字节"},
        {"under a tenth",
         {{"AIChat/1.json", "[]"}, {"Users/DIY.json", QByteArray(90000, 'y')}},
         false,
         "自动备份跳过: 备份文件 "},
        {"a tenth or more", {{"Messages/1.json", noise}}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the files of the case before, which could otherwise supply the conversation a
        // later case is meant to lack.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        for (const auto& [name, content] : c.files) writeFile(root() + "/" + name, content);
        runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{qint64{0}}));
        ui.toasts.clear();
        // The server counts uploads over the whole test, so a case compares with the number at its
        // own start.
        const size_t uploads = server.countOf("POST", "/api/upload");
        runTask(autoBackup.startupTrigger());
        EXPECT_EQ(server.countOf("POST", "/api/upload"), uploads + (c.uploads ? 1 : 0));
        if (c.uploads) {
            EXPECT_GT(settings.lastAutoBackup(), 0);
            EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("自动备份完成（"))) << ui.lastToast().toStdString();
        } else {
            // A skip leaves the time at zero, so the next start looks at the data again.
            EXPECT_EQ(settings.lastAutoBackup(), 0);
            EXPECT_EQ(ui.toasts, QStringList{skippedToast});
            EXPECT_FALSE(log().filter(QString::fromUtf8(c.logLine)).isEmpty()) << log().join("\n").toStdString();
        }
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
    }

    // Switching the option on with an empty data root says why it does not replace the backup;
    // a manual backup replaces it all the same.
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{qint64{0}}));
    // Goes through the switch instead of the startup run; the comparison with the cloud backup
    // must protect both ways.
    runTask(autoBackup.switchChanged(true));
    EXPECT_EQ(ui.lastToast(), skippedToast);
    EXPECT_EQ(settings.lastAutoBackup(), 0);
    const size_t before = server.countOf("POST", "/api/upload");
    ui.queueConfirm(true);
    runTask(backups.backUpNow());
    EXPECT_EQ(server.countOf("POST", "/api/upload"), before + 1);
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("备份成功"))) << ui.lastToast().toStdString();
}

// The list cannot be read while uploads still work: the automatic backup does not take that for
// "no backup on the server" and uploads nothing over it.
TEST_F(AutoBackupTest, AnUnreadableListSkipsTheAutomaticBackup) {
    autoBackup.setStartupDelay(std::chrono::milliseconds(1));
    signIn();
    runTask(settings.set(QStringLiteral("autoBackup"), PrefValue{true}));
    server.addBackup("sensei", "full.zip", std::string(1 << 20, 'x'), "2025-01-01T00:00:00Z");
    writeFile(root() + "/AIChat/1.json", "[]");
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        // Just the reading of the list fails. Uploads would get through, so a count of zero shows
        // a decision and not a broken connection.
        if (req.method != "GET" || req.path != "/api/uploads") return false;
        LoopbackServer::sendWhole(res, 503, "busy", "text/plain");
        return true;
    });
    ServerLimits fast;
    // Shortens the pause before the list is tried again, so that the failing read ends quickly.
    fast.listRetryPause = std::chrono::milliseconds(10);
    client.setLimits(fast);
    runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{qint64{0}}));
    ui.toasts.clear();

    runTask(autoBackup.startupTrigger());
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 0u);
    EXPECT_EQ(settings.lastAutoBackup(), 0);
    // Nothing is shown, in contrast to the skip for too little data: here the log alone carries
    // the reason.
    EXPECT_TRUE(ui.toasts.isEmpty()) << ui.toasts.join(",").toStdString();
    EXPECT_FALSE(log().filter(QStringLiteral("自动备份跳过: 无法读取备份列表：获取失败：")).isEmpty())
        << log().join("\n").toStdString();
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
}

TEST_F(AutoBackupTest, LastBackupText) {
    // In the POSIX notation the sign is reversed, so CST-8 lies eight hours ahead of UTC. Fixing
    // the zone makes the expected text independent of the machine; tzset() makes the change take
    // effect.
    qputenv("TZ", "CST-8");
    ::tzset();
    EXPECT_EQ(autoBackup.lastBackupText(), QStringLiteral("开启后每天首次启动自动备份一次"));
    // 16:05:09 UTC is 00:05:09 on the next day in that zone, which also crosses into February. The
    // text uses local time and leaves out the seconds.
    const QDateTime at(QDate(2025, 1, 31), QTime(16, 5, 9), Qt::UTC);
    runTask(settings.set(QStringLiteral("lastAutoBackup"), PrefValue{at.toMSecsSinceEpoch()}));
    EXPECT_EQ(autoBackup.lastBackupText(), QStringLiteral("上次自动备份：2025-02-01 00:05"));
}

}  // namespace
}  // namespace quillo::test
