/*
 * Loads the account's signed-in devices and signs out one of them or all others. Both sign-outs
 * ask first and meet in finishRevoke(), which sends the request and, on success, loads the list
 * anew through loadDevices(). A load emits devicesReplaced when the list itself was exchanged, and
 * `changed` for the loading and error state. After waiting for a list it looks at m_open and drops
 * the answer if the page has closed in between.
 */
#include "account/Devices.h"

#include "account/Account.h"
#include "account/ServerClient.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillo {
namespace {

bool isCurrent(const ServerResult& device) {
    const auto it = device.find("current");
    return it != device.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Devices::Devices(AppSettings& settings, ServerClient& client, Account& account, QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_account(account) {}

void Devices::setPageOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    emit changed();
}

QVariantList Devices::deviceList() const {
    // The replace handler swaps invalid UTF-8 for a replacement character; the default one would
    // throw from dump().
    const QByteArray text =
        QByteArray::fromStdString(m_devices.dump(-1, ' ', false, ServerResult::error_handler_t::replace));
    return QJsonDocument::fromJson(text).array().toVariantList();
}

QCoro::Task<void> Devices::loadDevices() {
    if (!m_account.signedIn()) {
        m_loading = false;
        m_error = QStringLiteral("请先注册 / 登录账号");
        emit changed();
        co_return;
    }
    m_loading = true;
    m_error.clear();
    emit changed();
    auto listing = m_client.listDevices();
    ServerResult result = co_await listing;
    if (!m_open) co_return;
    // The list fetched after binding is not tested again, so one load binds at most once. If
    // binding brings no token, the first list is used as it is.
    if (isOk(result) && (!result.contains("current") || result["current"].is_null())) {
        // A session from an older version: tell the server which device this is.
        auto binding = m_client.bindDevice();
        const ServerResult bound = co_await binding;
        if (isOk(bound) && bound.contains("token") && bound["token"].is_string()) {
            auto saving = m_account.saveAccount(m_settings.accountEmail(),
                                                QString::fromStdString(bound["token"].get<std::string>()),
                                                m_settings.accountUsername());
            co_await saving;
            auto again = m_client.listDevices();
            result = co_await again;
            if (!m_open) co_return;
        }
    }
    // Stays true for a good answer and for a revoked session, which empties the list. Another
    // failure keeps the old devices, so the rows need no rebuilding and only the error text
    // changes.
    bool replaced = true;
    if (isOk(result)) {
        m_devices = ServerResult::array();
        // An entry that is no object becomes an empty one, so the count stays right and lookups by
        // key work on each element.
        if (const auto it = result.find("devices"); it != result.end() && it->is_array())
            for (const ServerResult& device : *it)
                m_devices.push_back(device.is_object() ? device : ServerResult::object());
        m_loading = false;
        m_error.clear();
    } else {
        auto handling = m_account.handleRevoked(result);
        const bool revoked = co_await handling;
        if (!m_open) co_return;
        m_loading = false;
        m_error = revoked ? QStringLiteral("该设备已被退出登录，请重新登录")
                          : errorOf(result, QStringLiteral("获取设备列表失败"));
        replaced = revoked;
        if (revoked) m_devices = ServerResult::array();
    }
    if (replaced) emit devicesReplaced();
    emit changed();
}

QCoro::Task<void> Devices::revokeOthers() {
    Interaction& ui = interaction();
    qint64 others = 0;
    for (const ServerResult& device : m_devices)
        if (!isCurrent(device)) ++others;
    if (others == 0) {
        ui.toast(QStringLiteral("没有其它已登录设备"));
        co_return;
    }
    auto asking =
        ui.confirm(QStringLiteral("退出其它设备"),
                   QStringLiteral("将让其它 %1 台设备退出登录，它们上的账号会立即失效。是否继续？").arg(others));
    if (!co_await asking) co_return;
    auto finishing = finishRevoke([this] { return m_client.revokeOtherDevices(); },
                                  [others](const ServerResult& result) {
                                      // The server's own count wins over the one taken before the
                                      // dialog, which may be out of date by now.
                                      qint64 count = others;
                                      if (const auto it = result.find("removed"); it != result.end() && it->is_number())
                                          count = it->get<qint64>();
                                      return QStringLiteral("已退出 %1 台设备").arg(count);
                                  },
                                  QStringLiteral("操作失败"));
    co_await finishing;
}

// The device is taken by value because it has to survive the dialog, during which a load may
// replace m_devices.
QCoro::Task<void> Devices::revokeOne(ServerResult device) {
    Interaction& ui = interaction();
    const QString name = device.is_object() && device.contains("name") && device["name"].is_string()
                             ? QString::fromStdString(device["name"].get<std::string>())
                             : QStringLiteral("该设备");
    auto asking = ui.confirm(QStringLiteral("退出该设备"),
                             QStringLiteral("将让「") + name +
                                 QStringLiteral("」退出登录，该设备上的账号会立即失效，需要重新登录。是否继续？"));
    if (!co_await asking) co_return;
    const qint64 id = device.is_object() && device.contains("id") && device["id"].is_number_integer()
                          ? device["id"].get<qint64>()
                          : 0;
    auto finishing =
        finishRevoke([this, id] { return m_client.revokeDevice(id); },
                     [name](const ServerResult&) { return QStringLiteral("已退出「") + name + QStringLiteral("」"); },
                     QStringLiteral("退出失败"));
    co_await finishing;
}

// The function objects are parameters by value because the callers' lambdas are temporaries that
// are gone before the task is awaited. `done` words the success from the server's answer; `failed`
// is the fallback text handed to errorOf.
QCoro::Task<void> Devices::finishRevoke(std::function<QCoro::Task<ServerResult>()> send,
                                        std::function<QString(const ServerResult&)> done, QString failed) {
    Interaction& ui = interaction();
    ServerResult result;
    {
        BusyGuard busy(ui);
        auto revoking = send();
        result = co_await revoking;
    }
    if (isOk(result)) {
        ui.toast(done(result));
        auto loading = loadDevices();
        co_await loading;
        co_return;
    }
    auto handling = m_account.handleRevoked(result);
    if (co_await handling)
        ui.toast(QStringLiteral("登录已失效"));
    else
        ui.toast(errorOf(result, failed));
    emit changed();
}

// The server's text is taken as UTC: the first blank becomes "T", a "Z" is added, and the parsed
// time is shown in local time. Text that doesn't parse comes back unchanged.
QString Devices::lastSeenText(const QString& value, const QDateTime& now) {
    if (value.isEmpty()) return QStringLiteral("-");
    QString iso = value;
    if (const qsizetype blank = iso.indexOf(QLatin1Char(' ')); blank >= 0) iso[blank] = QLatin1Char('T');
    iso += QLatin1Char('Z');
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid()) return value;
    const QDateTime t = parsed.toLocalTime();
    const qint64 ms = t.msecsTo(now);
    // Whole units, cut toward zero: a gap of 150 minutes gives hours 2 and days 0, so "2 小时前"; 29
    // days still count as days, 30 show the date. A time ahead of `now` gives 0 minutes or less
    // and reads as "刚刚".
    const qint64 minutes = ms / 60'000, hours = ms / 3'600'000, days = ms / 86'400'000;
    const QString date = QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd"));
    QString relative;
    if (minutes <= 0)
        relative = QStringLiteral("刚刚");
    else if (minutes <= 59)
        relative = QStringLiteral("%1 分钟前").arg(minutes);
    else if (hours <= 23)
        relative = QStringLiteral("%1 小时前").arg(hours);
    else if (days > 29)
        relative = date;
    else
        relative = QStringLiteral("%1 天前").arg(days);
    return date + t.toString(QStringLiteral(" HH:mm")) + QStringLiteral("（") + relative + QStringLiteral("）");
}

Devices::Icon Devices::platformIcon(const QString& platform) {
    const QString p = platform.toLower();
    // Phones are tested first, so a text that names both Android and Linux gets the phone icon.
    if (p.contains(QLatin1String("android")) || p.contains(QLatin1String("ios"))) return Icon::Phone;
    if (!p.contains(QLatin1String("windows")) && !p.contains(QLatin1String("macos")) &&
        !p.contains(QLatin1String("linux")))
        return Icon::Other;
    return Icon::Computer;
}

}  // namespace quillo
