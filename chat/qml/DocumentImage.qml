import QtQuick
import Quillo.Chat

// A picture from the message pictures folder at its own size, shrunk (proportions kept) when it
// is larger than the bubble allows; the lost-image picture when it cannot be read.
Item {
    id: document
    property string source
    property real maxWidth: 400
    property real maxHeight: 500
    readonly property bool lost: picture.status === Image.Error
    readonly property Image shown: lost ? lostPicture : picture
    readonly property real fit: shown.implicitWidth > 0 && shown.implicitHeight > 0
                                ? Math.min(1, maxWidth / shown.implicitWidth, maxHeight / shown.implicitHeight) : 1

    implicitWidth: shown.implicitWidth * fit
    implicitHeight: shown.implicitHeight * fit

    Image {
        id: picture
        anchors.fill: parent
        source: document.source
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        visible: !document.lost
    }
    Image {
        id: lostPicture
        objectName: "lostImage"
        anchors.fill: parent
        visible: document.lost
        source: MessageItems.lostImage
        fillMode: Image.PreserveAspectFit
    }
}
