#pragma once

#include "account/AccountScreen.h"
#include "account/DevicesScreen.h"
#include "account/ServerAddressDraft.h"
#include "platform/QmlSingletons.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillo {

class Account;
class AccountAvatar;
class AppSettings;
class AutoBackup;
class BackupService;
class BackupSummary;
class ServerClient;

// Makes the objects behind the account screens with the account services they work on: a page or
// dialog asks here and owns what it gets.
class AccountPages : public QObject, public ProvidedSingleton<AccountPages> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Everything given must outlive this object and what it makes.
    AccountPages(AppSettings& settings, ServerClient& client, Account& account, AccountAvatar& avatar,
                 BackupSummary& summary, BackupService& backups, AutoBackup& autoBackup, QObject* parent = nullptr);

    Q_INVOKABLE quillo::AccountScreen* newAccountScreen(QObject* page);
    Q_INVOKABLE quillo::DevicesScreen* newDevicesScreen(QObject* page);
    Q_INVOKABLE quillo::ServerAddressDraft* newServerAddressDraft(QObject* dialog);

private:
    AppSettings& m_settings;
    ServerClient& m_client;
    Account& m_account;
    AccountAvatar& m_avatar;
    BackupSummary& m_summary;
    BackupService& m_backups;
    AutoBackup& m_autoBackup;
};

}  // namespace quillo
