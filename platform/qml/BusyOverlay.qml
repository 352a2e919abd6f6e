import QtQuick
import QtQuick.Controls
import Quillo.Platform

// Modal loading overlay: blocks input, and Escape, while QmlInteraction is busy.
Popup {
    id: overlay
    objectName: "busyOverlay"
    parent: Overlay.overlay
    anchors.centerIn: parent
    // Below the dialogs and pickers a flow may open while it is busy.
    z: -1
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: QmlInteraction.busy
    background: null

    onAboutToShow: Navigator.dialogOpened(overlay, false)
    onClosed: Navigator.dialogClosed(overlay)

    BusyIndicator {
        objectName: "busyIndicator"
        running: overlay.visible
    }
}
