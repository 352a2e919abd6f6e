import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Ui

// The controls long lists are built from: the light row and the dialog made on first use.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: rowComponent
        ListRow {
            property string heard
            width: 300
            height: 52
            onClicked: heard += "click "
            onRightClicked: heard += "right "
            onPressAndHold: heard += "hold "
        }
    }
    Component {
        id: hostComponent
        Item {
            property alias holder: holder
            width: 400
            height: 300
            DialogLoader {
                id: holder
                host: parent
                component: BaseDialog { objectName: "lateDialog"; title: "稍后" }
            }
        }
    }

    TestCase {
        name: "ListControls"
        when: windowShown

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_a_list_row_tells_tap_right_click_long_press_and_keys_apart() {
            const row = createTemporaryObject(rowComponent, root)
            waitForRendering(row)
            mouseClick(row)
            mouseClick(row, 10, 10, Qt.RightButton)
            compare(row.heard, "click right ")
            wait(500)  // not a double click
            mousePress(row)
            tryCompare(row, "heard", "click right hold ", 3000, "a long press is told")
            mouseRelease(row)
            compare(row.heard, "click right hold ", "a long press is not a tap as well")

            row.forceActiveFocus()
            verify(row.activeFocusOnTab)
            compare(row.border.width, 2, "the focused row shows it")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(row.heard, "click right hold click click ")
        }

        function test_a_dialog_loader_makes_its_dialog_once_on_first_use() {
            const host = createTemporaryObject(hostComponent, root)
            compare(findChild(host, "lateDialog"), null, "nothing is made before it is asked for")
            const dialog = host.holder.dialog()
            verify(dialog)
            compare(dialog.title, "稍后")
            compare(host.holder.dialog(), dialog, "the second use gets the same dialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(Navigator.dialogCount, 1)
            // Closed to the end: a modal dialog still fading out takes the pointer.
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(Navigator.dialogCount, 0)
        }
    }
}
