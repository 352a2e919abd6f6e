/*
 * Runs the devices page: the screen wraps a shared Devices object, passes its change signal on
 * together with the account's, and starts each page action as a flow. Opening marks the page open
 * before it loads, and the destructor marks it closed. Each flow holds its own reference to the
 * Devices object, so one still waiting for the server can finish after the screen is gone.
 */
#include "account/DevicesScreen.h"

#include "account/Account.h"
#include "account/ServerClient.h"
#include "platform/FlowRunner.h"
#include "store/AppSettings.h"

namespace quillo {

DevicesScreen::DevicesScreen(AppSettings& settings, ServerClient& client, Account& account, QObject* parent)
    : QObject(parent), m_settings(settings), m_account(account),
      m_devices(std::make_shared<Devices>(settings, client, account)), m_model(m_devices.get()) {
    connect(m_devices.get(), &Devices::changed, this, &DevicesScreen::changed);
    // infoText() contains the account's user name, so an account change has to reach the page's
    // bindings too.
    connect(&m_account, &Account::accountChanged, this, &DevicesScreen::changed);
}

DevicesScreen::~DevicesScreen() { m_devices->setPageOpen(false); }

QString DevicesScreen::infoText() const {
    return QStringLiteral("当前账号：") + m_account.username() + QStringLiteral("\n本机设备：") +
           m_settings.deviceName() +
           QStringLiteral("\n在这里可以查看账号登录过的设备，并让其它设备退出登录（令牌立即失效，需要重新登录）。");
}

void DevicesScreen::open() {
    m_devices->setPageOpen(true);
    load();
}

namespace {

// Holds the list object until the flow on it has ended.
QCoro::Task<void> keeping(std::shared_ptr<Devices> owner, QCoro::Task<void> flow) {
    co_await std::move(flow);
    owner.reset();
}

}  // namespace

void DevicesScreen::load() { startFlow(keeping(m_devices, m_devices->loadDevices()), QStringLiteral("读取登录设备")); }

void DevicesScreen::revokeOthers() {
    startFlow(keeping(m_devices, m_devices->revokeOthers()), QStringLiteral("退出其它设备"));
}

QCoro::Task<void> DevicesScreen::revokeOneFlow(int row) {
    const ServerResult& list = m_devices->devices();
    // The row may be out of date after a reload: with 3 devices, -1 and 3 both end here without a
    // request.
    if (row < 0 || static_cast<size_t>(row) >= list.size()) co_return;
    // A copy: a reload replaces the list while the confirmation is open.
    auto revoking = keeping(m_devices, m_devices->revokeOne(ServerResult(list[static_cast<size_t>(row)])));
    co_await revoking;
}

void DevicesScreen::revokeOne(int row) { startFlow(revokeOneFlow(row), QStringLiteral("退出该设备")); }

}  // namespace quillo
