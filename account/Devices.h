#pragma once

#include "account/ServerResult.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quillo {

class Account;
class AppSettings;
class ServerClient;

// The state of the devices page: the account's device sessions, binding this installation when
// the server does not know its session, and signing other devices out.
class Devices : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ deviceList NOTIFY changed)
    Q_PROPERTY(bool pageOpen READ pageOpen WRITE setPageOpen NOTIFY changed)
public:
    Devices(AppSettings& settings, ServerClient& client, Account& account, QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }  // empty: none
    const ServerResult& devices() const { return m_devices; }
    QVariantList deviceList() const;
    // A load that ends after the page closed changes nothing.
    bool pageOpen() const { return m_open; }
    void setPageOpen(bool open);

    QCoro::Task<void> loadDevices();
    QCoro::Task<void> revokeOthers();
    QCoro::Task<void> revokeOne(ServerResult device);

    // "2025-01-01 10:00（3 分钟前）" from the server's UTC text; "-" when empty; the text as it
    // is when it does not parse.
    static QString lastSeenText(const QString& value, const QDateTime& now = QDateTime::currentDateTime());
    enum class Icon { Phone, Computer, Other };
    static Icon platformIcon(const QString& platform);

signals:
    void changed();
    // The device list was replaced by a load (emitted before changed()), for item models.
    void devicesReplaced();

private:
    // Busy while the request runs; then `done` (of the answer) and a reload, or the failure.
    QCoro::Task<void> finishRevoke(std::function<QCoro::Task<ServerResult>()> send,
                                   std::function<QString(const ServerResult&)> done, QString failed);

    AppSettings& m_settings;
    ServerClient& m_client;
    Account& m_account;
    bool m_loading = true;
    QString m_error;
    ServerResult m_devices = ServerResult::array();
    bool m_open = false;
};

}  // namespace quillo
