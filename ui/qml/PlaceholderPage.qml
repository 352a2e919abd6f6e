import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Ui

// Opened for a route name the route table does not have: it names the route, so a wrong name in a
// flow shows where it came from instead of an empty pane.
AppPage {
    id: page
    objectName: "placeholderPage"
    titleBarShown: false

    ColumnLayout {
        anchors.centerIn: parent
        spacing: AppTheme.spacing.medium
        PlainLabel {
            Layout.alignment: Qt.AlignHCenter
            text: "找不到页面：" + page.routeName
            color: AppTheme.onSurface
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: !page.inPane
            text: "返回"
            Accessible.name: text
            onClicked: Navigator.back()
        }
    }
}
