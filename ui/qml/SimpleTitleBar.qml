import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Ui

// The app bar of a page: back chevron (when there is a page below), the title, and the page's
// actions at the right edge (the bar's children).
ToolBar {
    id: bar
    property string title
    property bool showBack: true
    default property alias actions: actionRow.data
    height: AppTheme.size.titleBar
    background: Rectangle { color: AppTheme.appBarBackground }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            id: backButton
            objectName: "backButton"
            visible: bar.showBack && Navigator.canGoBack
            Accessible.name: "返回"
            onClicked: Navigator.back()
            contentItem: Icon { name: "chevron_left"; color: AppTheme.appBarTitle }
        }
        PlainLabel {
            Layout.leftMargin: AppTheme.spacing.medium
            text: bar.title
            font.family: "ResourceHanCN"
            font.pixelSize: AppTheme.text.title
            color: AppTheme.appBarTitle
        }
        Item { Layout.fillWidth: true }
        Row {
            id: actionRow
            Layout.rightMargin: AppTheme.spacing.small
        }
    }
}
