#pragma once

#include "account/BackupService.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillo {

class Account;
class AccountAvatar;
class AutoBackup;
class BackupSummary;

// The chooser BackupService shows when the server lists several backups: the Interaction
// port's backup list.
BackupChooser interactionBackupChooser();

// The account screen "账户设置" and its backup dialog: what each row shows and what each control
// starts. One per opened screen; the form fields and the password-hiding flags live as long as
// it does. Every flow is the account's, the avatar's, the backup service's or the automatic
// backup's; this object only forwards and words the rows.
class AccountScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a page by AccountPages")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY accountChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY accountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Where account and backup requests go now.
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY serverChanged)

    Q_PROPERTY(QString loginUsername MEMBER m_loginUsername NOTIFY formChanged)
    Q_PROPERTY(QString loginPassword MEMBER m_loginPassword NOTIFY formChanged)
    Q_PROPERTY(QString registerUsername MEMBER m_registerUsername NOTIFY formChanged)
    Q_PROPERTY(QString registerEmail MEMBER m_registerEmail NOTIFY formChanged)
    Q_PROPERTY(QString registerPassword MEMBER m_registerPassword NOTIFY formChanged)
    Q_PROPERTY(QString registerConfirmation MEMBER m_registerConfirmation NOTIFY formChanged)
    // Optional: a server of one's own may register invited users only.
    Q_PROPERTY(QString registerInvitation MEMBER m_registerInvitation NOTIFY formChanged)
    Q_PROPERTY(bool loginPasswordHidden MEMBER m_loginPasswordHidden NOTIFY formChanged)
    Q_PROPERTY(bool registerPasswordHidden MEMBER m_registerPasswordHidden NOTIFY formChanged)
    Q_PROPERTY(bool confirmationHidden MEMBER m_confirmationHidden NOTIFY formChanged)

    // The backup row of the screen.
    Q_PROPERTY(QString backupRowSubtitle READ backupRowSubtitle NOTIFY backupChanged)
    // The rows of the backup dialog.
    Q_PROPERTY(QString backupSubtitle READ backupSubtitle NOTIFY backupChanged)
    Q_PROPERTY(QString restoreSubtitle READ restoreSubtitle NOTIFY backupChanged)
    Q_PROPERTY(bool restoreEnabled READ restoreEnabled NOTIFY backupChanged)
    Q_PROPERTY(bool summaryLoading READ summaryLoading NOTIFY backupChanged)
    Q_PROPERTY(QString refreshSubtitle READ refreshSubtitle NOTIFY backupChanged)
    Q_PROPERTY(bool autoBackupOn READ autoBackupOn NOTIFY backupChanged)
    Q_PROPERTY(QString autoBackupSubtitle READ autoBackupSubtitle NOTIFY backupChanged)

public:
    // All must outlive the screen.
    AccountScreen(Account& account, AccountAvatar& avatar, BackupSummary& summary, BackupService& backups,
                  AutoBackup& autoBackup, QObject* parent = nullptr);
    ~AccountScreen() override;

    bool signedIn() const;
    QString username() const;
    // The e-mail, or "未绑定邮箱 · 点击头像上传".
    QString accountSubtitle() const;
    QString avatarSource() const;
    bool busy() const;
    QString serverAddress() const;

    QString backupRowSubtitle() const;
    QString backupSubtitle() const;
    QString restoreSubtitle() const;
    bool restoreEnabled() const;
    bool summaryLoading() const;
    QString refreshSubtitle() const;
    bool autoBackupOn() const;
    QString autoBackupSubtitle() const;

    // After the screen's first frame: the summary counts this screen as open and refreshes.
    Q_INVOKABLE void open();
    Q_INVOKABLE void login();
    Q_INVOKABLE void registerAccount();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void setAvatar();
    // Long press: only when there is a picture to delete.
    Q_INVOKABLE void deleteAvatar();
    Q_INVOKABLE void openDevices();
    // The backup dialog opened: its rows show the summary loading until the refresh ends.
    Q_INVOKABLE void backupDialogOpened();
    Q_INVOKABLE void backUpNow();
    Q_INVOKABLE void restore();
    Q_INVOKABLE void refreshNow();
    Q_INVOKABLE void setAutoBackup(bool on);

    // The awaitable forms (tests).
    QCoro::Task<void> loginFlow();
    QCoro::Task<void> registerFlow();
    // After a completed restore: the restored data take effect on the next start, so the user
    // may restart now.
    QCoro::Task<void> offerRestart();

signals:
    void accountChanged();
    void busyChanged();
    void formChanged();
    void backupChanged();
    void serverChanged();

private:
    Account& m_account;
    AccountAvatar& m_avatar;
    BackupSummary& m_summary;
    BackupService& m_backups;
    AutoBackup& m_autoBackup;

    QString m_loginUsername;
    QString m_loginPassword;
    QString m_registerUsername;
    QString m_registerEmail;
    QString m_registerPassword;
    QString m_registerConfirmation;
    QString m_registerInvitation;
    bool m_opened = false;  // counted among the open screens of the backup summary
    bool m_loginPasswordHidden = true;
    bool m_registerPasswordHidden = true;
    bool m_confirmationHidden = true;
};

}  // namespace quillo
