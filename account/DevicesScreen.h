#pragma once

#include "account/DeviceListModel.h"
#include "account/Devices.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quillo {

class Account;
class AppSettings;
class ServerClient;

// The devices page "登录设备": its own device state and rows, the information text and the
// actions of the page. A load that ends after the page closed changes nothing.
class DevicesScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a page by AccountPages")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
    Q_PROPERTY(quillo::DeviceListModel* model READ model CONSTANT)
public:
    // All must outlive the screen.
    DevicesScreen(AppSettings& settings, ServerClient& client, Account& account, QObject* parent = nullptr);
    ~DevicesScreen() override;

    bool loading() const { return m_devices->loading(); }
    QString errorText() const { return m_devices->errorText(); }
    bool empty() const { return m_model.rowCount() == 0; }
    // "当前账号：" + user name + "\n本机设备：" + device name + the explanation.
    QString infoText() const;
    DeviceListModel* model() { return &m_model; }
    Devices& devices() { return *m_devices; }

    // The page opened: it counts as open and loads.
    Q_INVOKABLE void open();
    // The refresh action, the pull-down, "重试".
    Q_INVOKABLE void load();
    Q_INVOKABLE void revokeOthers();
    // The device of that row; rows of this installation have no such button.
    Q_INVOKABLE void revokeOne(int row);

    QCoro::Task<void> revokeOneFlow(int row);

signals:
    void changed();

private:
    AppSettings& m_settings;
    Account& m_account;
    // Shared with the flows it runs: a page closed while a request is out leaves the list
    // object alive until that flow has ended, which then finds the page closed.
    std::shared_ptr<Devices> m_devices;
    DeviceListModel m_model;
};

}  // namespace quillo
