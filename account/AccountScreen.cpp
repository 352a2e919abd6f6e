/*
 * Words the rows of the account screen and turns its controls into flows of the account, avatar
 * and backup services. Nothing is cached here apart from the form fields: the getters read the
 * services afresh, and the constructor maps the services' signals to the notify signals of the
 * properties they affect. The void methods called from QML hand coroutines to startFlow and return
 * at once. open() and the destructor work as a pair on the backup summary's open state.
 */
#include "account/AccountScreen.h"

#include "account/Account.h"
#include "account/AccountAvatar.h"
#include "account/AutoBackup.h"
#include "account/BackupSummary.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "ui/Routes.h"

#include <QFile>

namespace quillo {

BackupChooser interactionBackupChooser() {
    return [](QString title, QList<BackupChoice> choices) -> QCoro::Task<std::optional<int>> {
        QList<ChoiceRow> rows;
        rows.reserve(choices.size());
        // Rows keep the order of the choices, so the index that comes back fits both lists.
        for (const BackupChoice& choice : choices) rows.append(ChoiceRow{choice.name, choice.detail});
        auto choosing = interaction().chooseBackup(title, rows);
        co_return co_await choosing;
    };
}

AccountScreen::AccountScreen(Account& account, AccountAvatar& avatar, BackupSummary& summary, BackupService& backups,
                             AutoBackup& autoBackup, QObject* parent)
    : QObject(parent), m_account(account), m_avatar(avatar), m_summary(summary), m_backups(backups),
      m_autoBackup(autoBackup) {
    connect(&m_account, &Account::accountChanged, this, &AccountScreen::accountChanged);
    // A sign-out also empties the backup rows' account.
    connect(&m_account, &Account::accountChanged, this, &AccountScreen::backupChanged);
    connect(&m_account, &Account::busyChanged, this, &AccountScreen::busyChanged);
    connect(&m_account, &Account::serverChanged, this, &AccountScreen::serverChanged);
    // avatarSource is notified through accountChanged, so a new picture has to raise that signal.
    connect(&m_avatar, &AccountAvatar::changed, this, &AccountScreen::accountChanged);
    connect(&m_summary, &BackupSummary::changed, this, &AccountScreen::backupChanged);
    connect(&m_autoBackup, &AutoBackup::changed, this, &AccountScreen::backupChanged);
    // A restore can only be started from this screen, which stays open (under the modal
    // progress dialog) until it ends.
    connect(&m_backups, &BackupService::dataRestored, this,
            [this] { startFlow(offerRestart(), QStringLiteral("重启应用")); });
    // The service is shared and the chooser captures nothing of this screen, so it stays usable
    // after the screen is gone.
    m_backups.setChooser(interactionBackupChooser());
}

AccountScreen::~AccountScreen() {
    // A screen that was destroyed before open() was never counted and must not be subtracted.
    if (m_opened) m_summary.setScreenOpen(false);
}

bool AccountScreen::signedIn() const { return m_account.signedIn(); }
QString AccountScreen::username() const { return m_account.username(); }

QString AccountScreen::accountSubtitle() const {
    const QString email = m_account.email();
    return email.isEmpty() ? QStringLiteral("未绑定邮箱 · 点击头像上传") : email;
}

QString AccountScreen::avatarSource() const { return m_avatar.source(); }
bool AccountScreen::busy() const { return m_account.busy(); }
QString AccountScreen::serverAddress() const { return m_account.serverAddress(); }

QString AccountScreen::backupRowSubtitle() const {
    return m_summary.text() + QStringLiteral("\n每个账号仅 1 份额度，新备份会直接覆盖");
}

QString AccountScreen::backupSubtitle() const {
    if (m_summary.currentBackup())
        return QStringLiteral("上传并替换上一次备份（") + m_summary.text() + QStringLiteral("）");
    return QStringLiteral("上传应用数据到服务器（不含离线资源）");
}

QString AccountScreen::restoreSubtitle() const {
    // The order decides what is shown: loading hides the rest, and a known backup wins over a
    // failure text. "No backup" is said only when there is neither.
    if (m_summary.loading()) return QStringLiteral("正在读取服务器备份信息…");
    if (m_summary.currentBackup())
        return QStringLiteral("从服务器下载备份并恢复数据（") + m_summary.text() + QStringLiteral("）");
    if (m_summary.failureText()) return QStringLiteral("读取失败：") + *m_summary.failureText();
    return QStringLiteral("服务器上还没有备份");
}

// A backup known from before is not enough while a refresh runs, because the refresh may change
// what there is to restore.
bool AccountScreen::restoreEnabled() const { return m_summary.currentBackup().has_value() && !m_summary.loading(); }
bool AccountScreen::summaryLoading() const { return m_summary.loading(); }

QString AccountScreen::refreshSubtitle() const {
    // Here the failure comes first, unlike in restoreSubtitle(), since this row is about the last
    // read and not about the backup.
    if (m_summary.failureText()) return QStringLiteral("上次读取失败：") + *m_summary.failureText();
    return m_summary.text();
}

bool AccountScreen::autoBackupOn() const { return m_autoBackup.enabled(); }
QString AccountScreen::autoBackupSubtitle() const { return m_autoBackup.lastBackupText(); }

void AccountScreen::open() {
    // Counted once per screen, however often it asks again.
    if (!m_opened) m_summary.setScreenOpen(true);
    m_opened = true;
    // Runs on repeated calls as well; just the counting above happens once.
    startFlow(m_summary.refresh(), QStringLiteral("读取备份信息"));
}

QCoro::Task<void> AccountScreen::loginFlow() {
    // The button is disabled while busy; a second press that still gets through sends nothing.
    if (m_account.busy()) co_return;
    // The fields are passed by value, so typing on while the request runs does not alter what is
    // sent.
    auto running = m_account.login(m_loginUsername, m_loginPassword);
    co_await running;
}

QCoro::Task<void> AccountScreen::registerFlow() {
    if (m_account.busy()) co_return;
    auto running = m_account.registerAccount(m_registerUsername, m_registerEmail, m_registerPassword,
                                             m_registerConfirmation, m_registerInvitation);
    co_await running;
}

void AccountScreen::login() { startFlow(loginFlow(), QStringLiteral("登录")); }
void AccountScreen::registerAccount() { startFlow(registerFlow(), QStringLiteral("注册")); }

void AccountScreen::logout() {
    // Account::logout() does not set the busy flag itself; this check keeps it from starting
    // during a running login or registration.
    if (m_account.busy()) return;
    startFlow(m_account.logout(), QStringLiteral("退出登录"));
}

void AccountScreen::setAvatar() { startFlow(m_avatar.set(), QStringLiteral("设置头像")); }

void AccountScreen::deleteAvatar() {
    // remove() makes the same check, but testing here avoids starting a flow that has nothing to
    // do.
    if (!QFile::exists(AccountAvatar::filePath())) return;
    startFlow(m_avatar.remove(), QStringLiteral("删除头像"));
}

void AccountScreen::openDevices() { interaction().navigate(QString::fromLatin1(routes::devices)); }

// Refreshes without touching the open state, which open() sets for the whole screen.
void AccountScreen::backupDialogOpened() { startFlow(m_summary.refresh(), QStringLiteral("读取备份信息")); }

void AccountScreen::backUpNow() { startFlow(m_backups.backUpNow(), QStringLiteral("备份")); }
void AccountScreen::restore() { startFlow(m_backups.restore(), QStringLiteral("恢复备份")); }
void AccountScreen::refreshNow() { startFlow(m_backups.refreshNow(), QStringLiteral("刷新备份信息")); }
// Storing the switch, the messages and the immediate first backup are all done by switchChanged().
void AccountScreen::setAutoBackup(bool on) { startFlow(m_autoBackup.switchChanged(on), QStringLiteral("自动备份")); }

QCoro::Task<void> AccountScreen::offerRestart() {
    auto asking =
        interaction().confirm(QStringLiteral("重启应用"), QStringLiteral("恢复的数据在重启后生效，是否现在重启应用？"));
    // Declining changes nothing: the application runs on, and the restored data wait for the next
    // start.
    if (co_await asking) interaction().restartApplication();
}

}  // namespace quillo
