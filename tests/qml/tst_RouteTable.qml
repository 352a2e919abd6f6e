import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

// Every route's page, from whichever module draws it, is made once; any QML warning on the way
// (a missing property, an unresolved type, a binding to undefined) fails the route.
Item {
    id: root
    width: 1000
    height: 640

    InteractionLayer { id: layer }

    TestCase {
        name: "RouteTable"
        when: windowShown

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_every_route_page_loads_without_warnings_data() {
            verify(Routes.all.length > 0)
            return Routes.all.map(route => ({ tag: route, route: route }))
        }

        function test_every_route_page_loads_without_warnings(data) {
            failOnWarning(/.?/)
            const component = Qt.createComponent(Routes.pageFor(data.route))
            compare(component.status, Component.Ready, component.errorString())
            const page = createTemporaryObject(component, root, { routeName: data.route, width: root.width, height: root.height })
            verify(page, "page of " + data.route)
            compare(page.routeName, data.route)
            waitForRendering(page)
        }
    }
}
