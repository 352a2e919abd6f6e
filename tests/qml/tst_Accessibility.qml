import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Chat
import Quillo.Shell
import Quillo.Ui
import Quillo.Test

// Every control a user can operate says what it is to a screen reader: each route's page, with
// rows in its lists, and every dialog it declares, opened.
Item {
    id: root
    width: 1000
    height: 640

    InteractionLayer { id: layer }

    // Opened on its own: the appearance page commits a colour whenever its pickers close.
    Component { id: colourPickerComponent; ColourPickerDialog {} }

    readonly property string groups: JSON.stringify([
        { groupName: "一", chatTiles: [
            { senderId: 100, chatTileUID: "A", chatTileName: "甲", tileTitle: "甲的故事", tileSubtitle: "老师好", unreadNum: 2, storageInfo: {} }] },
        { groupName: "二", chatTiles: [] }])
    readonly property string students: JSON.stringify([
        { id: 100, familyName: { nm: "星野" }, givenName: { nm: "光" }, avatar: "", release: 0 }])
    readonly property string customStudents: JSON.stringify([
        { id: 200001, familyName: { nm: "自" }, givenName: { nm: "定" }, avatar: "", release: 2 }])
    // A provider on a closed loopback port: the configuration dialog refreshes its model list.
    readonly property string providers: JSON.stringify({
        custom: { enabled: true, apiKey: "sk-test", customUrl: "http://127.0.0.1:9/v1/", model: "m1" } })

    TestCase {
        id: test
        name: "Accessibility"
        when: windowShown

        property string savedProviders
        property string savedProviderKey

        // A name a screen reader can say: not empty, and not a lone glyph like "⋮" or "➤".
        function meaningful(name) {
            return typeof name === "string" && /[0-9A-Za-z\u3400-\u9fff]/.test(name)
        }

        function describe(item, where) {
            return where + ": " + (item.objectName !== "" ? item.objectName : String(item))
        }

        function isEditableText(item) {
            return (TestDriver.inherits(item, "QQuickTextInput") || TestDriver.inherits(item, "QQuickTextEdit"))
                && !item.readOnly
        }

        function operable(item) {
            return TestDriver.inherits(item, "QQuickAbstractButton") || TestDriver.inherits(item, "QQuickComboBox")
                || TestDriver.inherits(item, "QQuickSlider") || isEditableText(item)
                || item.Accessible.role === Accessible.Button
        }

        // A tap or click area is named where it sits: by itself or the nearest named item above
        // it, with no unnamed control in between.
        function namedFrom(item) {
            for (let at = item; at; at = at.parent) {
                if (meaningful(at.Accessible.name)) return true
                if (at !== item && TestDriver.inherits(at, "QQuickControl")) return false
            }
            return false
        }

        // The visible, enabled items under `item` that a user can operate but a screen reader
        // cannot name.
        function unnamed(item, where, out) {
            if (!item.visible || !item.enabled) return out
            if (operable(item) && !meaningful(item.Accessible.name)) out.push(describe(item, where))
            const clickable = TestDriver.inherits(item, "QQuickMouseArea")
                || TestDriver.childrenOfClass(item, "QQuickTapHandler", false).some(handler => handler.enabled)
            if (clickable && !namedFrom(item)) out.push(describe(item, where) + " (tap area)")
            for (const child of TestDriver.childItems(item)) {
                // An editable combo box's text field is announced by the combo box.
                if (TestDriver.inherits(item, "QQuickComboBox") && child === item.contentItem) continue
                unnamed(child, where, out)
            }
            return out
        }

        function openAndCheck(dialog, where, out) {
            dialog.open()
            tryCompare(dialog, "opened", true)
            // The popup's own item holds the title, the content and the buttons.
            unnamed(dialog.contentItem.parent, where + " › " + (dialog.objectName || dialog.title), out)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function initTestCase() {
            savedProviders = TestDriver.textSetting("aiProviderConfigs")
            savedProviderKey = TestDriver.textSetting("aiProviderKey")
            TestDriver.setTextSetting("aiProviderConfigs", root.providers)
            TestDriver.setTextSetting("aiProviderKey", "custom")
            TestDriver.seedStudents(root.students, root.customStudents, ["晨星学园"])
            TestDriver.setBirthdays([[100, 2]])
            TestDriver.seedChatList(root.groups)
            // Groups start folded: open the first, so its chat rows are drawn.
            ChatListStore.toggleGroup(0)
        }

        function cleanupTestCase() {
            TestDriver.setTextSetting("aiProviderConfigs", savedProviders)
            TestDriver.setTextSetting("aiProviderKey", savedProviderKey)
            TestDriver.setBirthdays([])
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_every_control_of_every_page_has_a_name_data() {
            return Routes.all.map(route => ({ tag: route, route: route }))
        }

        function test_every_control_of_every_page_has_a_name(data) {
            const component = Qt.createComponent(Routes.pageFor(data.route))
            compare(component.status, Component.Ready, component.errorString())
            const page = createTemporaryObject(component, root, { routeName: data.route, width: root.width, height: root.height })
            verify(page)
            // Panels that open on a tap are part of the page.
            if (page.participantsShown !== undefined) page.participantsShown = true
            waitForRendering(page)
            const out = unnamed(page, data.route, [])
            for (const dialog of TestDriver.childrenOfClass(page, "QQuickDialog", true)) {
                if (dialog.objectName === "colourPicker") continue
                openAndCheck(dialog, data.route, out)
            }
            compare(out, [], "controls without a name")
        }

        function test_chat_rows_and_birthdays_are_checked() {
            // The page walk above only means something if the rows were there to be walked.
            const page = createTemporaryObject(Qt.createComponent(Routes.pageFor(Routes.chatList)), root,
                                               { width: root.width, height: root.height })
            tryVerify(() => findChild(page, "chat_A") !== null)
            const row = findChild(page, "chat_A")
            compare(row.Accessible.name, "甲的故事")
            compare(findChild(page, "group_一").Accessible.name, "一")
            compare(findChild(page, "groupMenu_一").Accessible.name, "编辑分组")
        }

        function test_settings_rows_name_their_controls() {
            const page = createTemporaryObject(Qt.createComponent(Routes.pageFor(Routes.appearance)), root,
                                               { width: root.width, height: root.height })
            waitForRendering(page)
            compare(findChild(page, "darkModeSelector").Accessible.name, "深色模式")
            compare(findChild(page, "expressiveSwitch").Accessible.name, "Material Design 3 Expressive")
            compare(findChild(page, "autoSaveRow").Accessible.name, "自动保存聊天")
        }

        function test_colour_picker_has_named_controls() {
            const dialog = createTemporaryObject(colourPickerComponent, root)
            const out = []
            openAndCheck(dialog, "colourPicker", out)
            compare(out, [])
        }

        function test_confirmation_buttons_have_names() {
            TestDriver.reset()
            TestDriver.confirm("标题", "内容")
            const dialog = findChild(root.Overlay.overlay, "confirmDialog") || findChild(layer, "confirmDialog")
            tryCompare(dialog, "opened", true)
            compare(unnamed(dialog.contentItem.parent, "confirm", []), [])
            mouseClick(findChild(layer, "confirmNo"))
            tryCompare(TestDriver, "answers", [false])
        }

        // The walk itself must see what it is meant to: a control without a name (an icon button
        // that names nothing), a glyph as the only name, and an unnamed tap area are each reported.
        Component {
            id: faultyComponent
            Column {
                property alias bareButton: bare
                ToolButton { id: bare; objectName: "bare"; contentItem: Icon { name: "more_vert" } }
                ToolButton { objectName: "glyphName"; Accessible.name: "⋮"; contentItem: Icon { name: "more_vert" } }
                Button { objectName: "named"; text: "发送"; Accessible.name: text }
                TextField { objectName: "field" }
                TextField { objectName: "readOnlyField"; readOnly: true }
                Rectangle {
                    objectName: "tapArea"
                    width: 10; height: 10
                    TapHandler {}
                }
                Button { objectName: "hidden"; visible: false }
            }
        }

        function test_walk_reports_what_lacks_a_name() {
            const column = createTemporaryObject(faultyComponent, root)
            waitForRendering(column)
            const found = unnamed(column, "faulty", []).map(line => line.split(": ")[1])
            compare(found, ["bare", "glyphName", "field", "tapArea (tap area)"])
            column.bareButton.Accessible.name = "更多"
            compare(unnamed(column, "faulty", []).length, 3)
        }
    }
}
