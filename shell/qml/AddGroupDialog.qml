import QtQuick
import QtQuick.Controls
import Quillo.Platform
import Quillo.Chat

// Asks for the name of a new group.
Dialog {
    id: dialog
    objectName: "addGroupDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width * 0.9 : 360)
    modal: true
    title: "请输入分组名"
    standardButtons: Dialog.Cancel | Dialog.Ok

    onAboutToShow: { nameField.text = ""; Navigator.dialogOpened(dialog) }
    onClosed: Navigator.dialogClosed(dialog)
    onAccepted: HomeScreen.addGroup(nameField.text)

    TextField {
        id: nameField
        objectName: "groupNameField"
        width: dialog.availableWidth
        placeholderText: "分组名"
        onAccepted: dialog.accept()
    }
}
