import QtQuick
import QtQuick.Dialogs
import Quillo.Platform

// Folder picker of QmlInteraction; closing it without a choice answers cancel.
FolderDialog {
    id: picker
    objectName: "folderPicker"
    title: QmlInteraction.pickerTitle
    visible: QmlInteraction.folderPickerVisible

    onVisibleChanged: visible ? Navigator.dialogOpened(picker) : Navigator.dialogClosed(picker)
    onAccepted: QmlInteraction.answerPick(QmlInteraction.pickerId, [selectedFolder])
    onRejected: QmlInteraction.answerPick(QmlInteraction.pickerId, [])
}
