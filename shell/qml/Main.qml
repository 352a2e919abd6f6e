import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo.Platform
import Quillo.Shell

// The application root: a frameless, transparent window whose content is clipped to a
// rounded surface, with the page stack and the interaction layer on top.
ApplicationWindow {
    id: root
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    title: "Quillo"
    font.family: AppTheme.fontFamily
    font.pixelSize: AppTheme.bodyMedium
    locale: Qt.locale("zh_CN")

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.surface
    Material.foreground: AppTheme.onSurface

    // Escape goes back; it fires only while the application has focus.
    Shortcut {
        sequence: "Esc"
        context: Qt.ApplicationShortcut
        onActivated: Navigator.back()
    }
    // The system back key: on the home it asks twice before the application closes.
    Shortcut {
        sequences: [StandardKey.Back]
        context: Qt.ApplicationShortcut
        onActivated: {
            if (!Navigator.back() && StartGate.homeShown && BackToExit.backRequested())
                Qt.quit()
        }
    }

    Rectangle {
        id: surface
        objectName: "rootSurface"
        anchors.fill: parent
        radius: 12
        clip: true
        antialiasing: true
        color: AppTheme.scaffold

        StackView {
            id: pages
            objectName: "pageStack"
            anchors.fill: parent
            initialItem: StartGatePage {}
            onDepthChanged: Navigator.pageDepth = depth
        }
    }

    // The home enters from the bottom over 600 ms on the ease curve.
    NumberAnimation {
        id: homeSlide
        property: "y"
        to: 0
        duration: 600
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1, 1]
    }

    Connections {
        target: StartGate
        function onReplaceRequested(route) {
            const home = route === "homeWide" || route === "homeNarrow"
            if (!home) {
                pages.replace(null, routes.pageFor(route), { routeName: route })
                return
            }
            const page = pages.replace(null, routes.pageFor(route), { routeName: route, y: pages.height }, StackView.Immediate)
            homeSlide.target = page
            homeSlide.restart()
        }
    }

    Connections {
        target: Navigator
        function onPopPageRequested() { pages.pop() }
        function onRouteRequested(route, args) {
            // In the wide layout a chat opens in the home's right-hand pane.
            if (args && args.wide && pages.currentItem && pages.currentItem.showInRightPane) {
                pages.currentItem.showInRightPane(route, args)
                return
            }
            // The same page already on top is not pushed again.
            if (pages.currentItem && pages.currentItem.routeName === route) return
            pages.push(routes.pageFor(route), { routeName: route })
        }
    }

    RouteTable { id: routes }

    InteractionLayer {
        anchors.fill: parent
    }
}
