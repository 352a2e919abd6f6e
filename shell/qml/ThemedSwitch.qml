import QtQuick
import QtQuick.Controls
import Quillo.Shell

// A switch in the theme's colours; with the expressive style it shows a check or a cross.
Switch {
    id: control
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 30
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? AppTheme.switchTrackOn : AppTheme.switchTrackOff
        border.width: AppTheme.expressive ? 0 : 2
        border.color: control.checked ? AppTheme.switchTrackOn : AppTheme.outline
        Rectangle {
            width: control.checked ? 24 : 18
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 3 : 6
            anchors.verticalCenter: parent.verticalCenter
            color: control.checked ? AppTheme.onPrimary : AppTheme.outline
            Behavior on x { NumberAnimation { duration: 120 } }
            Label {
                anchors.centerIn: parent
                visible: AppTheme.expressive
                text: control.checked ? "✓" : "✕"
                font.pixelSize: 11
                color: control.checked ? AppTheme.primary : AppTheme.switchTrackOff
            }
        }
    }
}
