import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Chat
import Quillo.Ui

// The shared controls of Quillo.Ui, and a feature module's screen built on them.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: dialogComponent
        BaseDialog {
            property int shown: 0
            title: "对话框"
            onAboutToShow: shown++
        }
    }
    Component { id: fixedDialogComponent; BaseDialog { closableByBack: false } }
    Component { id: addGroupComponent; AddGroupDialog {} }
    Component { id: avatarComponent; AvatarView {} }
    Component { id: pictureComponent; AppPicture { width: 40; height: 40; fallbackText: "Q" } }
    // Markup as a service or an import may send it: a picture that must not be read, and bold.
    readonly property string markupPicture: '<img src="file:///nonexistent/markup.png" width="90" height="90">'
    Component {
        id: plainComponent
        Column {
            property alias label: label
            property alias combo: combo
            property alias row: row
            property alias dialog: dialog
            PlainLabel { id: label; text: root.markupPicture }
            PlainComboBox { id: combo; width: 300; model: [root.markupPicture, "<b>m1</b>"] }
            PlainItemDelegate { id: row; width: 300; text: "<b>组</b>" }
            BaseDialog { id: dialog; title: "<b>小春</b>" }
        }
    }

    TestCase {
        name: "SharedControls"
        when: windowShown

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function openAndWait(dialog) {
            dialog.open()
            tryCompare(dialog, "opened", true)
        }

        // Every shared control shows markup as its characters: nothing is laid out as a picture,
        // and the combo box's open list (whose style delegate crashed on an <img>) draws it.
        function test_markup_is_shown_as_characters() {
            const column = createTemporaryObject(plainComponent, root)
            compare(column.label.textFormat, Text.PlainText)
            verify(column.label.implicitHeight < 60, "no 90-pixel picture laid out")
            compare(column.row.contentItem.textFormat, Text.PlainText)
            compare(column.row.contentItem.text, "<b>组</b>")
            column.combo.popup.open()
            tryCompare(column.combo.popup, "opened", true)
            const list = column.combo.popup.contentItem
            tryVerify(() => list.itemAtIndex(0) !== null)
            const entry = list.itemAtIndex(0)
            compare(entry.contentItem.textFormat, Text.PlainText)
            compare(entry.contentItem.text, root.markupPicture)
            verify(entry.height < 80, "no 90-pixel picture laid out")
            column.combo.popup.close()
            openAndWait(column.dialog)
            compare(column.dialog.header.textFormat, Text.PlainText)
            compare(column.dialog.header.text, "<b>小春</b>")
        }

        function test_base_dialog_is_a_route_while_open() {
            const dialog = createTemporaryObject(dialogComponent, root)
            compare(Navigator.dialogCount, 0)
            openAndWait(dialog)
            compare(Navigator.dialogCount, 1)
            verify(dialog.routeOpen)
            compare(dialog.shown, 1, "a dialog's own handler still runs")
            dialog.open()
            compare(Navigator.dialogCount, 1, "opening an open dialog adds no route")
            verify(Navigator.back())
            tryCompare(dialog, "visible", false)
            compare(Navigator.dialogCount, 0)
            verify(!dialog.routeOpen)
            // Closed by itself rather than by back: the route goes all the same.
            openAndWait(dialog)
            compare(Navigator.dialogCount, 1)
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(Navigator.dialogCount, 0)
            compare(dialog.shown, 2)
        }

        function test_base_dialog_destroyed_while_open_is_forgotten() {
            const dialog = dialogComponent.createObject(root)
            openAndWait(dialog)
            compare(Navigator.dialogCount, 1)
            dialog.destroy()
            tryCompare(Navigator, "dialogCount", 0)
            verify(!Navigator.back() || Navigator.pageDepth > 1)
        }

        function test_back_leaves_a_fixed_dialog_open() {
            const dialog = createTemporaryObject(fixedDialogComponent, root)
            openAndWait(dialog)
            verify(!Navigator.canGoBack)
            verify(!Navigator.back())
            verify(dialog.visible)
            dialog.close()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_feature_dialog_draws_with_the_shared_module() {
            const dialog = createTemporaryObject(addGroupComponent, root)
            openAndWait(dialog)
            compare(dialog.title, "请输入分组名")
            compare(Navigator.dialogCount, 1)
            compare(dialog.width, Math.min(AppTheme.size.dialogWidth, dialog.parent.width * 0.9))
            const field = findChild(dialog.contentItem, "groupNameField")
            verify(field)
            compare(field.placeholderText, "分组名")
            field.text = "写到一半"
            verify(Navigator.back())
            tryCompare(dialog, "visible", false)
            compare(Navigator.dialogCount, 0)
            openAndWait(dialog)
            compare(field.text, "", "a reopened dialog starts empty")
        }

        function test_avatar_shows_the_initial_until_a_picture_loads() {
            const avatar = createTemporaryObject(avatarComponent, root, { size: 48, fallbackText: "老师" })
            compare(avatar.implicitWidth, 48)
            verify(!avatar.showsPicture)
            const initial = findChild(avatar, "avatarInitial")
            verify(initial, "the initial stands in without an address")
            compare(initial.text, "老")
            avatar.source = "qrc:/assets/images/icon/quillo.png"
            tryVerify(() => avatar.showsPicture)
            tryVerify(() => !findChild(avatar, "avatarInitial"), 5000, "no initial is kept behind a picture")
            avatar.source = "qrc:/no/such/picture.png"
            tryVerify(() => findChild(avatar, "avatarLost"))
            verify(!findChild(avatar, "avatarInitial"))
        }

        function test_picture_makes_its_stand_in_only_where_the_picture_is_missing() {
            const shown = createTemporaryObject(pictureComponent, root, { source: "image://shipped/icon/quillo.png" })
            compare(shown.status, Image.Ready)
            verify(!findChild(shown, "pictureFallback"))
            ignoreWarning(/Failed to get image from provider/)
            const missing = createTemporaryObject(pictureComponent, root, { source: "image://shipped/icon/nothing.png" })
            compare(missing.status, Image.Error)
            const standIn = findChild(missing, "pictureFallback")
            verify(standIn)
            compare(standIn.text, "Q")
            // With an icon to stand in, the disc shows the icon rather than the text.
            ignoreWarning(/Failed to get image from provider/)
            const iconMissing = createTemporaryObject(pictureComponent, root,
                                                      { source: "image://shipped/icon/nothing.png", fallbackIcon: "group_add" })
            const iconStandIn = findChild(iconMissing, "pictureFallback")
            verify(iconStandIn)
            const icon = findChild(iconStandIn, "iconGlyph")
            verify(icon, "the stand-in draws an icon")
            compare(icon.text, String.fromCodePoint(0xe7f0))
            compare(icon.font.family, IconNames.fontFamily)
            const empty = createTemporaryObject(pictureComponent, root)
            verify(findChild(empty, "pictureFallback"))
            empty.source = "image://shipped/icon/quillo.png"
            compare(empty.status, Image.Ready)
            // An unmade stand-in is deleted later.
            tryVerify(() => !findChild(empty, "pictureFallback"))
        }
    }
}
