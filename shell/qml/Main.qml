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
        sequences: BackToExit.keys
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

            // A page opened over another slides in from the right edge as it fades in, and
            // leaves the same way; the page below stays put, shown until it is covered.
            readonly property int slideDuration: 250
            pushEnter: Transition {
                NumberAnimation { property: "x"; from: pages.width; to: 0; duration: pages.slideDuration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: pages.slideDuration; easing.type: Easing.OutCubic }
            }
            pushExit: Transition {
                PauseAnimation { duration: pages.slideDuration }
            }
            popEnter: Transition {
                PauseAnimation { duration: pages.slideDuration }
            }
            popExit: Transition {
                NumberAnimation { property: "x"; from: 0; to: pages.width; duration: pages.slideDuration; easing.type: Easing.InCubic }
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: pages.slideDuration; easing.type: Easing.InCubic }
            }
        }
    }

    // The home is built ahead, hidden on this shelf, while the start gate shows: started once
    // the gate's first frame is out, so that frame does not wait for it, and finished (or
    // nearly) when the loading ends, so the move only has to put it on the stack.
    Item {
        id: homeShelf
        visible: false
        width: pages.width
        height: pages.height
    }
    QtObject {
        id: homeAhead
        property string route
        property Component component
        property var incubator: null
        // Set once the move has taken (or passed over) what was built.
        property bool settled: false
    }
    AfterFirstFrame {
        window: root
        onPassedChanged: root.buildHomeAhead()
    }

    function buildHomeAhead() {
        if (homeAhead.route !== "") return
        homeAhead.route = StartGate.homeRoute()
        // Already moved (before any frame was out): the move has built the home itself.
        if (StartGate.homeShown) {
            homeAhead.settled = true
            return
        }
        homeAhead.component = Qt.createComponent(Routes.pageFor(homeAhead.route), Component.Asynchronous)
        if (homeAhead.component.status === Component.Loading)
            homeAhead.component.statusChanged.connect(root.incubateHome)
        else
            root.incubateHome()
    }

    function incubateHome() {
        // The component may finish loading as the window goes away at quit.
        if (homeAhead === null) return
        const component = homeAhead.component
        if (homeAhead.settled || homeAhead.incubator || component.status !== Component.Ready) return
        // Built at the page's size, so showing it lays nothing out again.
        homeAhead.incubator = component.incubateObject(homeShelf,
            { routeName: homeAhead.route, width: homeShelf.width, height: homeShelf.height }, Qt.Asynchronous)
    }

    // The home built ahead when it is the one asked for, finished now if it is still being
    // built; null when the move has to build the home itself.
    function takeHomeAhead(route) {
        homeAhead.settled = true
        const incubator = homeAhead.incubator
        homeAhead.incubator = null
        if (!incubator) return null
        if (incubator.status === Component.Loading) incubator.forceCompletion()
        const page = incubator.status === Component.Ready ? incubator.object : null
        if (page && route === homeAhead.route) {
            // The page stack sizes the pages it holds, and only those without a size of their own.
            page.width = undefined
            page.height = undefined
            return page
        }
        if (page) page.destroy()
        return null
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
                pages.replace(null, Routes.pageFor(route), { routeName: route })
                return
            }
            const built = root.takeHomeAhead(route)
            const page = built
                ? pages.replace(null, built, { y: pages.height }, StackView.Immediate)
                : pages.replace(null, Routes.pageFor(route), { routeName: route, y: pages.height }, StackView.Immediate)
            homeSlide.target = page
            homeSlide.restart()
        }
    }

    Connections {
        target: Navigator
        function onPopPageRequested() { pages.pop() }
    }

    // The router decides between a page and the wide home's pane; pages open here.
    Connections {
        target: Router
        function onPageRequested(route, args) {
            // The same page already on top is not pushed again.
            if (root.routeOf(pages.currentItem) === route) return
            // The route's arguments become the page's properties of the same names.
            pages.push(Routes.pageFor(route), Object.assign({ routeName: route }, args))
        }
    }

    // Every page carries the name of its route, given when it is put on the stack.
    function routeOf(page) { return page ? page.routeName : "" }

    InteractionLayer {
        anchors.fill: parent
        afterFirstFrame: true
    }
}
