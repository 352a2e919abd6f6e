#pragma once

#include "account/Devices.h"

#include "ui/ListModel.h"
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace quillo {

// The rows of the devices page, one per device of the account in server order. A load that
// returns the same devices in the same order updates the rows whose texts changed; any other
// list replaces the rows with a reset.
// The base is named in full: the QML type tools find it by the name written here.
class DeviceListModel : public quillo::ListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::Devices* devices READ devices WRITE setDevices NOTIFY devicesChanged REQUIRED)
public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,  // the server's id (an integer, or its text)
        NameRole,                         // `name`, or "未知设备"
        PlatformRole,                     // `platform`, or ""
        LastSeenTextRole,
        SubtitleRole,  // platform + "\n最近活跃：" + last-seen text
        CurrentRole,   // this installation: badge "本机", no sign-out button
        IconRole,      // the icon's name (see Icon): "smartphone", "computer" or "device_unknown"
    };
    Q_ENUM(Role)

    explicit DeviceListModel(QObject* parent = nullptr);
    explicit DeviceListModel(Devices* devices, QObject* parent = nullptr);

    Devices* devices() const { return m_devices; }
    void setDevices(Devices* devices);
    // The time the last-seen texts are measured against (tests pin it).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void devicesChanged();

private:
    struct Row {
        QVariant id;
        QString name;
        QString platform;
        QString lastSeen;
        bool current = false;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rowsFromDevices() const;
    void refresh();

    QPointer<Devices> m_devices;
    std::vector<Row> m_rows;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
};

}  // namespace quillo
