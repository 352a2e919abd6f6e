import QtQuick
import QtQuick.Controls // Overlay, for the toast's parent
import Quillo.Platform

// Everything QmlInteraction shows. The application root places one above its pages, filling
// the window. The dialogs open in the window's overlay; the toast sits there too, above them.
Item {
    id: layer
    // The system dialogs are costly to build, and their module costly to load, so both wait
    // until a picker is first asked for; the pickers are then kept.
    property QtObject filePicker: null
    property QtObject folderPicker: null
    // The overlays and dialogs are made with the layer, or, where the window's first frame
    // should not wait for them (the application's start), right after that frame. Each shows
    // what QmlInteraction holds, so one asked for meanwhile opens once made.
    property bool afterFirstFrame: false
    readonly property bool dialogsMade: !afterFirstFrame || firstFrame.passed

    anchors.fill: parent

    // The pickers look for their window once, when they are made: it is handed over as they are
    // made. (A component declared in place cannot reach this layer without being bound to it,
    // and Qt 6.4's Loader refuses bound components.)
    function makePickers() {
        const window = layer.Window.window
        if (QmlInteraction.filePickerVisible && layer.filePicker === null)
            layer.filePicker = Qt.createComponent("FilePicker.qml").createObject(layer, { parentWindow: window })
        if (QmlInteraction.folderPickerVisible && layer.folderPicker === null)
            layer.folderPicker = Qt.createComponent("FolderPicker.qml").createObject(layer, { parentWindow: window })
    }

    Component.onCompleted: makePickers()

    Toast {
        parent: layer.Overlay.overlay
    }
    AfterFirstFrame {
        id: firstFrame
        window: layer.afterFirstFrame ? layer.Window.window : null
    }
    Loader {
        active: layer.dialogsMade
        source: "BusyOverlay.qml"
    }
    Loader {
        active: layer.dialogsMade
        source: "ProgressDialog.qml"
    }
    Loader {
        active: layer.dialogsMade
        source: "ConfirmDialog.qml"
    }
    Loader {
        active: layer.dialogsMade
        source: "BackupChooserDialog.qml"
    }

    Connections {
        target: QmlInteraction
        function onPickerChanged() { layer.makePickers() }
    }
}
