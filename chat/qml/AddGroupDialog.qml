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

    onAboutToShow: nameField.text = ""
    onAccepted: {
        ChatListFlows.addGroup(nameField.text)
        nameField.text = ""
    }

    // One action: closing the dialog any other way adds nothing.
    footer: DialogButtonBox {
        Button {
            objectName: "addGroupConfirm"
            text: "添加"
            Accessible.name: text
            flat: true
            // The same role value; Qt 6.4 describes the roles to tools on Dialog only.
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }

    TextField {
        id: nameField
        objectName: "groupNameField"
        width: dialog.availableWidth
        placeholderText: "分组名"
        Accessible.name: placeholderText
        onAccepted: dialog.accept()
    }
}
