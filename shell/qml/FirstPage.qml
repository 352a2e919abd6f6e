import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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
            Layout.alignment: Qt.AlignHCenter
            text: "正在准备学生与聊天数据…"
            opacity: 0.7
        }
    }
}
