import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A modal dialog on a plain card. The style's raised background is drawn through an effect
// layer that not every graphics stack draws, which left a dialog's body see-through between its
// title and button rows; this card has the colour the style gives those rows.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // The page behind darkens in both themes; the style's dark-theme dim lightened it instead.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    // The title may name a student or a group: shown as characters, never as markup.
    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        visible: dialog.title !== ""
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
    }

    background: Rectangle {
        color: dialog.Material.dialogColor
        radius: 2
        border.color: Qt.rgba(dialog.Material.foreground.r, dialog.Material.foreground.g, dialog.Material.foreground.b, 0.12)
        border.width: 1
    }
}
