/*
 * Turns the server's JSON device list into rows that views read through item roles. The rows are
 * copies built from the Devices object, so data() reads neither JSON nor the clock. Attaching
 * another Devices object resets the model, while each later devicesReplaced signal goes through
 * refresh(), which compares old and new rows. Last-seen texts are fixed when the rows are built
 * and stay as they are until the next rebuild.
 */
#include "account/DeviceListModel.h"

namespace quillo {

namespace {

QString iconName(const QString& platform) {
    switch (Devices::platformIcon(platform)) {
    case Devices::Icon::Phone:
        return QStringLiteral("smartphone");
    case Devices::Icon::Computer:
        return QStringLiteral("computer");
    case Devices::Icon::Other:
        break;
    }
    return QStringLiteral("device_unknown");
}

}  // namespace

DeviceListModel::DeviceListModel(QObject* parent) : ListModel(parent) {}

DeviceListModel::DeviceListModel(Devices* devices, QObject* parent) : ListModel(parent) { setDevices(devices); }

void DeviceListModel::setDevices(Devices* devices) {
    if (m_devices == devices) return;
    // Without this, a load of the previous object would still trigger refresh().
    if (m_devices) disconnect(m_devices, nullptr, this, nullptr);
    m_devices = devices;
    if (devices) connect(devices, &Devices::devicesReplaced, this, &DeviceListModel::refresh);
    beginResetModel();
    // rowsFromDevices() reads m_devices, so the new pointer must already be stored; null gives an
    // empty list.
    m_rows = rowsFromDevices();
    endResetModel();
    emit devicesChanged();
}

std::vector<DeviceListModel::Row> DeviceListModel::rowsFromDevices() const {
    std::vector<Row> rows;
    if (!m_devices) return rows;
    // Read once, so that all rows are measured against the same moment.
    const QDateTime now = m_now();
    for (const ServerResult& device : m_devices->devices()) {
        Row row;
        // An integer id stays a number: 42 is stored as qint64 42, not as the text "42".
        if (const auto it = device.find("id"); it != device.end() && it->is_number_integer())
            row.id = it->get<qint64>();
        else
            row.id = memberText(device, "id");
        row.name = memberText(device, "name", QStringLiteral("未知设备"));
        row.platform = memberText(device, "platform");
        row.lastSeen = Devices::lastSeenText(memberText(device, "lastSeenAt"), now);
        const auto current = device.find("current");
        // The type check comes first because get<bool>() throws on a non-boolean; a missing or
        // non-boolean member counts as false.
        row.current = current != device.end() && current->is_boolean() && current->get<bool>();
        rows.push_back(std::move(row));
    }
    return rows;
}

void DeviceListModel::refresh() {
    // Rows are matched by id. If only the last-seen text changed, the roles reported are
    // LastSeenTextRole and SubtitleRole, since the subtitle contains that text.
    replaceRows(
        m_rows, rowsFromDevices(), [](const Row& a, const Row& b) { return a.id == b.id; },
        [](const Row& before, const Row& after) {
            QList<int> roles;
            if (before.name != after.name) roles << Qt::DisplayRole << NameRole;
            if (before.platform != after.platform) roles << PlatformRole << IconRole;
            if (before.lastSeen != after.lastSeen) roles << LastSeenTextRole;
            if (before.platform != after.platform || before.lastSeen != after.lastSeen) roles << SubtitleRole;
            if (before.current != after.current) roles << CurrentRole;
            return roles;
        });
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid and out-of-range indexes before the unchecked vector access below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case DeviceIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case PlatformRole:
        return row.platform;
    case LastSeenTextRole:
        return row.lastSeen;
    case SubtitleRole:
        return row.platform + QStringLiteral("\n最近活跃：") + row.lastSeen;
    case CurrentRole:
        return row.current;
    case IconRole:
        return iconName(row.platform);
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {
        {DeviceIdRole, "deviceId"}, {NameRole, "name"},
        {PlatformRole, "platform"}, {LastSeenTextRole, "lastSeenText"},
        {SubtitleRole, "subtitle"}, {CurrentRole, "current"},
        {IconRole, "icon"},
    };
}

}  // namespace quillo
