import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Students

// The first page until the start gate takes its place.
Page {
    objectName: "firstPage"
    background: Rectangle { color: "transparent" }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Quillo"
            font.pointSize: 32
            font.bold: true
        }
        Label {
            objectName: "loadingState"
            Layout.alignment: Qt.AlignHCenter
            text: StudentCatalogue.loaded ? "学生数据已加载" : "正在准备学生与聊天数据…"
            opacity: 0.7
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: !StudentCatalogue.loaded
            visible: running
        }
    }
}
