import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// A full-width button that shows a small spinner instead of its text while its form waits, and
// takes no press meanwhile.
Button {
    id: button
    property bool busy: false
    Layout.fillWidth: true
    Layout.topMargin: AppTheme.spacing.medium
    highlighted: true
    enabled: !busy
    Accessible.name: text
    // Drawn by the theme: the style's own raised background depends on an effect layer that
    // not every platform draws.
    background: Rectangle {
        implicitHeight: AppTheme.size.toolButton
        radius: AppTheme.radius.small
        color: button.down ? Qt.darker(AppTheme.primary, 1.1) : AppTheme.primary
        opacity: button.enabled ? 1 : 0.6
    }
    contentItem: Item {
        implicitHeight: AppTheme.icon.small
        PlainLabel {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: AppTheme.onPrimary
            font.pixelSize: AppTheme.bodyLarge
        }
        BusyIndicator {
            objectName: button.objectName + "Spinner"
            anchors.centerIn: parent
            width: AppTheme.icon.small
            height: AppTheme.icon.small
            visible: button.busy
            running: button.busy
        }
    }
}
