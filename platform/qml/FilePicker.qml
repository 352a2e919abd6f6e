import QtQuick
import QtQuick.Dialogs
import Quillo.Platform

// File and image pickers of QmlInteraction; closing it without a choice answers cancel.
FileDialog {
    id: picker
    objectName: "filePicker"
    title: QmlInteraction.pickerTitle
    nameFilters: QmlInteraction.pickerNameFilters
    fileMode: QmlInteraction.pickerMultiple ? FileDialog.OpenFiles : FileDialog.OpenFile
    visible: QmlInteraction.filePickerVisible

    onVisibleChanged: visible ? Navigator.dialogOpened(picker) : Navigator.dialogClosed(picker)
    onAccepted: QmlInteraction.answerPick(QmlInteraction.pickerId, selectedFiles)
    onRejected: QmlInteraction.answerPick(QmlInteraction.pickerId, [])
}
