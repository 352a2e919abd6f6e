import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A shipped picture; a tinted disc with a text, or with an icon, stands in where the picture is
// missing.
Item {
    id: picture
    property alias source: image.source
    property string fallbackText
    // The name of an icon the stand-in shows instead of the text (see Icon).
    property string fallbackIcon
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
    // Made only for a missing picture: a bold label on every picture would load the bold face
    // and lay out its text for nothing, the start gate's logo among them.
    Loader {
        id: standIn
        anchors.fill: parent
        active: image.status === Image.Error || String(image.source) === ""
        sourceComponent: picture.fallbackIcon !== "" ? iconDisc : textDisc
    }
    Component {
        id: iconDisc
        Rectangle {
            id: iconStandIn
            objectName: "pictureFallback"
            // The icon's name.
            property string text
            radius: width / 3
            color: AppTheme.primaryContainer
            Icon {
                anchors.centerIn: parent
                name: iconStandIn.text
                size: Math.round(Math.min(iconStandIn.width, iconStandIn.height) * 0.6)
                color: AppTheme.onPrimaryContainer
            }
        }
    }
    Component {
        id: textDisc
        Rectangle {
            id: disc
            objectName: "pictureFallback"
            property string text
            radius: width / 3
            color: AppTheme.primaryContainer
            Label {
                // Made for every row of a long list: a Label kept plain here, without a wrapper type.
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: disc.text
                color: AppTheme.onPrimaryContainer
                font.bold: true
                font.pixelSize: Math.min(disc.height * 0.4, disc.width * 1.5 / Math.max(1, disc.text.length))
            }
        }
    }
    Binding {
        target: standIn.item
        property: "text"
        value: picture.fallbackIcon !== "" ? picture.fallbackIcon : picture.fallbackText
        when: standIn.item !== null
    }
}
