import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Account
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 520
    height: 800

    InteractionLayer { id: layer }

    Component { id: pageComponent; DevicesPage { anchors.fill: parent } }

    TestCase {
        name: "Devices"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name)
            verify(found, "no item named " + name)
            return found
        }

        function init() {
            TestDriver.startAccountServer()
            TestDriver.signOut()
            TestDriver.reset()
        }

        function test_signed_out_shows_the_error_and_retry() {
            const page = createTemporaryObject(pageComponent, root)
            compare(page.header.title, "登录设备")
            tryCompare(item(page, "devicesErrorText"), "text", "请先注册 / 登录账号")
            verify(item(page, "devicesRetry").visible)
            verify(!item(page, "devicesContent").visible)
            verify(item(page, "devicesRefresh").enabled)
        }

        function test_this_device_has_the_badge_and_others_a_sign_out_button() {
            // A name of its own: other files' tests sign "sensei" in on the same server.
            TestDriver.signIn("devices_teacher", "a@b.cn")
            TestDriver.addDeviceSession("devices_teacher", "Pixel", "Android 14")
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => item(page, "devicesContent").visible)
            // Both rows are made once the list has arrived.
            tryVerify(() => findChild(page, "deviceName_1") !== null && findChild(page, "deviceName_1").text !== "")
            verify(!item(page, "devicesSpinner").visible)
            verify(item(page, "devicesRefresh").enabled)
            verify(item(page, "devicesInfo").text.startsWith("当前账号：devices_teacher\n本机设备："))
            verify(item(page, "devicesInfo").text.endsWith(
                       "\n在这里可以查看账号登录过的设备，并让其它设备退出登录（令牌立即失效，需要重新登录）。"))
            verify(!item(page, "devicesEmpty").visible)

            let current = -1, other = -1
            for (let i = 0; i < 2; ++i) {
                if (item(page, "deviceBadge_" + i).visible) current = i
                else other = i
            }
            verify(current >= 0 && other >= 0, "one device is this one")
            verify(!item(page, "deviceRevoke_" + current).visible)
            verify(item(page, "deviceRevoke_" + other).visible)
            compare(item(page, "deviceName_" + other).text, "Pixel")
            compare(item(page, "deviceIcon_" + other).name, "smartphone")
            verify(item(page, "deviceSubtitle_" + other).text.startsWith("Android 14\n最近活跃：2025-01-01 "))
            compare(item(page, "deviceIcon_" + current).color, AppTheme.primary)
            verify(item(page, "revokeOthersButton").visible)
            waitForRendering(page)
            grabImage(page).save(TestDriver.screenshotPath("devices"))

            // Sign out the other one: confirmation, Toast and a fresh list.
            mouseClick(item(page, "deviceRevoke_" + other))
            tryVerify(() => item(layer, "confirmDialog").opened)
            compare(item(layer, "confirmText").text,
                    "将让「Pixel」退出登录，该设备上的账号会立即失效，需要重新登录。是否继续？")
            mouseClick(item(layer, "confirmYes"))
            tryCompare(item(layer, "toastText"), "text", "已退出「Pixel」")
            tryVerify(() => !item(layer, "confirmDialog").visible)
            tryVerify(() => findChild(page, "deviceRevoke_1") === null)
            // The fresh list has arrived and the page is idle again.
            tryVerify(() => item(page, "devicesContent").visible && !item(page, "devicesSpinner").visible
                      && item(page, "revokeOthersButton").visible && item(page, "revokeOthersButton").enabled)
            // The busy overlay of the sign-out takes clicks until it has faded out, as it does a user's.
            tryVerify(() => !item(layer, "busyOverlay").visible)
            mouseClick(item(page, "revokeOthersButton"))
            // The request runs through the sanitised test server: slow when the machine is busy.
            tryCompare(item(layer, "toastText"), "text", "没有其它已登录设备", 20000)
        }

        function test_the_refresh_action_loads_again() {
            TestDriver.signIn("sensei", "a@b.cn")
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => item(page, "devicesContent").visible)
            const before = TestDriver.accountRequests("GET", "/api/devices")
            mouseClick(item(page, "devicesRefresh"))
            tryVerify(() => TestDriver.accountRequests("GET", "/api/devices") === before + 1)
            tryVerify(() => item(page, "devicesContent").visible)
        }
    }
}
