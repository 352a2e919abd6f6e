/*
 * Drives the account screen, the devices screen and the QML backup chooser; the screens work
 * against the fixture's live server. A test signs in, queues the answers the scripted interaction
 * will give, starts a flow, and then checks toasts, questions, server requests and files. Answers
 * are taken in the order the flow asks, so they are queued before it starts. runTask returns when
 * its coroutine is done, while work a screen starts on its own is awaited with spinUntil on
 * loading() or busy(). The screens of one test share the fixture's summary, account and services,
 * so a change made through one shows in the others.
 */
#include "AccountFixture.h"

#include "account/AccountAvatar.h"
#include "account/AccountScreen.h"
#include "account/DevicesScreen.h"
#include "platform/Navigator.h"
#include "platform/QmlInteraction.h"
#include "support/LoopbackServer.h"
#include "ui/PictureRevisions.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <zip.h>

#include <atomic>

namespace quillo::test {
namespace {

// The bytes of a real archive holding these entries.
std::string archiveOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Builds the archive on disk and reads it back as bytes. ZIP_TRUNCATE drops any earlier file
    // at this path, so a second call in the same test starts from nothing. A failed open, close or
    // read gives an empty string.
    const QString path = TempHome::makeDir(QStringLiteral("archive")) + QStringLiteral("/a.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    for (const auto& [name, content] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it only during
        // zip_close, so the entries must live until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    if (zip_close(archive) != 0) return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class AccountScreenTest : public AccountFixture {
protected:
    // The shared settings outlive the test: the next one starts signed out.
    void TearDown() override {
        // Signing out comes before the base teardown, which removes the log sink and lifts the
        // hold on writes.
        runTask(account.clearAccount());
        AccountFixture::TearDown();
    }
    // Declared before the avatar that is built from it: members are made in this order and
    // destroyed in reverse.
    PictureRevisions revisions{nullptr};
    AccountAvatar avatar{account, revisions};
};

// Row 1 of the list is newer.zip, so DIY.json must go from "mine" to "newer". Had the choice been
// ignored, the file would hold "old" or "mine".
TEST_F(AccountScreenTest, SeveralBackupsAreChosenInTheInteractionsListAndARestartIsOffered) {
    signIn();
    server.addBackup("sensei", "old.zip", archiveOf({{"Users/DIY.json", "old"}}), "2024-12-01T08:00:00.000Z");
    server.addBackup("sensei", "newer.zip", archiveOf({{"Users/DIY.json", "newer"}}), "2025-01-02T03:04:05Z");
    writeFile(root() + "/Users/DIY.json", "mine");
    AccountScreen screen(account, avatar, summary, backups, autoBackup);

    ui.queueBackupChoice(1);
    ui.queueConfirm(true);  // restore
    ui.queueConfirm(true);  // restart now
    runTask(backups.restore());
    // restore() may end before the restart question has been answered, so the test spins until the
    // restart arrives. The toasts are printed on failure because they tell how far the flow came.
    ASSERT_TRUE(spinUntil([&] { return ui.restarts == 1; })) << ui.toasts.join(" | ").toStdString();

    ASSERT_EQ(ui.backupChoices.size(), 1u);
    EXPECT_EQ(ui.backupChoices[0].title, QStringLiteral("选择要恢复的备份"));
    ASSERT_EQ(ui.backupChoices[0].rows.size(), 2);
    EXPECT_EQ(ui.backupChoices[0].rows[0].title, QStringLiteral("old.zip"));
    EXPECT_EQ(ui.backupChoices[0].rows[1].title, QStringLiteral("newer.zip"));
    // The archive holds one tiny file, so its size in MB rounds to 0.00. The time only trades its
    // T for a space here; the Z stays, unlike in the summary text tested further down.
    EXPECT_EQ(ui.backupChoices[0].rows[1].detail, QStringLiteral("0.00 MB · 2025-01-02 03:04:05Z"));
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("newer"));
    EXPECT_TRUE(ui.toasts.contains(QStringLiteral("恢复完成，请重启应用生效")));
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[1].title, QStringLiteral("重启应用"));
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("恢复的数据在重启后生效，是否现在重启应用？"));
}

TEST_F(AccountScreenTest, AClosedChooserRestoresNothingAndADeclinedRestartKeepsRunning) {
    signIn();
    server.addBackup("sensei", "a.zip", archiveOf({{"Users/DIY.json", "a"}}), "2025-01-01T00:00:00Z");
    server.addBackup("sensei", "b.zip", archiveOf({{"Users/DIY.json", "b"}}), "2025-01-02T00:00:00Z");
    AccountScreen screen(account, avatar, summary, backups, autoBackup);

    // nullopt stands for a list closed without a choice. The flow has to end there, before the
    // confirm question and before a download.
    ui.queueBackupChoice(std::nullopt);
    runTask(backups.restore());
    EXPECT_TRUE(ui.questions.empty());
    // rfind with start position 0 can match only at the beginning, so this reads as "the target
    // does not start with /api/download/".
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target.rfind("/api/download/", 0), std::string::npos);

    ui.queueBackupChoice(0);
    ui.queueConfirm(true);
    ui.queueConfirm(false);
    runTask(backups.restore());
    // Two questions mean that the restore was confirmed and the restart was asked about. The short
    // spin afterwards gives an unwanted restart time to show up before it is counted as zero.
    ASSERT_TRUE(spinUntil([&] { return ui.questions.size() == 2; }));
    spinEventLoop(50);
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("a"));
    EXPECT_EQ(ui.restarts, 0);
}

// After a sign-in the account page slides out and goes only after the next screen has opened.
TEST_F(AccountScreenTest, AScreenGoingAfterTheNextOpenedLeavesItOpen) {
    signIn();
    // SetUp marked the summary open by hand. That mark has to go, or the check after first.reset()
    // could pass without the second screen's doing.
    summary.setScreenOpen(false);
    auto first = std::make_unique<AccountScreen>(account, avatar, summary, backups, autoBackup);
    first->open();
    first->open();  // counted once
    AccountScreen next(account, avatar, summary, backups, autoBackup);
    next.open();
    first.reset();
    EXPECT_TRUE(summary.screenOpen());
    // The load begun by opening may have read the list before q.zip exists, so it has to end
    // before the backup is added and refreshed.
    ASSERT_TRUE(spinUntil([&] { return !summary.loading(); }));

    // A refresh still reaches the screen that stays.
    server.addBackup("sensei", "q.zip", std::string(1572864, 'x'), "2025-01-31T23:59:59.123Z");
    runTask(summary.refresh());
    // 1572864 bytes are 1.5 times 1048576, hence 1.5 MB. The summary text cuts the fraction of a
    // second and the Z from the server's time.
    EXPECT_EQ(summary.text(), QStringLiteral("已有备份：2025-01-31 23:59:59 · 1.5 MB"));
}

// Takes one screen through the states of the summary in turn: no backup, a known one, a refresh
// under way, and a failed read. Each state has its own row texts, and restoring is enabled only in
// the second.
TEST_F(AccountScreenTest, RowsFollowTheAccountAndTheBackupSummary) {
    signIn();
    summary.setScreenOpen(false);  // only the screens below count
    {
        AccountScreen screen(account, avatar, summary, backups, autoBackup);
        EXPECT_FALSE(summary.screenOpen());  // made, not yet shown
        EXPECT_EQ(screen.accountSubtitle(), QStringLiteral("a@b.cn"));
        // Token and name stay the same and only the email becomes empty, so the change of subtitle
        // comes from the email alone.
        runTask(account.saveAccount(QString(), settings.accountToken(), QStringLiteral("sensei")));
        EXPECT_EQ(screen.accountSubtitle(), QStringLiteral("未绑定邮箱 · 点击头像上传"));
        EXPECT_EQ(screen.serverAddress(), server.baseUrl());
    }
    EXPECT_FALSE(summary.screenOpen());  // a refresh that ends later changes nothing

    AccountScreen screen(account, avatar, summary, backups, autoBackup);
    screen.open();
    ASSERT_TRUE(spinUntil([&] { return !summary.loading(); }));
    // The quota line follows the row's text in each state checked with it below, the failed one
    // included.
    const QString quota = QStringLiteral("\n每个账号仅 1 份额度，新备份会直接覆盖");
    EXPECT_EQ(screen.backupRowSubtitle(), QStringLiteral("点击备份 / 恢复备份") + quota);
    EXPECT_EQ(screen.backupSubtitle(), QStringLiteral("上传应用数据到服务器（不含离线资源）"));
    EXPECT_EQ(screen.restoreSubtitle(), QStringLiteral("服务器上还没有备份"));
    EXPECT_FALSE(screen.restoreEnabled());
    EXPECT_EQ(screen.refreshSubtitle(), QStringLiteral("点击备份 / 恢复备份"));

    server.addBackup("sensei", "q.zip", std::string(1572864, 'x'), "2025-01-31T23:59:59.123Z");
    int changes = 0;
    QObject::connect(&screen, &AccountScreen::backupChanged, [&] { ++changes; });
    screen.backupDialogOpened();
    ASSERT_TRUE(spinUntil([&] { return !summary.loading(); }));
    EXPECT_GE(changes, 2);  // loading, then loaded: an open dialog redraws both
    const QString known = QStringLiteral("已有备份：2025-01-31 23:59:59 · 1.5 MB");
    EXPECT_EQ(screen.backupRowSubtitle(), known + quota);
    EXPECT_EQ(screen.backupSubtitle(), QStringLiteral("上传并替换上一次备份（") + known + QStringLiteral("）"));
    EXPECT_EQ(screen.restoreSubtitle(), QStringLiteral("从服务器下载备份并恢复数据（") + known + QStringLiteral("）"));
    EXPECT_TRUE(screen.restoreEnabled());

    // While a refresh runs the known backup cannot be restored.
    std::atomic<bool> release = false;
    // Holds the list request on the server's side until release is set, so the loading state can
    // be checked without a race. The flag is atomic because the server handles requests on another
    // thread. Returning false leaves the answer to the server's normal handling.
    server.setOverride([&](const httplib::Request& req, httplib::Response&) {
        while (req.path == "/api/uploads" && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    });
    screen.backupDialogOpened();
    EXPECT_TRUE(screen.summaryLoading());
    EXPECT_FALSE(screen.restoreEnabled());
    EXPECT_EQ(screen.restoreSubtitle(), QStringLiteral("正在读取服务器备份信息…"));
    release = true;
    ASSERT_TRUE(spinUntil([&] { return !summary.loading(); }));

    // A server that answers with a page instead of JSON, twice.
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        // Returning true says that the response is already written; requests for other paths still
        // get their normal answer.
        if (req.path != "/api/uploads") return false;
        LoopbackServer::sendWhole(res, 502, "<html>bad gateway</html>", "text/html");
        return true;
    });
    screen.backupDialogOpened();
    ASSERT_TRUE(spinUntil([&] { return !summary.loading(); }));
    // The body is not JSON, so the message is built from the status, 502. The restore and refresh
    // rows carry this text after a prefix of their own, while the main row shows a general hint.
    const QString failure = QStringLiteral("获取失败：服务器响应异常（502）");
    EXPECT_EQ(screen.backupRowSubtitle(), QStringLiteral("备份列表读取失败，请点刷新重试") + quota);
    EXPECT_EQ(screen.restoreSubtitle(), QStringLiteral("读取失败：") + failure);
    EXPECT_EQ(screen.refreshSubtitle(), QStringLiteral("上次读取失败：") + failure);
    // A backup was known before this failure, yet a failed read disables restoring again.
    EXPECT_FALSE(screen.restoreEnabled());
}

TEST_F(AccountScreenTest, TheFormsSendWhatWasTypedAndASecondPressWhileBusySendsNothing) {
    // Registers through the client instead of signIn(), which would also save the session: the app
    // must still be signed out for login() to have work to do.
    ASSERT_TRUE(isOk(runTask(
        client.registerAccount(QStringLiteral("sensei"), QStringLiteral("secret1"), QStringLiteral("a@b.cn")))));
    AccountScreen screen(account, avatar, summary, backups, autoBackup);
    screen.setProperty("registerUsername", QStringLiteral("other"));
    screen.setProperty("registerEmail", QStringLiteral("o@b.cn"));
    screen.setProperty("registerPassword", QStringLiteral("secret1"));
    screen.setProperty("registerConfirmation", QStringLiteral("secret2"));
    runTask(screen.registerFlow());
    // "secret1" and "secret2" differ, so the flow stops on the client and the register count stays
    // at one.
    EXPECT_EQ(ui.lastToast(), QStringLiteral("两次输入的密码不一致"));
    EXPECT_EQ(server.countOf("POST", "/api/register"), 1u);  // only the fixture's

    // The spaces around the name must neither break the match with the registered "sensei" nor
    // appear in the greeting.
    screen.setProperty("loginUsername", QStringLiteral(" sensei "));
    screen.setProperty("loginPassword", QStringLiteral("secret1"));
    screen.login();
    // login() returns before the server has answered, with busy() already true. The second call
    // below falls into that window and must add no request, which the count of one POST confirms.
    EXPECT_TRUE(screen.busy());
    screen.login();
    ASSERT_TRUE(spinUntil([&] { return !screen.busy() && account.signedIn(); }));
    ASSERT_TRUE(spinUntil([&] { return ui.closedRoutes == 1; }));
    EXPECT_EQ(server.countOf("POST", "/api/login"), 1u);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("登录成功，欢迎回来 sensei"));
    // The typed texts stay while the screen is open.
    EXPECT_EQ(screen.property("loginPassword").toString(), QStringLiteral("secret1"));
    EXPECT_TRUE(screen.property("loginPasswordHidden").toBool());
}

TEST_F(AccountScreenTest, TheDevicesScreenListsSignsOutAndStopsWhenClosed) {
    {
        DevicesScreen page(settings, client, account);
        page.open();
        // Without an account, open() settles at once on an error text and loads nothing.
        EXPECT_FALSE(page.loading());
        EXPECT_EQ(page.errorText(), QStringLiteral("请先注册 / 登录账号"));
    }
    signIn();
    server.addDeviceSession("sensei", "phone-1", "iPhone", "iOS 17", "2025-01-01 10:00:00");
    {
        // Closed while its list is on the way: the answer that comes later finds nothing freed.
        auto closed = std::make_unique<DevicesScreen>(settings, client, account);
        closed->open();
        EXPECT_TRUE(closed->loading());
        closed.reset();
        // The count proves only that the request reached the server. The wait after it leaves time
        // for the answer to come back to a page that is gone.
        ASSERT_TRUE(spinUntil([&] { return server.countOf("GET", "/api/devices") == 1; }));
        QTest::qWait(100);
    }
    DevicesScreen page(settings, client, account);
    // Checks the model's signals and indexes through each change below and aborts on a breach.
    // Declared after the page, it is destroyed first, while the model still exists.
    QAbstractItemModelTester tester(page.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(page.empty());
    page.open();
    ASSERT_TRUE(spinUntil([&] { return !page.loading(); }));
    ASSERT_EQ(page.model()->rowCount(), 2);
    EXPECT_FALSE(page.empty());
    EXPECT_EQ(
        page.infoText(),
        QStringLiteral("当前账号：sensei\n本机设备：") + settings.deviceName() +
            QStringLiteral("\n在这里可以查看账号登录过的设备，并让其它设备退出登录（令牌立即失效，需要重新登录）。"));
    // Two sessions are listed, the one from signIn() and the added phone. Their order is not
    // assumed: the row not marked as current is the phone.
    int other = -1;
    for (int row = 0; row < 2; ++row)
        if (!page.model()->index(row).data(DeviceListModel::CurrentRole).toBool()) other = row;
    ASSERT_GE(other, 0);
    EXPECT_EQ(page.model()->index(other).data(DeviceListModel::IconRole).toString(), QStringLiteral("smartphone"));

    ui.queueConfirm(true);
    runTask(page.revokeOneFlow(other));
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("退出该设备"));
    EXPECT_EQ(ui.toasts.front(), QStringLiteral("已退出「iPhone」"));
    // The server went from two sessions to one, so the revocation is real and not just a row taken
    // out of the model.
    EXPECT_EQ(server.deviceCount("sensei"), 1u);
    EXPECT_EQ(page.model()->rowCount(), 1);
    runTask(page.revokeOneFlow(5));  // no such row: nothing asked
    EXPECT_EQ(ui.questions.size(), 1u);
}

// The application's port: the chooser's rows reach QML as an item model, a tapped row answers
// the flow, and a second list ends the first one with nothing.
TEST(QmlBackupChooser, RowsAnswersAndSupersededRequests) {
    Navigator navigator(nullptr);
    QmlInteraction port(navigator);
    QAbstractItemModelTester tester(port.backupChoiceRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // -1 means "not answered yet". It is needed because nullopt is itself an answer, the one a
    // superseded request gets.
    std::optional<int> first = -1, second = -1;
    // The coroutine's captures live in this lambda object and not in its frame, so ask must
    // outlive both tasks. The rows are taken by value and so are kept in the frame.
    auto ask = [&port](std::optional<int>& into, QList<ChoiceRow> rows) -> QCoro::Task<void> {
        auto choosing = port.chooseBackup(QStringLiteral("选择要恢复的备份"), rows);
        into = co_await choosing;
    };
    auto firstAsk = ask(first, {{QStringLiteral("a.zip"), QStringLiteral("1.00 MB · t")}});
    // QCoro tasks start running when they are called, so the request already has its id here.
    const int firstId = port.backupChoiceId();
    EXPECT_NE(firstId, 0);
    auto secondAsk =
        ask(second, {{QStringLiteral("b.zip"), QStringLiteral("x")}, {QStringLiteral("-"), QStringLiteral("y")}});
    ASSERT_TRUE(spinUntil([&] { return first != std::optional<int>(-1); }));
    EXPECT_EQ(first, std::nullopt);

    QAbstractItemModel* rows = port.backupChoiceRows();
    ASSERT_EQ(rows->rowCount(), 2);
    // Roles are looked up by name, as a QML delegate does, so their numbers may change but not
    // "title" and "detail".
    const QHash<int, QByteArray> names = rows->roleNames();
    EXPECT_EQ(rows->index(1, 0).data(names.key("title")).toString(), QStringLiteral("-"));
    EXPECT_EQ(rows->index(0, 0).data(names.key("detail")).toString(), QStringLiteral("x"));
    EXPECT_EQ(port.backupChoiceTitle(), QStringLiteral("选择要恢复的备份"));

    const int secondId = port.backupChoiceId();
    // The first two answers must leave the second request open: one has a stale id with a row that
    // exists, the other the right id with row 7 of a two-row list. Had either been taken, second
    // would not end as 1.
    port.answerBackupChoice(firstId, 0);   // the superseded request answers nothing
    port.answerBackupChoice(secondId, 7);  // no such row
    port.answerBackupChoice(secondId, 1);
    ASSERT_TRUE(spinUntil([&] { return second != std::optional<int>(-1); }));
    EXPECT_EQ(second, std::optional<int>(1));
    // Zero means that no request is open, which is why the first id had to differ from it.
    EXPECT_EQ(port.backupChoiceId(), 0);
}

}  // namespace
}  // namespace quillo::test
