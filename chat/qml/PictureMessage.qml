import QtQuick
import Quillo.Chat

// A picture message (senderId 6): the picture of the first item, centred, in a light frame at
// most 200 wide and 400 high. Anything but an "IMG", "URL" or "DOC" reference shows the
// lost-image picture; further items are not shown.
Item {
    id: message
    property var items: []
    readonly property string source: MessageItems.pictureMessageSource(items)
    readonly property bool lost: picture.status === Image.Error
    readonly property Image shown: lost ? lostPicture : picture
    readonly property real inner: 5
    readonly property real fit: shown.implicitWidth > 0 && shown.implicitHeight > 0
        ? Math.min(1, (200 - 2 * inner) / shown.implicitWidth, (400 - 2 * inner) / shown.implicitHeight) : 1

    implicitWidth: 360
    implicitHeight: frame.height + 10

    Rectangle {
        id: frame
        objectName: "pictureFrame"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 5
        width: message.shown.implicitWidth * message.fit + 2 * message.inner
        height: message.shown.implicitHeight * message.fit + 2 * message.inner
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.38)
        border.width: 1
        border.color: "black"

        Image {
            id: picture
            objectName: "picture"
            anchors.fill: parent
            anchors.margins: message.inner
            source: message.source
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            visible: !message.lost
        }
        Image {
            id: lostPicture
            objectName: "lostImage"
            anchors.fill: parent
            anchors.margins: message.inner
            visible: message.lost
            source: MessageItems.lostImage
            fillMode: Image.PreserveAspectFit
        }
    }
}
