import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A shipped picture; a tinted glyph stands in while the picture is missing.
Item {
    id: picture
    property alias source: image.source
    property string fallbackText
    readonly property alias status: image.status
    implicitWidth: AppTheme.icon.small
    implicitHeight: AppTheme.icon.small

    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: false
        // Decoded at the size it is drawn, not at the file's.
        sourceSize.width: picture.width * Screen.devicePixelRatio
        sourceSize.height: picture.height * Screen.devicePixelRatio
    }
    Rectangle {
        anchors.fill: parent
        visible: image.status !== Image.Ready
        radius: width / 3
        color: AppTheme.primaryContainer
        Label {
            anchors.centerIn: parent
            text: picture.fallbackText
            color: AppTheme.onPrimaryContainer
            font.bold: true
            font.pixelSize: Math.min(parent.height * 0.4, parent.width * 1.5 / Math.max(1, picture.fallbackText.length))
        }
    }
}
