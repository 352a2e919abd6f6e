/*
 * Runs a private dbus-daemon for a test and plays the desktop's notification service on it.
 * SessionBus starts the daemon, reads its address from standard output and puts it in the
 * environment until destroyed. FakeNotificationService opens a connection of its own to that
 * address, so the bus must be started before the service is made. Calls to Notify are kept as
 * notices, while invokeAction and close send signals back over the same connection.
 */
#include "support/SessionBus.h"

#include <QDBusMessage>

#include <atomic>

namespace quillo::test {

namespace {

constexpr auto notificationsPath = "/org/freedesktop/Notifications";
constexpr auto notificationsInterface = "org.freedesktop.Notifications";

}  // namespace

SessionBus::SessionBus() : m_previous(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    // Returning here leaves the address empty, so started() is false and the environment keeps its
    // old value.
    if (!m_daemon.waitForStarted(10000)) return;
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {}
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

SessionBus::~SessionBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_previous);
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

FakeNotificationService::FakeNotificationService(const SessionBus& bus, QStringList capabilities)
    : m_connectionName([] {
          // Qt keeps connections by name within the process, so a number per instance keeps two
          // services from sharing one.
          static std::atomic<int> count = 0;
          return QStringLiteral("fake-notifications-%1").arg(++count);
      }()),
      m_connection(QDBusConnection::connectToBus(bus.address(), m_connectionName)),
      m_capabilities(std::move(capabilities)) {
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object already there. A failed step skips the rest.
    m_registered =
        m_connection.isConnected() &&
        m_connection.registerObject(QString::fromLatin1(notificationsPath), this, QDBusConnection::ExportAllSlots) &&
        m_connection.registerService(QString::fromLatin1(notificationsInterface));
}

FakeNotificationService::~FakeNotificationService() {
    m_connection.unregisterService(QString::fromLatin1(notificationsInterface));
    // Lets go of this object's reference, since Qt closes a connection only once no
    // QDBusConnection refers to it.
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                     const QString& summary, const QString& body, const QStringList& actions,
                                     const QVariantMap& hints, int expireTimeout) {
    // A notice replacing one still shown keeps its id, as desktops do.
    const bool replacing = replacesId != 0 && replacesId < m_nextId;
    // Only ids already given out can be replaced: after a first notice got 1, replacesId 1 returns
    // 1 again, while 5 gets the new id 2.
    const uint id = replacing ? replacesId : m_nextId++;
    m_notices.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

void FakeNotificationService::invokeAction(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(notificationsPath), QString::fromLatin1(notificationsInterface),
                                   QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_connection.send(signal);
}

void FakeNotificationService::close(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(notificationsPath), QString::fromLatin1(notificationsInterface),
                                   QStringLiteral("NotificationClosed"));
    // 2: dismissed by the user.
    signal << id << uint(2);
    m_connection.send(signal);
}

}  // namespace quillo::test
