#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace quillo::test {

// A session bus of the test's own: `dbus-daemon --session` started for the test, named by
// DBUS_SESSION_BUS_ADDRESS while it lives (the previous value comes back afterwards), so nothing
// reaches the user's bus.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool started() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previous;
};

// The freedesktop notification service as a desktop runs it, on its own connection to `bus`:
// it records every Notify and answers with increasing ids, and sends the user's click.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationService(const SessionBus& bus,
                                     QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
    ~FakeNotificationService() override;

    bool registered() const { return m_registered; }
    const std::vector<Notice>& notices() const { return m_notices; }

    // What a desktop sends when the user clicks the notice (action "default") or it closes.
    void invokeAction(uint id, const QString& action);
    void close(uint id);

public slots:
    QStringList GetCapabilities() const { return m_capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id) { close(id); }

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_capabilities;
    std::vector<Notice> m_notices;
    uint m_nextId = 1;
    bool m_registered = false;
};

}  // namespace quillo::test
