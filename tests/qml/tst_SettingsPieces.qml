import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

// The pieces the settings and account screens are built from: the page frame, the row, the card,
// the form field and the busy button.
Item {
    id: root
    width: 600
    height: 600

    Component {
        id: pageComponent
        AppPage {
            anchors.fill: parent
            titleBarActions: ToolButton { objectName: "pageAction"; contentItem: Icon { name: "refresh" } }
        }
    }
    Component {
        id: rowComponent
        SettingsRow { width: 400 }
    }
    Component {
        id: switchComponent
        ThemedSwitch {}
    }
    Component {
        id: cardComponent
        SettingsCard {
            width: 400
            SettingsRow { title: "一" }
            SettingsRow { title: "二"; subtitle: "说明" }
        }
    }
    Component {
        id: fieldComponent
        FormField { objectName: "field"; width: 400 }
    }
    Component {
        id: buttonComponent
        BusyButton { objectName: "busy"; width: 300; text: "登录" }
    }

    TestCase {
        name: "SettingsPieces"
        when: windowShown

        property int depthBefore: 0
        function init() { depthBefore = Navigator.pageDepth }
        function cleanup() {
            Navigator.pageDepth = depthBefore
            if (AppTheme.expressive) Appearance.setExpressive(false)
        }

        function labelWithText(within, text) {
            if (within.text === text && within.elide !== undefined) return within
            for (let i = 0; i < within.children.length; ++i) {
                const found = labelWithText(within.children[i], text)
                if (found) return found
            }
            return null
        }

        // The title comes from the route table, the back arrow only off the pane, and the bar goes
        // when the screen draws its own top.
        function test_page_frame_data() {
            return [
                { tag: "page", route: Routes.dataManagement, inPane: false, barShown: true, title: "数据管理", back: true },
                { tag: "pane", route: Routes.dataManagement, inPane: true, barShown: true, title: "数据管理", back: false },
                { tag: "account", route: Routes.account, inPane: false, barShown: true, title: "账户设置", back: true },
                { tag: "own top", route: Routes.chatList, inPane: true, barShown: false, title: "消息", back: false },
            ]
        }

        function test_page_frame(data) {
            Navigator.pageDepth = 2
            const page = createTemporaryObject(pageComponent, root,
                                               { routeName: data.route, inPane: data.inPane, titleBarShown: data.barShown })
            verify(page)
            waitForRendering(page)
            compare(page.title, data.title)
            compare(page.header.title, data.title)
            compare(page.header.visible, data.barShown)
            compare(findChild(page.header, "backButton").visible, data.back)
            compare(page.background.color, AppTheme.surface)
            const action = findChild(page.header, "pageAction")
            verify(action, "the page's action sits in its title bar")
            compare(action.visible, data.barShown)
        }

        // One row for the settings, account and data screens: its height follows the subtitle
        // (or, when the subtitle wraps, the text), danger rows are red, a trailing control is named
        // after the row.
        function test_row_data() {
            const longText = "查看账号登录过的设备，可让其它设备退出登录，".repeat(6)
            return [
                { tag: "title only", props: { title: "软件教程" }, height: AppTheme.size.row, description: "" },
                { tag: "subtitle", props: { title: "权限申请", subtitle: "说明" }, height: AppTheme.size.rowWithSubtitle, description: "说明" },
                { tag: "trailing text", props: { title: "当前版本", trailing: "1.3.1" }, height: AppTheme.size.row, description: "1.3.1" },
                { tag: "wrapped short", props: { title: "服务器", subtitle: "a", wrapSubtitle: true, iconName: "dns" }, height: -1, description: "a" },
                { tag: "wrapped long", props: { title: "登录设备", subtitle: longText, wrapSubtitle: true, iconName: "devices" }, height: -2, description: longText },
                { tag: "danger", props: { title: "清空所有消息", subtitle: "删除", danger: true, showArrow: true }, height: AppTheme.size.rowWithSubtitle, description: "删除" },
            ]
        }

        function test_row(data) {
            const row = createTemporaryObject(rowComponent, root, data.props)
            verify(row)
            waitForRendering(row)
            compare(row.Accessible.name, data.props.title)
            compare(row.Accessible.description, data.description)
            const title = labelWithText(row, data.props.title)
            verify(title)
            compare(title.color, data.props.danger ? AppTheme.error : AppTheme.onSurface)
            if (data.height > 0) {
                compare(row.height, data.height)
            } else {
                // A wrapped subtitle: the row holds all its lines.
                verify(row.height >= AppTheme.size.row)
                verify(row.height >= row.contentItem.implicitHeight + 2 * AppTheme.spacing.medium)
                if (data.height === -2) verify(row.height > AppTheme.size.rowWithSubtitle, "a long subtitle makes the row grow: " + row.height)
            }
        }

        function test_row_names_its_control_and_tiles_only_when_asked() {
            const control = createTemporaryObject(switchComponent, root)
            const row = createTemporaryObject(rowComponent, root, { title: "自动保存聊天", trailingItem: control })
            compare(control.Accessible.name, "自动保存聊天")
            verify(Qt.colorEqual(row.background.color, "transparent"), "plain rows have no tile")
            Appearance.setExpressive(true)
            tryVerify(() => AppTheme.expressive)
            verify(Qt.colorEqual(row.background.color, AppTheme.tileColour), "tile " + row.background.color)
            verify(!Qt.colorEqual(AppTheme.tileColour, "transparent"))
            row.tiled = false
            verify(Qt.colorEqual(row.background.color, "transparent"), "an untiled row in the expressive style")
            Appearance.setExpressive(false)
            tryVerify(() => !AppTheme.expressive)
        }

        function test_card_holds_its_rows() {
            const card = createTemporaryObject(cardComponent, root)
            verify(card)
            compare(card.implicitHeight, AppTheme.size.row + AppTheme.size.rowWithSubtitle + 2 * card.padding)
            card.padding = AppTheme.spacing.large
            compare(card.implicitHeight, AppTheme.size.row + AppTheme.size.rowWithSubtitle + 2 * AppTheme.spacing.large)
            compare(card.color, AppTheme.card)
        }

        // The field only reports: the screen's draft decides the text and whether it is hidden.
        function test_form_field_reports_and_follows() {
            const field = createTemporaryObject(fieldComponent, root, { label: "密码", hint: "6-64 位", password: true })
            const input = findChild(field, "fieldInput")
            const eye = findChild(field, "fieldEye")
            compare(findChild(field, "fieldHint").visible, true)
            compare(input.echoMode, TextInput.Password)
            compare(eye.visible, true)
            compare(eye.Accessible.name, "显示密码")
            const edited = createTemporaryObject(spyComponent, root, { target: field, signalName: "edited" })
            const toggled = createTemporaryObject(spyComponent, root, { target: field, signalName: "eyeToggled" })
            input.text = "secret"
            compare(edited.count, 1)
            compare(edited.signalArguments[0][0], "secret")
            mouseClick(eye)
            compare(toggled.count, 1)
            compare(input.echoMode, TextInput.Password, "the eye only asks")
            field.hidden = false
            compare(input.echoMode, TextInput.Normal)
            compare(eye.Accessible.name, "隐藏密码")
            field.password = false
            field.hint = ""
            compare(eye.visible, false)
            compare(findChild(field, "fieldHint").visible, false)
        }

        function test_busy_button_waits_without_presses() {
            const button = createTemporaryObject(buttonComponent, root)
            const clicked = createTemporaryObject(spyComponent, root, { target: button, signalName: "clicked" })
            const spinner = findChild(button, "busySpinner")
            const label = labelWithText(button, "登录")
            compare(spinner.visible, false)
            compare(label.visible, true)
            mouseClick(button)
            compare(clicked.count, 1)
            button.busy = true
            compare(button.enabled, false)
            compare(spinner.visible, true)
            compare(spinner.running, true)
            compare(label.visible, false)
            mouseClick(button)
            compare(clicked.count, 1, "no press while busy")
        }
    }

    Component { id: spyComponent; SignalSpy {} }
}
