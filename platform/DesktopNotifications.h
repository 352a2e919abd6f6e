#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace quillo {

// One desktop notification.
struct DesktopNotice {
    QString summary;
    QString body;       // plain text; escaped where the service reads markup
    QString imagePath;  // a local picture file shown beside it, "" for none
    // The caller's name for what the notice is about: a click reports it, and a newer notice of
    // the same key replaces the one still shown.
    QString key;
};

// Desktop notifications through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). Where there is no bus or no service nothing shows and nothing fails: the
// first such send leaves one debug line, later ones none.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr auto service = "org.freedesktop.Notifications";
    static constexpr auto path = "/org/freedesktop/Notifications";
    static constexpr auto interface = "org.freedesktop.Notifications";

    // The session bus of DBUS_SESSION_BUS_ADDRESS (the system's default where it is unset), on a
    // connection of its own opened at the first notice and closed with this object.
    explicit DesktopNotifications(QObject* parent = nullptr);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Asks the service to show the notice; true when it took it.
    QCoro::Task<bool> send(DesktopNotice notice);
    // The same without waiting.
    void show(const DesktopNotice& notice);

signals:
    // The user clicked the notice of this key (its default action).
    void activated(const QString& key);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    // The connection, opened (and the service's signals heard) on first use.
    QDBusConnection& bus();
    QCoro::Task<QStringList> capabilities(QDBusConnection bus);
    void unavailable(const QString& why);

    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    std::optional<QStringList> m_capabilities;
    std::map<uint, QString> m_shown;  // notices on screen by the service's id: their keys
    bool m_reportedUnavailable = false;
};

}  // namespace quillo
