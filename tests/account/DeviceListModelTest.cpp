#include "AccountFixture.h"

#include "account/DeviceListModel.h"
#include "support/LoopbackServer.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <ctime>

namespace quillo::test {
namespace {

using Role = DeviceListModel::Role;

class DeviceListModelTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The expected texts show local time, so the zone must be fixed; tzset makes the C library
        // read the changed variable.
        qputenv("TZ", "UTC");
        ::tzset();
        page.setPageOpen(true);
        // The lambda reads the member on each call, so a test moves the model's time just by
        // assigning to now.
        model.setClock([this] { return now; });
    }
    void TearDown() override {
        qunsetenv("TZ");
        ::tzset();
        AccountFixture::TearDown();
    }
    // The row of the device with this name, -1 when none.
    int rowNamed(const QString& name) const {
        // Tests look rows up by name, so they don't depend on the order in which the server lists
        // the devices. The first match wins, and a null QString also matches an empty name.
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row).data(Role::NameRole) == name) return row;
        return -1;
    }

    QDateTime now{QDate(2025, 1, 1), QTime(10, 30), Qt::UTC};
    // The model keeps the page's address, and the tester and spies take the model's, so these
    // members must stay in this order: built from the page up, destroyed in reverse.
    Devices page{settings, client, account};
    DeviceListModel model{&page};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
};

TEST_F(DeviceListModelTest, RowsCarryTheTextsOfTheDevicesPage) {
    signIn();
    server.addDeviceSession("sensei", "phone-1", "iPhone", "iOS 17", "2025-01-01 10:00:00");
    server.addDeviceSession("sensei", "web-1", "", "Web", "");
    runTask(page.loadDevices());
    ASSERT_EQ(model.rowCount(), 3);

    const QModelIndex phone = model.index(rowNamed(QStringLiteral("iPhone")));
    EXPECT_EQ(phone.data(Role::PlatformRole), QStringLiteral("iOS 17"));
    EXPECT_EQ(phone.data(Role::LastSeenTextRole), QStringLiteral("2025-01-01 10:00（30 分钟前）"));
    EXPECT_EQ(phone.data(Role::SubtitleRole), QStringLiteral("iOS 17\n最近活跃：2025-01-01 10:00（30 分钟前）"));
    EXPECT_EQ(phone.data(Role::IconRole), QStringLiteral("smartphone"));
    EXPECT_EQ(phone.data(Role::CurrentRole), false);

    const QModelIndex web = model.index(rowNamed(QString()));
    ASSERT_TRUE(web.isValid()) << "an empty name is shown as it is";
    EXPECT_EQ(web.data(Role::SubtitleRole), QStringLiteral("Web\n最近活跃：-"));
    EXPECT_EQ(web.data(Role::IconRole), QStringLiteral("device_unknown"));

    // This installation is the current device, with the server's id.
    int currentRow = -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row).data(Role::CurrentRole).toBool()) currentRow = row;
    ASSERT_GE(currentRow, 0);
    const ServerResult& current = page.devices()[static_cast<size_t>(currentRow)];
    EXPECT_EQ(model.index(currentRow).data(Role::DeviceIdRole).toLongLong(), current["id"].get<qint64>());
    EXPECT_EQ(model.index(currentRow).data(Role::NameRole), QString::fromStdString(current["name"].get<std::string>()));
    EXPECT_EQ(model.index(currentRow).data(Role::IconRole), QStringLiteral("computer"));
}

TEST_F(DeviceListModelTest, ANamelessDeviceIsUnknown) {
    signIn();
    // Returning false leaves a request to the server's normal handling; only the device list is
    // replaced here.
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/devices") return false;
        LoopbackServer::sendWhole(
            res, 200, R"({"ok":true,"current":1,"devices":[{"id":1,"current":true},{"id":"x","name":"平板"}]})");
        return true;
    });
    runTask(page.loadDevices());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data(Role::NameRole), QStringLiteral("未知设备"));
    // With no platform the first line of the subtitle is empty, so the text starts with the line
    // break.
    EXPECT_EQ(model.index(0).data(Role::SubtitleRole), QStringLiteral("\n最近活跃：-"));
    // An id that is a string comes through the role as that string, while the numeric ids of the
    // test above are read as numbers.
    EXPECT_EQ(model.index(1).data(Role::DeviceIdRole), QStringLiteral("x"));
}

TEST_F(DeviceListModelTest, ARefreshUpdatesChangedRowsAndAnotherListResets) {
    signIn();
    server.addDeviceSession("sensei", "phone-1", "iPhone", "iOS 17", "2025-01-01 10:00:00");
    server.addDeviceSession("sensei", "pc-2", "办公室", "windows · 10.0", "2024-12-01 10:00:00");
    runTask(page.loadDevices());
    ASSERT_EQ(model.rowCount(), 3);
    const int phone = rowNamed(QStringLiteral("iPhone")), office = rowNamed(QStringLiteral("办公室"));
    // The first load has already made the spies record signals; from here only the second load
    // counts.
    resets.clear();
    changed.clear();

    // The same devices an hour later: only the phone's age changed (the office is past 30 days).
    now = now.addSecs(3600);
    runTask(page.loadDevices());
    // At 11:30 the phone's age is 90 minutes, cut down to 1 hour. The office was seen 31 days ago,
    // so its text holds a date instead of an age and stays the same.
    EXPECT_EQ(resets.size(), 0);
    QList<int> changedRows;
    for (const auto& emission : changed) {
        // Both corners are equal, so each signal covers a single row and the row of the first
        // corner is enough.
        EXPECT_EQ(emission[0].toModelIndex(), emission[1].toModelIndex());
        changedRows << emission[0].toModelIndex().row();
    }
    EXPECT_TRUE(changedRows.contains(phone));
    EXPECT_FALSE(changedRows.contains(office));
    EXPECT_EQ(model.index(phone).data(Role::LastSeenTextRole), QStringLiteral("2025-01-01 10:00（1 小时前）"));
    EXPECT_EQ(model.index(office).data(Role::LastSeenTextRole), QStringLiteral("2024-12-01 10:00（2024-12-01）"));

    // Signing the phone out gives another list.
    ui.queueConfirm(true);
    runTask(page.revokeOne(page.devices()[static_cast<size_t>(phone)]));
    // The reload after the revoke brings two devices instead of three, and the model answers with
    // exactly one reset.
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowNamed(QStringLiteral("iPhone")), -1);

    // A failed load keeps the rows; a revoked session empties them.
    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 502, "<html/>", "text/html");
        return true;
    });
    runTask(page.loadDevices());
    EXPECT_EQ(model.rowCount(), 2);
    // Without the override the server answers for itself again, so the next load meets the revoked
    // token and not the 502.
    server.setOverride({});
    server.revokeToken(settings.accountToken().toStdString());
    runTask(page.loadDevices());
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace quillo::test
