import QtQuick
import Quillo.Platform

// A modal dialog that is a route: while it is open, back (Escape) closes it before any page.
// It tells the Navigator when it opens and when it closes, once each, so no dialog has to.
PlainDialog {
    id: dialog
    // False for a dialog that back must not close.
    property bool closableByBack: true
    // Whether the Navigator counts this dialog as open.
    readonly property bool routeOpen: route.registered

    QtObject {
        id: route
        property bool registered: false
    }

    // A Connections object, so dialogs built on this one keep their own onAboutToShow and onClosed.
    Connections {
        target: dialog
        function onAboutToShow() {
            if (route.registered) return
            route.registered = true
            Navigator.dialogOpened(dialog, dialog.closableByBack)
        }
        function onClosed() {
            if (!route.registered) return
            route.registered = false
            Navigator.dialogClosed(dialog)
        }
    }
}
