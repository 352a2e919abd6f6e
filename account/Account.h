#pragma once

#include "account/ServerResult.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quillo {

class AppSettings;
class BackupSummary;
class ServerClient;

// The signed-in state, the server it belongs to, and the register, log-in and log-out flows. The
// token lives only in the preference store and in memory; it is never written to a log.
class Account : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY serverChanged)
public:
    Account(AppSettings& settings, ServerClient& client, BackupSummary& summary, QObject* parent = nullptr);

    bool signedIn() const;
    QString username() const;
    QString email() const;
    // The register or log-in form is waiting for the server.
    bool busy() const { return m_busy; }
    // The server the user chose, "" for the built-in one.
    QString chosenServer() const;
    // Where the next request goes (the environment's override first).
    QString serverAddress() const;

    // Memory first, then the store, key by key in this order, each write awaited.
    QCoro::Task<bool> saveAccount(QString email, QString token, QString username);
    QCoro::Task<void> clearAccount();
    // True (account cleared, Toast shown) when the result's code is "REVOKED".
    QCoro::Task<bool> handleRevoked(ServerResult result);
    // Stores the chosen server (canonical, "" for the built-in one); completes with the store's
    // flag. A session belongs to the server that issued it: a different choice while signed in
    // clears the account first, so its token never reaches the new server. Asking the user is
    // the caller's.
    QCoro::Task<bool> chooseServer(QString address);

    QCoro::Task<void> registerAccount(QString username, QString email, QString password, QString confirmation,
                                      QString invitation = {});
    QCoro::Task<void> login(QString username, QString password);
    QCoro::Task<void> logout();

signals:
    // The account screen rebuilds.
    void accountChanged();
    void busyChanged();
    void serverChanged();

private:
    void setBusy(bool busy);
    QCoro::Task<void> finishSignIn(ServerResult result, QString typedUsername, QString typedEmail, QString welcome);

    AppSettings& m_settings;
    ServerClient& m_client;
    BackupSummary& m_summary;
    bool m_busy = false;
};

}  // namespace quillo
