pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// "学生备注": a panel per student with nicknames, one open at a time. A long press (or a right
// click) removes a nickname at once; "+" adds one: student, skin, then the text.
AppPage {
    id: page
    objectName: "nicknamePage"
    routeName: Routes.nicknames

    NicknameModel {
        id: nicknames
        catalogue: StudentCatalogue
        onSkinChoiceRequested: skinDialog.dialog().open()
        onInputRequested: inputDialog.dialog().open()
    }

    ListView {
        id: list
        objectName: "nicknameList"
        anchors.fill: parent
        anchors.margins: AppTheme.spacing.medium
        clip: true
        model: nicknames
        bottomMargin: AppTheme.size.fab + AppTheme.spacing.large
        ScrollBar.vertical: ScrollBar {}

        delegate: ListRow {
            id: row
            required property string kind
            required property int studentId
            required property int skinIndex
            required property int position
            required property string avatar
            required property string label
            required property bool expanded
            readonly property bool isHeader: kind === "header"

            objectName: isHeader ? "nicknameHeader_" + studentId : "nickname_" + studentId + "_" + position
            width: ListView.view.width
            height: isHeader ? AppTheme.size.row + AppTheme.spacing.small : AppTheme.size.row
            leftPadding: isHeader ? AppTheme.spacing.medium : AppTheme.spacing.large * 2
            restColour: isHeader && AppTheme.expressive ? AppTheme.tileColour : "transparent"
            Accessible.name: row.label
            onClicked: if (row.isHeader) nicknames.toggle(row.studentId)
            onPressAndHold: if (!row.isHeader) nicknames.remove(row.studentId, row.position)
            onRightClicked: if (!row.isHeader) nicknames.remove(row.studentId, row.position)

            // Anchors rather than layouts: the first frame makes every visible row.
            AvatarView {
                id: rowAvatar
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                size: row.isHeader ? 44 : 36
                source: row.avatar
                fallbackText: row.label
            }
            Text {
                textFormat: Text.PlainText
                anchors.left: rowAvatar.right
                anchors.leftMargin: AppTheme.spacing.medium
                anchors.right: fold.left
                anchors.verticalCenter: parent.verticalCenter
                text: row.label
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: row.isHeader ? AppTheme.bodyLarge : AppTheme.bodyMedium
                elide: Text.ElideRight
            }
            Icon {
                id: fold
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.isHeader
                name: row.expanded ? "expand_less" : "expand_more"
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    RoundButton {
        objectName: "addNickname"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: AppTheme.spacing.large
        width: AppTheme.size.fab
        height: AppTheme.size.fab
        radius: AppTheme.fabRadius
        contentItem: Icon { name: "add"; color: AppTheme.onPrimaryContainer }
        Accessible.name: "添加备注"
        Material.background: AppTheme.primaryContainer
        Material.foreground: AppTheme.onPrimaryContainer
        Material.elevation: 6
        onClicked: nicknames.startAdd()
    }

    // Which skin the nickname is for; dismissing it means the base look.
    DialogLoader {
        id: skinDialog
        host: page
        component: BaseDialog {
            id: skinChoice
            objectName: "nicknameSkinDialog"
            property bool chosen: false
            title: "点击框外选择原皮"
            width: Math.min(AppTheme.size.dialogWidth, page.width * 0.9)
            onAboutToShow: skinChoice.chosen = false
            onClosed: if (!skinChoice.chosen) nicknames.chooseSkin(-1)

            ColumnLayout {
                width: skinChoice.availableWidth
                spacing: 0
                Repeater {
                    model: nicknames.skinOptions
                    delegate: PlainItemDelegate {
                        id: skin
                        required property int index
                        required property string modelData
                        objectName: "nicknameSkin_" + index
                        Layout.fillWidth: true
                        text: modelData
                        Accessible.name: modelData
                        onClicked: {
                            skinChoice.chosen = true
                            skinChoice.close()
                            nicknames.chooseSkin(skin.index)
                        }
                    }
                }
            }
        }
    }

    // One field and no buttons: whatever it holds when the dialog closes becomes the nickname.
    DialogLoader {
        id: inputDialog
        host: page
        component: BaseDialog {
            id: nicknameInput
            objectName: "nicknameInputDialog"
            title: "请输入备注"
            width: Math.min(AppTheme.size.dialogWidth, page.width * 0.9)
            onOpened: nicknameField.forceActiveFocus()
            onClosed: {
                nicknames.finishInput(nicknameField.text)
                nicknameField.text = ""
            }

            TextField {
                id: nicknameField
                objectName: "nicknameField"
                width: nicknameInput.availableWidth
                Accessible.name: "备注"
            }
        }
    }
}
