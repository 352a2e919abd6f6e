import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform

// Stands in for a screen that a later part of the application provides.
Page {
    property string routeName

    objectName: "placeholderPage"
    background: Rectangle { color: "transparent" }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "此页面将在这里显示：" + routeName
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "返回"
            onClicked: Navigator.back()
        }
    }
}
