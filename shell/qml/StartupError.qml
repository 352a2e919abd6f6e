import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown instead of the application when the start cannot go on, so the user sees why.
ApplicationWindow {
    id: window
    required property string errorText
    required property string dataRootPath
    required property string preferencePath

    visible: true
    width: 640
    height: 320
    title: "Quillo-AI"
    font.family: "Noto Sans CJK SC"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            textFormat: Text.PlainText
            text: "Quillo 无法启动"
            font.pointSize: 18
            font.bold: true
        }
        TextArea {
            objectName: "startupErrorText"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: window.errorText
            Accessible.name: "错误信息"
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "数据目录：" + window.dataRootPath + "\n设置文件：" + window.preferencePath
        }
        Item { Layout.fillHeight: true }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "退出"
            Accessible.name: text
            onClicked: Qt.quit()
        }
    }
}
