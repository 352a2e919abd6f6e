import QtQuick
import QtQuick.Controls
import Quillo.Platform

// The application root: a frameless, transparent window whose content is clipped to a
// rounded surface, with the page stack and the interaction layer on top.
ApplicationWindow {
    id: root
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    title: "Quillo-AI"
    font.family: "Noto Sans CJK SC"

    // Escape goes back; it fires only while the application has focus.
    Shortcut {
        sequence: "Esc"
        context: Qt.ApplicationShortcut
        onActivated: Navigator.back()
    }

    Rectangle {
        id: surface
        objectName: "rootSurface"
        anchors.fill: parent
        radius: 12
        clip: true
        color: root.palette.window

        StackView {
            id: pages
            objectName: "pageStack"
            anchors.fill: parent
            initialItem: FirstPage {}
            onDepthChanged: Navigator.pageDepth = depth
        }
    }

    Connections {
        target: Navigator
        function onPopPageRequested() { pages.pop() }
        function onRouteRequested(route, args) {
            pages.push(placeholderPage, { routeName: route })
        }
    }

    Component {
        id: placeholderPage
        PlaceholderPage {}
    }

    InteractionLayer {
        anchors.fill: parent
    }
}
