import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform

// Modal progress of a long flow; only the flow closes it, so back does nothing while it shows.
PlainDialog {
    id: dialog
    objectName: "progressDialog"
    width: Math.min(360, parent ? parent.width * 0.9 : 360)
    closePolicy: Popup.NoAutoClose
    title: QmlInteraction.progressTitle
    visible: QmlInteraction.progressVisible

    onAboutToShow: Navigator.dialogOpened(dialog, false)
    onClosed: Navigator.dialogClosed(dialog)

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            textFormat: Text.PlainText
            objectName: "progressStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: QmlInteraction.progressStatus
        }
        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: QmlInteraction.progressValue
        }
        Label {
            textFormat: Text.PlainText
            objectName: "progressPercent"
            Layout.alignment: Qt.AlignHCenter
            text: QmlInteraction.progressPercentText
        }
    }
}
