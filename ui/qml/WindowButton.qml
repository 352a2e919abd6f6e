import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A flat icon button of a custom title bar: `iconName` names its icon (see Icon).
ToolButton {
    id: button
    property string iconName
    property color iconColour: AppTheme.appBarTitle
    implicitWidth: AppTheme.size.windowButtonWidth
    implicitHeight: AppTheme.size.windowButtonHeight
    contentItem: Icon {
        name: button.iconName
        size: AppTheme.icon.compact
        color: button.iconColour
    }
}
