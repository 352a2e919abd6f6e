import QtQuick
import QtQuick.Controls
import Quillo.Chat
import Quillo.Ui

// Edits one chat entry: unread number and story name, its group, or deletes it.
BaseDialog {
    id: dialog
    objectName: "entryDialog"
    property int groupIndex: -1
    property int chatIndex: -1
    property int unread: 0
    property string tileTitle

    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "编辑/删除"

    onAboutToShow: {
        unreadField.text = String(dialog.unread)
        titleField.text = dialog.tileTitle
    }

    Column {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small
        TextField {
            id: unreadField
            objectName: "entryUnread"
            width: parent.width
            placeholderText: "未读消息数"
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
        }
        TextField {
            id: titleField
            objectName: "entryTitle"
            width: parent.width
            placeholderText: "故事名"
            Accessible.name: placeholderText
        }
        Button {
            objectName: "entryMove"
            text: "更改分组"
            Accessible.name: text
            onClicked: chooser.open()
        }
    }

    GroupChooserDialog {
        id: chooser
        onAboutToShow: groupNames = ChatListStore.groupNames()
        onChosen: index => {
            dialog.close()
            ChatListFlows.startMoveChat(dialog.groupIndex, dialog.chatIndex, index)
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "entryDelete"
            text: "删除"
            Accessible.name: text
            flat: true
            onClicked: {
                dialog.close()
                ChatListFlows.startDeleteChat(dialog.groupIndex, dialog.chatIndex)
            }
        }
        Button {
            objectName: "entryConfirm"
            text: "确认"
            Accessible.name: text
            flat: true
            onClicked: {
                dialog.close()
                ChatListStore.editChat(dialog.groupIndex, dialog.chatIndex, titleField.text, unreadField.text)
            }
        }
    }
}
