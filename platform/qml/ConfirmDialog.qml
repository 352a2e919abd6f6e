import QtQuick
import QtQuick.Controls
import Quillo.Platform

// The yes/no question QmlInteraction asks. Escape, back, a click outside and every other way
// of closing it go through reject(), which answers no.
PlainDialog {
    id: dialog
    objectName: "confirmDialog"
    width: Math.min(400, parent ? parent.width * 0.9 : 400)
    title: QmlInteraction.confirmTitle
    visible: QmlInteraction.confirmVisible

    onAboutToShow: Navigator.dialogOpened(dialog)
    onClosed: Navigator.dialogClosed(dialog)
    onAccepted: QmlInteraction.answerConfirm(QmlInteraction.confirmId, true)
    onRejected: QmlInteraction.answerConfirm(QmlInteraction.confirmId, false)

    Label {
        textFormat: Text.PlainText
        objectName: "confirmText"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: QmlInteraction.confirmText
    }

    footer: DialogButtonBox {
        Button {
            objectName: "confirmNo"
            text: "取消"
            Accessible.name: text
            flat: true
            onClicked: dialog.reject()
        }
        Button {
            objectName: "confirmYes"
            text: "确认"
            Accessible.name: text
            flat: true
            onClicked: dialog.accept()
        }
    }
}
