import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A flat glyph button of a custom title bar.
ToolButton {
    id: button
    property color glyphColour: AppTheme.appBarTitle
    implicitWidth: AppTheme.size.windowButtonWidth
    implicitHeight: AppTheme.size.windowButtonHeight
    font.pixelSize: AppTheme.text.glyph
    contentItem: PlainLabel {
        text: button.text
        color: button.glyphColour
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: button.font
    }
}
