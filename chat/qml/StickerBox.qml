import QtQuick
import Quillo.Chat

// A picture sized by the sticker setting: its shorter side is `emojiSize`, its proportions are
// measured from the first decoded frame. Until then it is drawn `emojiSize` wide.
Item {
    id: box
    property string source
    property real emojiSize: ChatStyle.emojiSize
    // Inside a frame the box shrinks (proportions kept) to stay within these.
    property real maxWidth: Infinity
    property real maxHeight: Infinity
    // Measured once; (0, 0) until the first frame arrived.
    property size natural: Qt.size(0, 0)
    readonly property size wanted: MessageItems.stickerSize(natural.width, natural.height, emojiSize)
    readonly property real fit: Math.min(1, maxWidth / wanted.width, maxHeight / wanted.height)
    readonly property bool lost: picture.status === Image.Error

    implicitWidth: wanted.width * fit
    implicitHeight: wanted.height * fit

    Image {
        id: picture
        objectName: "stickerPicture"
        anchors.fill: parent
        source: box.source
        asynchronous: true
        fillMode: box.natural.width > 0 ? Image.Stretch : Image.PreserveAspectFit
        visible: !box.lost
        onStatusChanged: {
            if (status === Image.Ready && box.natural.width === 0 && implicitWidth > 0 && implicitHeight > 0)
                box.natural = Qt.size(implicitWidth, implicitHeight)
        }
    }
    Image {
        objectName: "lostImage"
        anchors.fill: parent
        visible: box.lost
        source: visible ? MessageItems.lostImage : ""
        fillMode: Image.PreserveAspectFit
    }
}
