import QtQuick
import QtQuick.Controls
import Quillo.Ui

// The frame of a screen that a route opens: the route's name, whether it shows in the wide
// home's right-hand pane (where there is nothing to go back to) or as a page of its own, the
// surface behind it and the title bar with the route's title.
Page {
    id: page
    // Who opens the page names the route; each screen names its own for when it is made directly.
    property string routeName
    property bool inPane: false
    // Screens that draw their own top (the chat list inside a home) hide the shared bar.
    property bool titleBarShown: true
    // Buttons at the title bar's right edge.
    property alias titleBarActions: titleBar.actions
    // The bar's name for tests and automation, where they read its title.
    property alias titleBarName: titleBar.objectName

    title: Routes.title(routeName)
    background: Rectangle { color: AppTheme.surface }
    header: SimpleTitleBar {
        id: titleBar
        visible: page.titleBarShown
        title: page.title
        showBack: !page.inPane
    }
}
