import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A list row whose text may come from outside (a group's or a student's name): drawn as
// characters, never as markup, by a plain label in place of the style's.
ItemDelegate {
    id: control
    contentItem: PlainLabel {
        text: control.text
        font: control.font
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
