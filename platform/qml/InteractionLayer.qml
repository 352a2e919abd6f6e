import QtQuick
import QtQuick.Controls // Overlay, for the toast's parent
import Quillo.Platform

// Everything QmlInteraction shows. The application root places one above its pages, filling
// the window. The dialogs open in the window's overlay; the toast sits there too, above them.
Item {
    id: layer
    anchors.fill: parent

    Toast {
        parent: layer.Overlay.overlay
    }
    BusyOverlay {}
    ProgressDialog {}
    ConfirmDialog {}
    // The system dialogs are costly to build, so they are made when first asked for and kept.
    // They look for their window once, when they are made: hand it over.
    Loader {
        active: QmlInteraction.filePickerVisible || item !== null
        sourceComponent: FilePicker {
            parentWindow: layer.Window.window
        }
    }
    Loader {
        active: QmlInteraction.folderPickerVisible || item !== null
        sourceComponent: FolderPicker {
            parentWindow: layer.Window.window
        }
    }
}
