import QtQuick
import QtQuick.Controls // Overlay, for the toast's parent
import Quillo.Platform

// Everything QmlInteraction shows. The application root places one above its pages, filling
// the window. The dialogs open in the window's overlay; the toast sits there too, above them.
Item {
    id: layer
    // The system dialogs are costly to build, so they are made when first asked for and kept.
    property FilePicker filePicker: null
    property FolderPicker folderPicker: null

    anchors.fill: parent

    // The pickers look for their window once, when they are made: it is handed over as they are
    // made. (A component declared in place cannot reach this layer without being bound to it,
    // and Qt 6.4's Loader refuses bound components.)
    function makePickers() {
        const window = layer.Window.window
        if (QmlInteraction.filePickerVisible && layer.filePicker === null)
            layer.filePicker = filePickerComponent.createObject(layer, { parentWindow: window }) as FilePicker
        if (QmlInteraction.folderPickerVisible && layer.folderPicker === null)
            layer.folderPicker = folderPickerComponent.createObject(layer, { parentWindow: window }) as FolderPicker
    }

    Component.onCompleted: makePickers()

    Toast {
        parent: layer.Overlay.overlay
    }
    BusyOverlay {}
    ProgressDialog {}
    ConfirmDialog {}

    Component { id: filePickerComponent; FilePicker {} }
    Component { id: folderPickerComponent; FolderPicker {} }
    Connections {
        target: QmlInteraction
        function onPickerChanged() { layer.makePickers() }
    }
}
