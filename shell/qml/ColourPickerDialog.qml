import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Shell
import Quillo.Ui

// "Alert": a hue-saturation-value area with hue and opacity sliders and value labels. It has
// no buttons; every change is reported at once, and it closes by a tap outside or by back.
BaseDialog {
    id: dialog
    property real hue: 0
    property real saturation: 1
    property real value: 1
    property real alpha: 1
    property int labelMode: 0
    readonly property color colour: Qt.hsva(hue, saturation, value, alpha)
    signal colourEdited(color colour)

    objectName: "colourPicker"
    width: 300 + leftPadding + rightPadding
    title: "Alert"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function openWith(initial) {
        hue = Math.max(0, initial.hsvHue)
        saturation = initial.hsvSaturation
        value = initial.hsvValue
        alpha = initial.a
        open()
    }
    function edited() { colourEdited(colour) }

    ColumnLayout {
        width: 300
        spacing: AppTheme.spacing.medium

        Rectangle {
            objectName: "hsvArea"
            Accessible.role: Accessible.ColorChooser
            Accessible.name: "饱和度与明度"
            Layout.preferredWidth: 300
            Layout.preferredHeight: 180
            color: Qt.hsva(dialog.hue, 1, 1, 1)
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: "black" }
                }
            }
            Rectangle {
                width: 14; height: 14; radius: 7
                border.color: "white"; border.width: 2
                color: "transparent"
                x: dialog.saturation * parent.width - 7
                y: (1 - dialog.value) * parent.height - 7
            }
            MouseArea {
                anchors.fill: parent
                function pick(mouse) {
                    dialog.saturation = Math.min(1, Math.max(0, mouse.x / width))
                    dialog.value = 1 - Math.min(1, Math.max(0, mouse.y / height))
                    dialog.edited()
                }
                onPressed: (mouse) => pick(mouse)
                onPositionChanged: (mouse) => pick(mouse)
            }
        }
        Slider {
            id: hueSlider
            objectName: "hueSlider"
            Accessible.name: "色相"
            Layout.fillWidth: true
            from: 0; to: 1
            value: dialog.hue
            onMoved: { dialog.hue = value; dialog.edited() }
            background: Rectangle {
                x: hueSlider.leftPadding; y: hueSlider.topPadding + hueSlider.availableHeight / 2 - 4
                width: hueSlider.availableWidth; height: 8; radius: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#FF0000" }
                    GradientStop { position: 0.17; color: "#FFFF00" }
                    GradientStop { position: 0.33; color: "#00FF00" }
                    GradientStop { position: 0.5; color: "#00FFFF" }
                    GradientStop { position: 0.67; color: "#0000FF" }
                    GradientStop { position: 0.83; color: "#FF00FF" }
                    GradientStop { position: 1.0; color: "#FF0000" }
                }
            }
        }
        Slider {
            objectName: "opacitySlider"
            Accessible.name: "不透明度"
            Layout.fillWidth: true
            from: 0; to: 1
            value: dialog.alpha
            onMoved: { dialog.alpha = value; dialog.edited() }
        }
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                Layout.preferredWidth: 28; Layout.preferredHeight: 28; radius: 14
                color: dialog.colour
                border.color: AppTheme.outlineVariant
            }
            PlainComboBox {
                objectName: "labelMode"
                Accessible.name: "颜色值格式"
                Layout.preferredWidth: 90
                model: ["RGB", "HSV", "HSL"]
                currentIndex: dialog.labelMode
                onActivated: (index) => dialog.labelMode = index
            }
            PlainLabel {
                objectName: "colourLabel"
                Layout.fillWidth: true
                text: Appearance.colourLabel(dialog.colour, dialog.labelMode)
                font.pixelSize: AppTheme.text.caption
                wrapMode: Text.Wrap
            }
        }
    }
}
