import QtQuick
import QtQuick.Controls
import Quillo.Ui

// Stands in for a stored message that cannot be read, so the conversation around it still shows.
Item {
    implicitWidth: 360
    implicitHeight: label.height + 10

    Label {
        // Made for every row of a long list: a Label kept plain here, without a wrapper type.
        textFormat: Text.PlainText
        id: label
        objectName: "unreadableText"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 5
        text: "（这条消息无法读取）"
        font.italic: true
        font.pixelSize: 13
        color: AppTheme.outline
    }
}
