import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Ui

// Stands in for a screen that a later part of the application provides.
Page {
    id: page
    property string routeName
    // In the wide home's right-hand pane there is no page to go back from.
    property bool inPane: false

    objectName: "placeholderPage"
    background: Rectangle { color: AppTheme.surface }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: AppTheme.spacing.medium
        PlainLabel {
            Layout.alignment: Qt.AlignHCenter
            text: "此页面将在这里显示：" + Routes.title(page.routeName)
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
