/*
 * Runs backup and restore from the user's tap to the final toast, against a loopback server and a
 * scripted user interface. Answers are queued before the call that asks; afterwards the tests read
 * toasts, dialogs, log lines, files and the server's content. Server overrides run on a server
 * thread, so tests that stop a transfer midway share atomic flags with it and wait through
 * spinUntil. Backup and restore exclude each other through DataOperationGate, and a restore also
 * holds file saves below the data root, so the failure tests check that both are lifted.
 */
#include "AccountFixture.h"

#include "platform/AtomicFile.h"
#include "store/JsonStore.h"
#include "support/LoopbackServer.h"

#include <QDateTime>
#include <QDirIterator>

#include <zip.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace quillo::test {
namespace {

// The bytes of a real archive with these entries, stored uncompressed so that a flipped byte of
// content stays a flipped byte.
std::string archiveOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    const QString path = TempHome::makeDir(QStringLiteral("archive")) + QStringLiteral("/a.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Failures give an empty string instead of an assertion, because this function returns a
    // value. The test then fails later, when the backup does not behave like an archive.
    if (!archive) return {};
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The contents are read here, not when they were added, so the caller's entries have to live
    // until this returns.
    if (zip_close(archive) != 0) return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// An archive whose second entry's data no longer matches its checksum.
std::string damagedArchive() {
    // The first entry is intact on purpose: its text must not show up in the data root although
    // only the second one is damaged.
    std::string bytes = archiveOf({{"Users/DIY.json", "from the backup"}, {"AIChat/1.json", std::string(100000, 'q')}});
    const size_t at = bytes.find(std::string(1000, 'q'));
    // Changes one content byte and no size or header, so the archive still opens and the damage
    // shows only when the entry is read.
    if (at != std::string::npos) bytes[at + 500] = 'Q';
    return bytes;
}

// Lets a server thread that waits on `flag` go when the test ends, however it ends.
struct ReleaseAtEnd {
    // Declare the flag before this object. Locals are destroyed in reverse order, so the flag is
    // then still alive when the destructor sets it.
    std::atomic<bool>& flag;
    ~ReleaseAtEnd() { flag = true; }
};

// Has no time limit, so something must set the flag on every way out of the test; ReleaseAtEnd
// does that. It blocks its thread and is used here on server and writer threads, not on the test's
// own.
void waitFor(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Gives the permission bits, or -1 when the file cannot be examined, a value no real mode can
// have.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

using Step = ScriptedInteraction::ProgressStep;

// Adds helpers for the progress dialog and for a confirmed backup to the account fixture.
class BackupFlowTest : public AccountFixture {
protected:
    // Every update of the progress dialog as (status, value); checks it was opened with `title`
    // first and closed last.
    std::vector<std::pair<QString, double>> progressOf(const QString& title) {
        std::vector<std::pair<QString, double>> updates;
        EXPECT_GE(ui.progress.size(), 2u);
        // front() and back() on an empty list are undefined, and ASSERT cannot be used in a
        // function that returns a value, hence the check by hand.
        if (ui.progress.size() < 2) return updates;
        EXPECT_EQ(ui.progress.front().kind, Step::Show);
        EXPECT_EQ(ui.progress.front().title, title);
        EXPECT_EQ(ui.progress.back().kind, Step::Hide);
        for (const Step& step : ui.progress)
            if (step.kind == Step::Update) updates.emplace_back(step.status, step.value);
        return updates;
    }
    // Equal neighbours are allowed: packing ends at 0.3 and uploading starts there. A list with
    // fewer than two updates counts as rising.
    static bool rising(const std::vector<std::pair<QString, double>>& updates) {
        for (size_t i = 1; i < updates.size(); ++i)
            if (updates[i].second < updates[i - 1].second) return false;
        return true;
    }
    // The answer is queued first because the question comes up while the task runs, when the test
    // can no longer step in.
    void backUpNow() {
        ui.queueConfirm(true);
        runTask(backups.backUpNow());
    }
};

// The part of the question common to both cases. The tests add the ending, which depends on
// whether the server already holds a backup.
const QString kBackupQuestion = QStringLiteral(
    "将把应用数据（聊天记录/学生/图片/设置等）打包上传到服务器。\n\n离线资源（头像/差分等可重新下载的内容）已默认排除。\n");

TEST_F(BackupFlowTest, BackUpNowPacksUploadsAndRestartsTheInterval) {
    // Nobody is signed in yet, so this ends with a toast before any question and needs no queued
    // answer.
    runTask(backups.backUpNow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("请先注册 / 登录账号"));

    signIn();
    writeFile(root() + "/Users/DIY.json", QByteArray(5000, 'a'));
    writeFile(root() + "/AIChat/1.json", QByteArray(3000, 'b'));
    ui.queueConfirm(false);
    runTask(backups.backUpNow());
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("备份"));
    EXPECT_EQ(ui.questions.back().text, kBackupQuestion + QStringLiteral("是否继续？"));
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 0u);

    // Together with the check against the current time after the backup, this brackets the stored
    // time without depending on a fixed clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    backUpNow();
    const auto updates = progressOf(QStringLiteral("备份"));
    ASSERT_GE(updates.size(), 5u);
    EXPECT_EQ(updates[0], std::make_pair(QStringLiteral("正在打包数据..."), 0.0));
    // Packing fills the first 0.3 of the bar: one of two files gives 0.3 * 1 / 2 = 0.15, two of
    // two give 0.3. The upload takes the rest up to 1.0.
    EXPECT_EQ(updates[1], std::make_pair(QStringLiteral("正在打包数据... (1/2)"), 0.15));
    EXPECT_EQ(updates[2], std::make_pair(QStringLiteral("正在打包数据... (2/2)"), 0.3));
    EXPECT_EQ(updates[3], std::make_pair(QStringLiteral("正在上传数据..."), 0.3));
    EXPECT_EQ(updates.back(), std::make_pair(QStringLiteral("正在上传数据..."), 1.0));
    EXPECT_TRUE(rising(updates));

    const auto stored = server.backupContent("sensei");
    ASSERT_TRUE(stored);
    // The size is rounded to whole KB, so 1536 bytes would be shown as 2 KB.
    EXPECT_EQ(ui.lastToast(),
              QStringLiteral("备份成功（已替换上一次备份）：%1 KB").arg(qRound(stored->size() / 1024.0)));
    // A manual backup also sets the time of the last automatic one, so the next automatic run
    // counts from here.
    EXPECT_GE(settings.lastAutoBackup(), before);
    EXPECT_LE(settings.lastAutoBackup(), QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(summary.currentBackup());
    EXPECT_TRUE(summary.text().startsWith(QStringLiteral("已有备份："))) << summary.text().toStdString();
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();

    // With a backup on the server the question warns that it is replaced.
    backUpNow();
    // The date and size in the brackets vary from run to run, so that part is cut out of the
    // actual text and put into the expected one. The comparison thus fixes everything around it,
    // and the last check covers how the bracket begins.
    const QString expected =
        kBackupQuestion + QStringLiteral("\n注意：每个账号只有 1 个备份额度，本次备份会删除并替换上一次备份（") +
        ui.questions.back().text.section(QStringLiteral("上一次备份（"), 1).section(QStringLiteral("）。"), 0, 0) +
        QStringLiteral("）。是否继续？");
    EXPECT_EQ(ui.questions.back().text, expected);
    EXPECT_TRUE(ui.questions.back().text.contains(QStringLiteral("（已有备份：")));
}

TEST_F(BackupFlowTest, AFailedUploadIsReportedAndARevokedOneSignsOut) {
    signIn();
    // An override that returns true has answered the request itself; false passes it on to the
    // server's normal handling.
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/upload") return false;
        LoopbackServer::sendWhole(res, 502, "<html>bad gateway</html>", "text/html");
        return true;
    });
    backUpNow();
    EXPECT_EQ(ui.lastToast(), QStringLiteral("服务器响应异常（502）"));
    // A failed upload must not restart the interval, or the next automatic backup would be put off
    // although nothing was stored.
    EXPECT_EQ(settings.lastAutoBackup(), 0);
    EXPECT_TRUE(tempFiles().isEmpty());

    server.setOverride({});
    // Revokes the token on the server alone. The device still believes it is signed in and learns
    // otherwise from the answer to its upload.
    server.revokeToken(settings.accountToken().toStdString());
    backUpNow();
    EXPECT_EQ(ui.lastToast(), QStringLiteral("该设备已在其它设备上被退出登录"));
    EXPECT_FALSE(account.signedIn());
}

TEST_F(BackupFlowTest, SummaryTextsAndRefreshNow) {
    signIn();
    runTask(backups.refreshNow());
    EXPECT_EQ(ui.closedRoutes, 1);
    EXPECT_EQ(progressOf(QStringLiteral("刷新备份信息")).front(),
              std::make_pair(QStringLiteral("正在读取服务器备份列表..."), 0.0));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("服务器上还没有备份"));
    EXPECT_EQ(summary.text(), QStringLiteral("点击备份 / 恢复备份"));

    // 1572864 bytes are 1.5 * 1048576, shown as 1.5 MB. The time loses its T, its fraction and the
    // zone letter behind the fraction.
    server.addBackup("sensei", "b.zip", std::string(1572864, 'x'), "2025-01-31T23:59:59.123Z");
    bool sawLoading = false;
    // The loading text is gone again by the time the refresh returns, so it has to be caught from
    // the change signal in between.
    QObject::connect(&summary, &BackupSummary::changed, [&] {
        if (summary.loading()) sawLoading = summary.text() == QStringLiteral("正在读取服务器备份信息…");
    });
    runTask(backups.refreshNow());
    EXPECT_TRUE(sawLoading);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已找到服务器备份"));
    EXPECT_EQ(summary.text(), QStringLiteral("已有备份：2025-01-31 23:59:59 · 1.5 MB"));
    EXPECT_TRUE(logged(QStringLiteral("备份列表: 1 条")));

    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 500, "oops", "text/plain");
        return true;
    });
    ServerLimits fast;
    // A failing list request is tried again after a pause; a short one keeps the test quick.
    fast.listRetryPause = std::chrono::milliseconds(10);
    client.setLimits(fast);
    runTask(backups.refreshNow());
    // The toast puts its own prefix before the client's message, while the log line below carries
    // the client's message alone.
    EXPECT_EQ(ui.lastToast(), QStringLiteral("读取失败：获取失败：服务器响应异常（500）"));
    EXPECT_EQ(summary.text(), QStringLiteral("备份列表读取失败，请点刷新重试"));
    EXPECT_TRUE(logged(QStringLiteral("备份列表读取失败: 获取失败：服务器响应异常（500）")));
}

TEST_F(BackupFlowTest, RestoreBringsBackTheFilesAndHoldsLaterSaves) {
    signIn();
    writeFile(root() + "/Users/DIY.json", R"({"student":"backed up"})");
    writeFile(root() + "/ChatTiles/ChatTilesGroups.json", "[1]");
    runTask(settings.set(QStringLiteral("themeIndex"), PrefValue{qint64{2}}));
    backUpNow();
    ASSERT_TRUE(server.backupContent("sensei"));

    // After the backup the root is changed in each way that matters: one file edited, one added,
    // one deleted and one setting altered.
    writeFile(root() + "/Users/DIY.json", R"({"student":"changed since"})");
    writeFile(root() + "/Users/NickName.json", "{}");
    QFile::remove(root() + "/ChatTiles/ChatTilesGroups.json");
    runTask(settings.store().setInteger(QStringLiteral("themeIndex"), 0));
    const QString token = settings.accountToken();

    int restored = 0;
    QObject::connect(&backups, &BackupService::dataRestored, [&] { ++restored; });
    const ServerResult listed = runTask(client.listBackups());
    // Refers into listed, which therefore has to stay alive while the expected question is put
    // together.
    const ServerResult& backup = listed["files"][0];
    // Removes the steps of the earlier backup, since progressOf looks at the first and last step
    // of the whole record.
    ui.progress.clear();
    ui.queueConfirm(true);
    runTask(backups.restore());
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("恢复备份"));
    EXPECT_EQ(ui.questions.back().text,
              QStringLiteral("将用服务器上的备份（") + BackupSummary::shownTime(backup) + QStringLiteral(" · ") +
                  BackupSummary::sizeInMb(backup, 1) +
                  QStringLiteral(" MB）覆盖当前应用数据（同名文件被替换），恢复后需重启应用。是否继续？"));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复完成，请重启应用生效"));
    const auto updates = progressOf(QStringLiteral("恢复备份"));
    EXPECT_EQ(updates.front(), std::make_pair(QStringLiteral("正在下载备份..."), 0.0));
    // Extraction starts at 0.6 of the bar. How many download updates come before it depends on how
    // the data arrives, so the step is searched for and not indexed.
    EXPECT_NE(std::find(updates.begin(), updates.end(), std::make_pair(QStringLiteral("正在恢复数据..."), 0.6)),
              updates.end());
    EXPECT_EQ(updates.back(), std::make_pair(QStringLiteral("正在恢复数据..."), 1.0));
    EXPECT_TRUE(rising(updates));

    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray(R"({"student":"backed up"})"));
    EXPECT_EQ(readFile(root() + "/ChatTiles/ChatTilesGroups.json"), QByteArray("[1]"));
    EXPECT_TRUE(QFile::exists(root() + "/Users/NickName.json"));  // not in the archive: left alone
    EXPECT_FALSE(QFile::exists(root() + "/Settings.json"));
    EXPECT_EQ(settings.store().value(QStringLiteral("themeIndex")), std::optional<PrefValue>(qint64{2}));
    // The archive carries no token, so the restore has to leave this device's own in place and the
    // user stays signed in.
    EXPECT_EQ(settings.accountToken(), token);
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
    EXPECT_EQ(restored, 1);

    // In-memory state can no longer overwrite what was restored; preferences still save.
    const WriteResult held = runTask(saveJson(QStringLiteral("Users"), QStringLiteral("DIY.json"), QByteArray("{}")));
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray(R"({"student":"backed up"})"));
    EXPECT_TRUE(logged(QStringLiteral("保存已暂停（重启应用后恢复）: ") + root() + QStringLiteral("/Users/DIY.json")));
    EXPECT_TRUE(runTask(settings.set(QStringLiteral("themeIndex"), PrefValue{qint64{1}})));
    // After a successful restore the hold stays on until a restart, so the test resets it here to
    // keep it from reaching later tests.
    holdWritesBelow({});
}

TEST_F(BackupFlowTest, ADamagedBackupRestoresNothingAndHoldsSavesOnlyWhileItRuns) {
    signIn();
    // The automatic backup must be switched on, or the start-up trigger would stop for that reason
    // and not because of the running restore.
    runTask(settings.set(QStringLiteral("autoBackup"), PrefValue{true}));
    autoBackup.setStartupDelay(std::chrono::milliseconds(1));
    writeFile(root() + "/Users/DIY.json", "mine");
    writeFile(root() + "/AIChat/1.json", "my chat");
    server.addBackup("sensei", "damaged.zip", damagedArchive(), "2025-01-01T00:00:00Z");

    // The download is held at the server until the test has looked around.
    const QString temp = QDir::tempPath();
    const QString diy = root() + "/Users/DIY.json";
    // These are written on the server thread and read on the test's, so they are atomic. The
    // handler only records values, and the assertions stay on the test's thread.
    std::atomic<bool> arrived = false, release = false, heldDuringDownload = false;
    std::atomic<int> fileMode = -1, folderMode = -1;
    ReleaseAtEnd releaseAtEnd{release};
    server.setOverride([&](const httplib::Request& req, httplib::Response&) {
        // rfind with position 0 can match only at the very start, which makes it a prefix check.
        if (req.path.rfind("/api/download/", 0) != 0) return false;
        heldDuringDownload = writesHeldFor(diy);
        // The download lies in a folder whose name the test does not know, so the file is searched
        // by name below the temporary folder. If it is not found, both modes stay -1.
        QDirIterator target(temp, {QStringLiteral("damaged.zip")}, QDir::Files, QDirIterator::Subdirectories);
        if (target.hasNext()) {
            const QString path = target.next();
            fileMode = modeOf(path);
            folderMode = modeOf(QFileInfo(path).path());
        }
        // Set after everything else has been recorded, so once the test sees it, the other values
        // are complete.
        arrived = true;
        waitFor(release);
        return false;
    });
    ui.queueConfirm(true);
    // The task is kept and not waited for yet: it runs as far as the held download while the test
    // checks the state in the middle.
    auto restoring = backups.restore();
    ASSERT_TRUE(spinUntil([&] { return arrived.load(); }));
    EXPECT_TRUE(heldDuringDownload);
    ASSERT_NE(fileMode, -1);
    EXPECT_EQ(fileMode & 077, 0) << std::oct << fileMode;
    EXPECT_EQ(folderMode & 077, 0) << std::oct << folderMode;

    // Meanwhile no backup starts: the manual one says why, the start-up one only logs it.
    runTask(backups.backUpNow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复正在进行中"));
    // Copied before the start-up trigger runs, to show that it adds no toast of its own.
    const QStringList toasts = ui.toasts;
    runTask(autoBackup.startupTrigger());
    EXPECT_EQ(ui.toasts, toasts);
    EXPECT_TRUE(logged(QStringLiteral("自动备份跳过: 恢复正在进行中")));
    EXPECT_EQ(server.countOf("POST", "/api/upload"), 0u);

    release = true;
    runTask(std::move(restoring));
    // Only the start is compared, because the rest of the message is the reason and its wording
    // may differ.
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("恢复失败：无法解压 AIChat/1.json: ")))
        << ui.lastToast().toStdString();
    EXPECT_FALSE(ui.progressShown);
    EXPECT_EQ(readFile(diy), QByteArray("mine"));
    EXPECT_EQ(readFile(root() + "/AIChat/1.json"), QByteArray("my chat"));
    // The two original folders and nothing else: no temporary files and no settings file from the
    // attempt.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"AIChat", "Users"}));
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
    // The failed restore lifted its hold and its gate.
    EXPECT_TRUE(runTask(saveJson(QStringLiteral("Users"), QStringLiteral("DIY.json"), QByteArray("{}"))).ok);
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
}

// The server sends the start of the backup and then nothing: the restore ends with a clear
// error once the download has stalled for the limit, and saves are no longer held.
TEST_F(BackupFlowTest, AStalledDownloadEndsTheRestoreWithAClearError) {
    signIn();
    writeFile(root() + "/Users/DIY.json", "mine");
    // This backup serves the listing; the override below replaces its download, so these bytes are
    // not sent.
    server.addBackup("sensei", "stalled.zip", archiveOf({{"Users/DIY.json", "from the backup"}}),
                     "2025-01-01T00:00:00Z");
    std::atomic<bool> over = false;
    ReleaseAtEnd releaseAtEnd{over};
    server.setOverride([&over](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/api/download/", 0) != 0) return false;
        // Promises 100000 bytes but delivers 4. The next call comes with a later offset and waits
        // up to 500 * 20 ms, 10 seconds, which is far beyond the client's limit, or until the test
        // ends.
        res.set_content_provider(100000, "application/zip", [&over](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("PK\x03\x04", 4);
            for (int waited = 0; !over && waited < 500; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        });
        return true;
    });
    ServerLimits limits;
    // 300 ms without data ends the download, and the toast shows this limit as 0.3 seconds.
    limits.download.receive = std::chrono::milliseconds(300);
    client.setLimits(limits);

    ui.queueConfirm(true);
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复失败：下载停滞，0.3 秒没有收到数据"));
    EXPECT_FALSE(ui.progressShown);
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("mine"));
    EXPECT_TRUE(runTask(saveJson(QStringLiteral("Users"), QStringLiteral("DIY.json"), QByteArray("{}"))).ok);
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
}

TEST_F(BackupFlowTest, SavesQueuedBeforeARestoreLandBeforeItAndLaterOnesAreHeld) {
    signIn();
    writeFile(root() + "/Users/DIY.json", "from the backup");
    backUpNow();
    ASSERT_TRUE(server.backupContent("sensei"));

    // A save requested before the restore is still being written when the restore starts.
    std::atomic<bool> release = false;
    ReleaseAtEnd releaseAtEnd{release};
    // The content is produced when the write runs, so this save occupies its place in the queue
    // until release is set.
    auto queued = writeFileSerialized(root() + "/Users/DIY.json", ContentProducer([&release] {
                                          waitFor(release);
                                          return QByteArray("saved before the restore");
                                      }));
    ui.queueConfirm(true);
    auto restoring = backups.restore();
    // Released only after the hold is active, which proves the order: the save was queued first,
    // the restore began, and then the save was allowed to finish.
    ASSERT_TRUE(spinUntil([&] { return writesHeldFor(root() + "/Users/DIY.json"); }));
    release = true;
    runTask(std::move(restoring));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复完成，请重启应用生效"));
    // The earlier save succeeds although its content is gone in the end: it was written first and
    // then replaced by the restored file. In the other order the file would keep the saved text.
    EXPECT_TRUE(runTask(std::move(queued)).ok);
    waitForFileWrites();
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("from the backup"));
}

TEST_F(BackupFlowTest, ARestoreDoesNotStartWhileABackupRuns) {
    signIn();
    writeFile(root() + "/Users/DIY.json", "mine");
    // Gives the restore something it could apply, so an unchanged file below means it was turned
    // away and did not just find nothing.
    server.addBackup("sensei", "older.zip", archiveOf({{"Users/DIY.json", "from the backup"}}), "2025-01-01T00:00:00Z");

    // The backup waits for the server's answer to its upload.
    std::atomic<bool> arrived = false, release = false;
    ReleaseAtEnd releaseAtEnd{release};
    server.setOverride([&](const httplib::Request& req, httplib::Response&) {
        if (req.path != "/api/upload") return false;
        arrived = true;
        waitFor(release);
        return false;
    });
    ui.queueConfirm(true);
    auto backing = backups.backUpNow();
    ASSERT_TRUE(spinUntil([&] { return arrived.load(); }));

    // The backup may have listed the server's files already, so the count is taken now and
    // compared, not expected to be 0. No change means the restore stopped before contacting the
    // server.
    const size_t listed = server.countOf("GET", "/api/uploads");
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("备份正在进行中"));
    EXPECT_EQ(server.countOf("GET", "/api/uploads"), listed);
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("mine"));
    EXPECT_FALSE(writesHeldFor(root() + "/Users/DIY.json"));

    release = true;
    runTask(std::move(backing));
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("备份成功"))) << ui.lastToast().toStdString();
}

TEST_F(BackupFlowTest, SeveralBackupsAreChosenFromAList) {
    signIn();
    server.addBackup("sensei", "old.zip", std::string(10, 'x'), "2024-12-01T08:00:00.000Z");
    // The space in the name checks the encoding of the download address.
    server.addBackup("sensei", "newer one.zip", std::string(1048576 * 3, 'x'), "2025-01-02T03:04:05Z");
    QList<BackupChoice> shown;
    QString title;
    // Empty at first, which stands for closing the list without a choice.
    std::optional<int> answer;
    // The coroutine takes its parameters by value, so they live in its frame. The captured locals
    // are declared in the test body and outlive both restores.
    backups.setChooser([&](QString t, QList<BackupChoice> rows) -> QCoro::Task<std::optional<int>> {
        title = t;
        shown = rows;
        co_return answer;
    });
    runTask(backups.restore());  // closed without a choice
    EXPECT_EQ(title, QStringLiteral("选择要恢复的备份"));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].name, QStringLiteral("old.zip"));
    // 10 bytes are about 0.00001 MB and round to 0.00.
    EXPECT_EQ(shown[0].detail, QStringLiteral("0.00 MB · 2024-12-01 08:00:00"));
    // Only a fraction is cut off; a zone letter without one stays.
    EXPECT_EQ(shown[1].detail, QStringLiteral("3.00 MB · 2025-01-02 03:04:05Z"));
    EXPECT_TRUE(ui.questions.empty());

    // The chosen one is downloaded; its bytes are no archive, which the restore reports.
    answer = 1;
    ui.queueConfirm(true);
    runTask(backups.restore());
    // The question shows the size with one decimal, 3.0, where the list shows two, 3.00.
    EXPECT_TRUE(ui.questions.back().text.contains(QStringLiteral("（2025-01-02 03:04:05Z · 3.0 MB）")));
    EXPECT_EQ(server.requests().back().target, "/api/download/newer%20one.zip");
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("恢复失败：无法打开备份文件: ")))
        << ui.lastToast().toStdString();
    EXPECT_FALSE(ui.progressShown);
}

TEST_F(BackupFlowTest, RestoreFailuresAreToasts) {
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("请先注册 / 登录账号"));

    signIn();
    // A leftover entry from an earlier listing. The restore asks the server again and clears it
    // when the new list is empty.
    summary.setCurrentBackup(ServerResult{{"name", "stale"}});
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("服务器上还没有备份"));
    EXPECT_FALSE(summary.currentBackup());

    // Listed but gone when downloaded.
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/uploads") return false;
        LoopbackServer::sendWhole(
            res, 200, R"({"ok":true,"files":[{"name":"gone.zip","size":10,"time":"2025-01-01T00:00:00Z"}]})");
        return true;
    });
    ui.queueConfirm(true);
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复失败：下载失败（404）"));
    EXPECT_FALSE(ui.progressShown);
    // The restore got past the question and failed in the download, so the hold on saves has to be
    // lifted again.
    EXPECT_FALSE(writesHeldFor(root() + "/Users/DIY.json"));
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();

    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 401, R"({"ok":false,"code":"REVOKED"})");
        return true;
    });
    // The listing is already refused, so no question comes up and no answer is queued.
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("获取备份列表失败"));
    EXPECT_TRUE(account.signedIn());  // the restore does not handle a revoked token
}

}  // namespace
}  // namespace quillo::test
