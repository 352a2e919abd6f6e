import QtQuick
import QtQuick.Controls
import Quillo.Chat
import Quillo.Ui

// Renames or deletes one group; deleting asks three times.
BaseDialog {
    id: dialog
    objectName: "groupDialog"
    property int groupIndex: -1
    property string groupName

    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "编辑/删除"

    onAboutToShow: nameField.text = dialog.groupName

    TextField {
        id: nameField
        objectName: "groupDialogName"
        width: dialog.availableWidth
        placeholderText: "分组名"
        Accessible.name: placeholderText
    }

    footer: DialogButtonBox {
        Button {
            objectName: "groupDialogDelete"
            text: "删除"
            Accessible.name: text
            flat: true
            onClicked: {
                dialog.close()
                ChatListFlows.startDeleteGroup(dialog.groupIndex)
            }
        }
        Button {
            objectName: "groupDialogRename"
            text: "修改"
            Accessible.name: text
            flat: true
            onClicked: {
                dialog.close()
                ChatListStore.renameGroup(dialog.groupIndex, nameField.text)
            }
        }
    }
}
