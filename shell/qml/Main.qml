import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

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
        radius: AppTheme.radius.window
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
            const home = route === Routes.homeWide || route === Routes.homeNarrow
            if (!home) {
                pages.replace(null, RouteTable.pageFor(route), { routeName: route })
                return
            }
            const page = pages.replace(null, RouteTable.pageFor(route), { routeName: route, y: pages.height }, StackView.Immediate)
            homeSlide.target = page
            homeSlide.restart()
        }
    }

    Connections {
        target: Navigator
        function onPopPageRequested() { pages.pop() }
        function onRouteRequested(route, args) {
            const name = Routes.canonical(route)
            // The route table decides; only the wide home on top has a right-hand pane.
            if (RouteTable.opensInPane(name, StartGate.wideLayout) && pages.currentItem && pages.currentItem.showInRightPane) {
                pages.currentItem.showInRightPane(name, args)
                return
            }
            // The same page already on top is not pushed again.
            if (pages.currentItem && pages.currentItem.routeName === name) return
            pages.push(RouteTable.pageFor(name), { routeName: name })
        }
    }

    InteractionLayer {
        anchors.fill: parent
    }
}
