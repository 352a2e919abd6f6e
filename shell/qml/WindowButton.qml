import QtQuick
import QtQuick.Controls
import Quillo.Shell

// A flat glyph button of the custom title bar.
ToolButton {
    id: button
    property color glyphColour: AppTheme.appBarTitle
    implicitWidth: 40
    implicitHeight: 36
    font.pixelSize: 16
    contentItem: Label {
        text: button.text
        color: button.glyphColour
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: button.font
    }
}
