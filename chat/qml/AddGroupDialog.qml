import QtQuick
import QtQuick.Controls
import Quillo.Chat
import Quillo.Ui

// Asks for the name of a new group.
BaseDialog {
    id: dialog
    objectName: "addGroupDialog"
    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "请输入分组名"
    standardButtons: Dialog.Cancel | Dialog.Ok

    onAboutToShow: nameField.text = ""
    onAccepted: HomeScreen.addGroup(nameField.text)

    TextField {
        id: nameField
        objectName: "groupNameField"
        width: dialog.availableWidth
        placeholderText: "分组名"
        onAccepted: dialog.accept()
    }
}
