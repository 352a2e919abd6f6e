import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// A text field under its label, with an optional hint line below and, for a password, an eye
// button that asks to show or hide it. The screen's draft holds the text and the hidden state.
ColumnLayout {
    id: field
    property string label
    property string hint
    property alias text: input.text
    property bool password: false
    property bool hidden: true
    // Added to the field's input method hints (an e-mail keyboard).
    property int extraHints: Qt.ImhNone
    signal edited(string text)
    signal eyeToggled()

    Layout.fillWidth: true
    spacing: AppTheme.spacing.tiny
    PlainLabel { text: field.label; color: AppTheme.onSurfaceVariant; font.pixelSize: AppTheme.bodyMedium }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: input
            objectName: field.objectName + "Input"
            Layout.fillWidth: true
            Accessible.name: field.label
            echoMode: field.password && field.hidden ? TextInput.Password : TextInput.Normal
            inputMethodHints: (field.password ? Qt.ImhNoPredictiveText | Qt.ImhSensitiveData : Qt.ImhNone) | field.extraHints
            // Every change, typed or set from outside, reaches the screen; the same value
            // coming back through the binding changes nothing.
            onTextChanged: field.edited(text)
        }
        ToolButton {
            objectName: field.objectName + "Eye"
            visible: field.password
            Accessible.name: field.hidden ? "显示密码" : "隐藏密码"
            onClicked: field.eyeToggled()
            contentItem: Icon { name: field.hidden ? "visibility" : "visibility_off"; color: AppTheme.onSurfaceVariant }
        }
    }
    PlainLabel {
        objectName: field.objectName + "Hint"
        visible: field.hint.length > 0
        text: field.hint
        color: AppTheme.onSurfaceVariant
        font.pixelSize: AppTheme.text.caption
    }
}
