import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Shell

// The application root's page stack: a page opened over another (the AI chat in the narrow
// layout) slides in from the right edge while it fades in, and leaves the same way.
Item {
    id: root
    width: 400
    height: 300

    Component { id: plainPage; Rectangle { color: "white" } }

    TestCase {
        name: "PageTransitions"
        when: windowShown

        function makeRoot() {
            const component = Qt.createComponent("qrc:/Quillo/Shell/qml/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { width: 360, height: 640 })
            verify(window)
            const stack = findChild(window.contentItem, "pageStack")
            verify(stack)
            return stack
        }

        function test_pushed_page_ends_in_place_and_leaves_to_the_right() {
            const stack = makeRoot()
            const below = stack.currentItem
            const page = createTemporaryObject(plainPage, root)
            stack.push(page)
            // The page starts at the right edge, transparent.
            verify(stack.busy)
            compare(page.x, stack.width)
            compare(page.opacity, 0)
            tryCompare(stack, "busy", false)
            compare(page.x, 0)
            compare(page.opacity, 1)
            // The page below was left where it was, to show again on the way back.
            compare(below.x, 0)
            compare(below.opacity, 1)

            stack.pop()
            verify(stack.busy)
            verify(below.visible)
            tryCompare(stack, "busy", false)
            compare(page.x, stack.width)
            compare(page.opacity, 0)
            compare(stack.currentItem, below)
            compare(below.x, 0)
            compare(below.opacity, 1)
        }

        function cleanupTestCase() { Navigator.pageDepth = 1 }
    }
}
