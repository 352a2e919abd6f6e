import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A switch in the theme's colours; with the expressive style it shows a check or a cross.
Switch {
    id: control
    Accessible.name: text
    indicator: Rectangle {
        implicitWidth: AppTheme.size.switchWidth
        implicitHeight: AppTheme.size.switchHeight
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? AppTheme.switchTrackOn : AppTheme.switchTrackOff
        border.width: AppTheme.expressive ? 0 : 2
        border.color: control.checked ? AppTheme.switchTrackOn : AppTheme.outline
        Rectangle {
            // The thumb grows when on, as in Material 3.
            width: control.checked ? parent.height - AppTheme.spacing.small : parent.height - AppTheme.spacing.medium
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 3 : AppTheme.spacing.small
            anchors.verticalCenter: parent.verticalCenter
            color: control.checked ? AppTheme.onPrimary : AppTheme.outline
            Behavior on x { NumberAnimation { duration: 120 } }
            Icon {
                anchors.centerIn: parent
                visible: AppTheme.expressive
                name: control.checked ? "check" : "close"
                size: AppTheme.icon.tiny
                color: control.checked ? AppTheme.primary : AppTheme.switchTrackOff
            }
        }
    }
}
