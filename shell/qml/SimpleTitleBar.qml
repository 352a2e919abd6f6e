import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Shell

// The app bar of a settings page: back arrow (when there is a page below) and the title.
ToolBar {
    id: bar
    property string title
    property bool showBack: true
    height: 52
    background: Rectangle { color: AppTheme.appBarBackground }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            id: backButton
            visible: bar.showBack && Navigator.canGoBack
            text: "‹"
            font.pixelSize: 24
            onClicked: Navigator.back()
            contentItem: Label { text: backButton.text; font: backButton.font; color: AppTheme.appBarTitle; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        }
        Label {
            Layout.leftMargin: 12
            text: bar.title
            font.family: "ResourceHanCN"
            font.pixelSize: 20
            color: AppTheme.appBarTitle
        }
        Item { Layout.fillWidth: true }
    }
}
