/*
 * Posts desktop notices over a private D-Bus connection and turns clicks on them back into the
 * caller's keys. A send opens the connection if needed, learns what the service supports, posts
 * the notice and files the id it gets back in m_shown. That map joins the two directions: sending
 * looks up an id by key to replace a notice, and the service's signals look up a key by id.
 * Sending is a coroutine that can outlive the object, so members are touched after a wait only
 * once a QPointer shows the object is still there.
 */
#include "platform/DesktopNotifications.h"

#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <atomic>

namespace quillo {

namespace {

// Qt hands back the existing connection when a name is reused, so each object takes its own
// number: "quillo-notifications-1", then "-2". Closing one by name then leaves the others open.
QString nextConnectionName() {
    static std::atomic<int> count = 0;
    return QStringLiteral("quillo-notifications-%1").arg(++count);
}

QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(DesktopNotifications::service), QString::fromLatin1(DesktopNotifications::path),
        QString::fromLatin1(DesktopNotifications::interface), QString::fromLatin1(method));
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent), m_connectionName(nextConnectionName()) {}

DesktopNotifications::~DesktopNotifications() {
    if (m_bus) {
        // Our handle goes first, because Qt keeps a connection open while a QDBusConnection still
        // refers to it.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

QDBusConnection& DesktopNotifications::bus() {
    if (m_bus) return *m_bus;
    // The address is read here rather than left to the D-Bus library, which reads it once per
    // process: each set of services (a test's among them) reaches the bus its environment names.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                              : QDBusConnection::connectToBus(address, m_connectionName);
    // A failed connection is stored too, so callers must check isConnected() on what they get.
    if (m_bus->isConnected()) {
        const QString service = QString::fromLatin1(DesktopNotifications::service);
        const QString path = QString::fromLatin1(DesktopNotifications::path);
        const QString interface = QString::fromLatin1(DesktopNotifications::interface);
        m_bus->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                       SLOT(onActionInvoked(uint, QString)));
        m_bus->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                       SLOT(onNotificationClosed(uint, uint)));
    }
    return *m_bus;
}

void DesktopNotifications::unavailable(const QString& why) {
    // exchange returns the old flag: false the first time, which lets the line through, and true
    // from then on.
    if (std::exchange(m_reportedUnavailable, true)) return;
    debugLog(QStringLiteral("桌面通知不可用: ") + why);
}

// The connection comes by value so that the coroutine frame holds its own handle across the wait.
// The answer is cached, an empty list after an error reply included.
QCoro::Task<QStringList> DesktopNotifications::capabilities(QDBusConnection bus) {
    if (m_capabilities) co_return *m_capabilities;
    QPointer<DesktopNotifications> self(this);
    const QDBusPendingCall asking = bus.asyncCall(call("GetCapabilities"));
    const QDBusMessage reply = co_await asking;
    if (!self) co_return {};
    // A service that cannot say is taken to show plain text, which every service does.
    QStringList known;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        known = reply.arguments().constFirst().toStringList();
    m_capabilities = known;
    co_return known;
}

QCoro::Task<bool> DesktopNotifications::send(DesktopNotice notice) {
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        unavailable(connection.lastError().message());
        co_return false;
    }
    QPointer<DesktopNotifications> self(this);
    auto asking = capabilities(connection);
    const QStringList known = co_await std::move(asking);
    if (!self) co_return false;

    // The service reads its body as markup when it says so: the text must stay as it is.
    const QString body = known.contains(QLatin1String("body-markup")) ? notice.body.toHtmlEscaped() : notice.body;
    // 0 asks for a new notice. With id 7 shown for key "a", another notice of key "a" sends 7; an
    // empty key matches nothing.
    uint replaces = 0;
    for (const auto& [id, key] : m_shown)
        if (!notice.key.isEmpty() && key == notice.key) replaces = id;
    QVariantMap hints;
    if (!notice.imagePath.isEmpty()) hints.insert(QStringLiteral("image-path"), notice.imagePath);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillo-ai"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The argument order and exact types (uint, qint32) form the D-Bus signature of Notify.
    // Actions come as pairs of id and label, and "default" is the id onActionInvoked compares. The
    // final -1 leaves the expiry time to the service.
    QDBusMessage notify = call("Notify");
    notify << QCoreApplication::applicationName() << replaces << QStringLiteral("quillo-ai") << notice.summary << body
           << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << qint32(-1);
    const QDBusPendingCall sending = connection.asyncCall(notify);
    const QDBusMessage reply = co_await sending;
    if (!self) co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        unavailable(reply.errorName() + QLatin1Char(' ') + reply.errorMessage());
        co_return false;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    // The service may answer with a different id than the one to be replaced: if 7 was sent and 9
    // comes back, 7 is dropped and 9 takes the key.
    if (replaces != 0 && replaces != id) m_shown.erase(replaces);
    m_shown[id] = notice.key;
    co_return true;
}

void DesktopNotifications::show(const DesktopNotice& notice) {
    // Pointer and notice are parameters, not captures: parameters are copied into the coroutine
    // frame, while the lambda object is gone once this statement ends.
    startFlow(
        [](QPointer<DesktopNotifications> self, DesktopNotice notice) -> QCoro::Task<void> {
            if (!self) co_return;
            auto sending = self->send(std::move(notice));
            co_await std::move(sending);
        }(this, notice),
        QStringLiteral("桌面通知"));
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    const auto shown = m_shown.find(id);
    // Ids that were not filed by send, and actions other than the default one, are ignored.
    if (shown == m_shown.end() || action != QLatin1String("default")) return;
    emit activated(shown->second);
}

// Once the id is forgotten, the next notice of that key is posted as a new one. Erasing an unknown
// id does nothing.
void DesktopNotifications::onNotificationClosed(uint id, uint) { m_shown.erase(id); }

}  // namespace quillo
