import QtQuick
import QtQuick.Controls
import Quillo.Ui

// The round picture of a student or of the teacher; the initial stands in while the picture is
// missing or still loading.
Item {
    id: avatar
    property int size: AppTheme.icon.avatar
    property alias source: image.source
    // Usually the first character of the name.
    property string fallbackText
    readonly property bool showsPicture: image.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        clip: true
        color: AppTheme.secondaryContainer

        Image {
            id: image
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: avatar.size * 2
            sourceSize.height: avatar.size * 2
            asynchronous: true
        }
        Label {
            anchors.centerIn: parent
            visible: !avatar.showsPicture
            text: avatar.fallbackText.slice(0, 1)
            color: AppTheme.onSecondaryContainer
            font.bold: true
            font.pixelSize: avatar.size * 0.45
        }
    }
}
