pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Chat

// The teacher's reply choices: a block 280 wide at the right edge, one strip per item between
// the head and tail pictures. The choices are only shown; tapping them does nothing.
Item {
    id: choices
    property var items: []
    readonly property real blockWidth: 280

    implicitWidth: 360
    implicitHeight: block.height + 10

    Column {
        id: block
        objectName: "replyBlock"
        width: choices.blockWidth
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 5

        Image {
            width: choices.blockWidth
            height: width * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0)
            source: "qrc:/assets/images/chattools/reply_head.png"
            fillMode: Image.Stretch
        }
        Repeater {
            model: choices.items
            delegate: Rectangle {
                id: strip
                required property string modelData
                objectName: "replyStrip"
                width: choices.blockWidth
                height: Math.max(54, choiceBox.height + 16)
                color: Qt.rgba(226 / 255, 237 / 255, 239 / 255, 1)

                Rectangle { width: 0.5; height: parent.height; color: "black" }
                Rectangle { x: parent.width - width; width: 0.5; height: parent.height; color: "black" }

                // A small black shadow half a pixel below and to the right.
                Rectangle {
                    x: choiceBox.x + 0.5
                    y: choiceBox.y + 0.5
                    width: choiceBox.width
                    height: choiceBox.height
                    radius: choiceBox.radius
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
                Rectangle {
                    id: choiceBox
                    anchors.centerIn: parent
                    width: parent.width - 28
                    height: Math.max(36, choiceText.implicitHeight + 14)
                    radius: ChatStyle.boxRadius
                    color: "white"
                    border.width: 0.5
                    border.color: "#b0b0b0"

                    Label {
                        // Made for every row of a long list: a Label kept plain here, without a wrapper type.
                        textFormat: Text.PlainText
                        id: choiceText
                        anchors.centerIn: parent
                        width: parent.width - 16
                        text: strip.modelData
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 15
                        color: Qt.rgba(90 / 255, 90 / 255, 125 / 255, 1)
                    }
                }
            }
        }
        Image {
            width: choices.blockWidth
            height: width * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0)
            source: "qrc:/assets/images/chattools/reply_tail.png"
            fillMode: Image.Stretch
        }
    }
}
