import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Chat
import Quillo.Shell
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 1000
    height: 640

    InteractionLayer { id: layer }

    Component { id: gateComponent; StartGatePage { anchors.fill: parent } }
    Component { id: narrowComponent; HomeNarrow { anchors.fill: parent } }
    Component { id: wideComponent; HomeWide { anchors.fill: parent } }
    Component { id: appearanceComponent; AppearancePage { anchors.fill: parent } }

    TestCase {
        name: "ShellScreens"
        when: windowShown

        // Waits for it: the start gate makes its buttons a frame after itself.
        function item(within, name) {
            const find = () => findChild(within, name) || findChild(root.Overlay.overlay, name)
            tryVerify(() => find() !== null, 5000, "no item named " + name)
            return find()
        }

        function shoot(name) {
            waitForRendering(root)
            let saved = false
            // The window's content item, so dialogs and toasts in the overlay show too.
            root.Window.window.contentItem.grabToImage(function(result) { saved = result.saveToFile(TestDriver.screenshotPath(name)) })
            tryVerify(() => saved, 5000, "screenshot " + name)
        }

        function init() { TestDriver.reset() }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_theme_colours_reach_the_components() {
            const appearance = createTemporaryObject(appearanceComponent, root)
            const row = item(appearance, "themeRow")
            const before = AppTheme.revision
            Appearance.setExpressive(true)
            Appearance.setDarkMode(1)
            tryVerify(() => AppTheme.revision > before)
            verify(AppTheme.dark)
            // An expressive row is a rounded tile in the dark surface (#1C1B1F) at alpha 60.
            compare(row.background.radius, 12)
            verify(Qt.colorEqual(row.background.color, Qt.rgba(0x1C / 255, 0x1B / 255, 0x1F / 255, 60 / 255)),
                   "tile colour " + row.background.color)

            Appearance.setDarkMode(0)
            Appearance.setExpressive(false)
            tryVerify(() => !AppTheme.dark)
            compare(row.background.radius, 0)
            verify(Qt.colorEqual(row.background.color, "transparent"), "plain rows have no tile")
        }

        function test_start_gate_buttons_warn_while_loading() {
            const gate = createTemporaryObject(gateComponent, root)
            // The logo is drawn, at the size it is shown.
            const logo = item(gate, "startLogo")
            tryCompare(logo, "status", Image.Ready)
            const cases = [
                { button: "rescueButton", label: "急救模式", warning: "急救模式下将进入消息备份界面，可进行备份消息" },
                { button: "settingsButton", label: "进入设置", warning: "进入设置页面可关闭部分配置导致的报错问题" },
                { button: "forceButton", label: "强制进入", warning: "当前所有数据暂未加载成功，是否继续进入？（可能会造成消息和自定义学生等文件的丢失）" },
            ]
            const dialog = item(layer, "confirmDialog")
            for (const c of cases) {
                const button = item(gate, c.button)
                compare(button.text, c.label)
                mouseClick(button)
                tryCompare(dialog, "opened", true)
                compare(dialog.title, "警告")
                compare(item(layer, "confirmText").text, c.warning)
                if (c.button === "forceButton") shoot("start-gate-warning")
                mouseClick(item(layer, "confirmNo"))
                tryCompare(dialog, "visible", false)
            }
            compare(StartGate.forcedEntry, false)
            shoot("start-gate")
        }

        function test_back_twice_closes_within_the_window() {
            compare(BackToExit.backRequested(), false)
            compare(item(layer, "toastText").text, "再按一次退出应用")
            verify(BackToExit.armed)
            compare(BackToExit.backRequested(), true)
            verify(!BackToExit.armed)
        }

        function test_hidden_dialog_opens_on_the_ninth_tap() {
            const home = createTemporaryObject(narrowComponent, root)
            const picture = item(home, "topPicture")
            const dialog = item(home, "hiddenDialog")
            for (let i = 1; i <= 8; ++i) mouseClick(picture)
            wait(50)
            verify(!dialog.visible)
            compare(HomeScreen.tapCount, 8)
            mouseClick(picture)
            tryCompare(dialog, "opened", true)
            compare(item(home, "hiddenDialogIcon").name, "celebration")
            compare(item(home, "accessCodeField").placeholderText, "输入密码...")
            mouseClick(item(home, "accessCodeConfirm"))
            compare(item(layer, "toastText").text, "密码错误")
            verify(dialog.visible)
            item(home, "accessCodeField").text = "6847"
            mouseClick(item(home, "accessCodeConfirm"))
            tryCompare(dialog, "visible", false)
            verify(HomeScreen.unlocked)
        }

        function test_wide_home_rail_switches_tools_and_pane() {
            const home = createTemporaryObject(wideComponent, root)
            verify(Navigator.wideLayout)
            const tools = item(home, "chatTools")
            verify(tools.visible)
            compare(item(home, "rightPaneEmpty").text, "请选择学生")
            shoot("home-wide")
            // The hub is made when it is first shown, not with the home.
            compare(findChild(home, "settingsHub"), null)
            mouseClick(item(home, "railSettings"))
            tryCompare(tools, "visible", false)
            const hub = item(home, "settingsHub")
            // Its banner is decoded to cover what is drawn, not at the picture's own 1600 x 480.
            const banner = item(hub, "hubBanner")
            tryCompare(banner, "status", Image.Ready)
            verify(banner.implicitWidth < 1600, "banner decoded " + banner.implicitWidth + " wide")
            verify(banner.implicitHeight >= banner.height && banner.implicitWidth >= banner.width,
                   "banner " + banner.implicitWidth + "x" + banner.implicitHeight + " for " + banner.width + "x" + banner.height)
            shoot("home-wide-settings")
            mouseClick(item(home, "hubRow_软件设置"))
            tryVerify(() => findChild(home, "appearancePage") !== null)
            shoot("home-wide-appearance")
            mouseClick(item(home, "railChats"))
            tryCompare(tools, "visible", true)
            // Kept while hidden: going back finds the same hub.
            mouseClick(item(home, "railSettings"))
            tryCompare(tools, "visible", false)
            verify(findChild(home, "settingsHub") === hub)
        }

        function test_narrow_home_settings_tab_and_dark() {
            const home = createTemporaryObject(narrowComponent, root)
            verify(!Navigator.wideLayout)
            shoot("home-narrow")
            compare(findChild(home, "settingsHub"), null)
            mouseClick(item(home, "nav_设置"))
            item(home, "settingsHub")
            tryCompare(item(home, "narrowTopBar"), "visible", false)
            shoot("home-narrow-settings")
            Appearance.setTheme(99)
            tryCompare(Appearance, "themeIndex", 99)
            Appearance.setDarkMode(1)
            tryVerify(() => AppTheme.dark)
            shoot("home-narrow-dark")
            Appearance.setTheme(0)
            tryVerify(() => !AppTheme.dark)
        }

        function test_appearance_screen_rows() {
            const page = createTemporaryObject(appearanceComponent, root)
            const titles = ["主题模式", "深色模式", "自定义主题颜色", "Material Design 3 Expressive", "自动保存聊天",
                            "新消息通知", "背景跟随主题", "聊天背景颜色", "自定义对话框", "软件字体"]
            for (const name of ["themeRow", "darkModeRow", "customColourRow", "expressiveRow", "autoSaveRow",
                                "replyNotificationsRow", "backgroundFollowsThemeRow", "chatBackgroundRow", "chatStyleRow", "fontRow"])
                verify(titles.indexOf(item(page, name).title) >= 0, name)
            compare(item(page, "fontSizeRow").title, Appearance.fontSizeTitle)
            compare(item(page, "darkModeRow").enabled, Appearance.themeIndex !== 0)
            // The notification switch shows the setting and a tap changes it.
            const notify = item(page, "replyNotificationsSwitch")
            verify(Appearance.replyNotifications)
            verify(notify.checked)
            mouseClick(notify)
            tryVerify(() => !Appearance.replyNotifications)
            verify(!notify.checked)
            mouseClick(notify)
            tryVerify(() => Appearance.replyNotifications)
            shoot("appearance")
        }
    }
}
