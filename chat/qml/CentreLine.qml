import QtQuick
import QtQuick.Controls
import Quillo.Ui

// The first item of a message as a line in the middle of the conversation, in a light box
// (senderId 2) or without one (senderId 3).
Item {
    id: line
    property var items: []
    property bool boxed
    readonly property string text: items.length > 0 ? items[0] : ""

    implicitWidth: 360
    implicitHeight: box.height + 10

    Rectangle {
        id: box
        objectName: line.boxed ? "centreBox" : "centrePlain"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 5
        width: label.width + (line.boxed ? 24 : 0)
        height: label.height + (line.boxed ? 10 : 0)
        radius: 8
        color: line.boxed ? Qt.rgba(220 / 255, 230 / 255, 230 / 255, 1) : "transparent"

        Label {
            // Made for every row of a long list: a Label kept plain here, without a wrapper type.
            textFormat: Text.PlainText
            id: label
            objectName: "centreText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, line.width - 60)
            text: line.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: line.boxed ? "black" : AppTheme.onSurfaceVariant
        }
    }
}
