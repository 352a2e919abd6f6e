import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtTest
import Quillo.Platform
import Quillo.Test

Item {
    id: root
    width: 800
    height: 600

    InteractionLayer {
        id: layer
    }

    TestCase {
        id: testCase
        name: "InteractionLayer"
        when: windowShown

        function item(name) {
            const found = findChild(layer, name) || findChild(root.Overlay.overlay, name)
            verify(found, "no item named " + name)
            return found
        }

        function lastAnswer() {
            return TestDriver.answers[TestDriver.answers.length - 1]
        }

        function init() {
            TestDriver.reset()
            Navigator.pageDepth = 1
        }

        function cleanup() {
            // Nothing a test opened may leak into the next one.
            tryCompare(Navigator, "dialogCount", 0)
            compare(QmlInteraction.busy, false)
            compare(QmlInteraction.progressVisible, false)
        }

        function test_toast_shows_the_text_below_the_centre() {
            TestDriver.toast("已复制")
            const box = item("toastBox")
            const label = item("toastText")
            compare(label.text, "已复制")
            tryVerify(() => box.opacity === 1)
            verify(label.visible)

            const centre = box.mapToItem(null, box.width / 2, box.height / 2)
            fuzzyCompare(centre.x, root.width / 2, 1)
            fuzzyCompare(centre.y, root.height / 2 + 0.8 * (root.height / 2), 1)
            compare(label.font.pointSize, 17)
            verify(Qt.colorEqual(label.color, "white"))
            verify(Qt.colorEqual(box.color, Qt.rgba(0, 0, 0, 0.54)))
            compare(box.radius, 8)

            // A newer notice takes the place of the one on screen.
            TestDriver.toast("导出目录不能位于数据目录内")
            compare(label.text, "导出目录不能位于数据目录内")
            const again = box.mapToItem(null, box.width / 2, box.height / 2)
            fuzzyCompare(again.x, root.width / 2, 1)
            fuzzyCompare(again.y, root.height * 0.9, 1)

            tryVerify(() => box.opacity === 0, 5000)
            verify(!box.parent.visible)
        }

        // A notice that opens a screen says so and opens it on a tap, once; a plain one takes no tap.
        function test_a_toast_that_opens_a_screen_does_so_when_tapped() {
            const opened = []
            const record = (route, args) => opened.push([route, args.studentId])
            Navigator.routeRequested.connect(record)
            TestDriver.toast("已复制")
            const box = item("toastBox")
            const tap = item("toastTap")
            tryVerify(() => box.opacity === 1)
            verify(!tap.enabled)
            verify(!item("toastHint").visible)

            TestDriver.toastOpening("小春记住了：老师喜欢草莓", "studentMemory", { studentId: 10000 })
            tryVerify(() => tap.enabled)
            verify(item("toastHint").visible)
            mouseClick(box)
            compare(opened, [["studentMemory", 10000]])
            tryVerify(() => box.opacity === 0)
            verify(!tap.enabled)
            mouseClick(box)
            compare(opened.length, 1)
            Navigator.routeRequested.disconnect(record)
        }

        function test_toast_stays_above_an_open_dialog() {
            TestDriver.confirm("删除", "确定？")
            const dialog = item("confirmDialog")
            tryCompare(dialog, "opened", true)
            TestDriver.toast("已复制")
            const box = item("toastBox")
            tryVerify(() => box.opacity === 1)
            // In the window's overlay and stacked above the dialog and its dimmer.
            compare(box.parent.parent, root.Overlay.overlay)
            verify(box.parent.z > dialog.z)
            verify(Navigator.back())
            tryVerify(() => TestDriver.answers.length === 1)
            compare(lastAnswer(), false)
            tryCompare(dialog, "visible", false)
            tryVerify(() => box.opacity === 0, 5000)
        }

        function test_confirm_buttons_answer() {
            const cases = [
                { button: "confirmYes", label: "确认", answer: true },
                { button: "confirmNo", label: "取消", answer: false },
            ]
            const dialog = item("confirmDialog")
            for (let i = 0; i < cases.length; ++i) {
                TestDriver.confirm("删除分组", "确定删除该分组吗？")
                tryCompare(dialog, "opened", true)
                compare(dialog.title, "删除分组")
                compare(item("confirmText").text, "确定删除该分组吗？")
                compare(item("confirmYes").text, "确认")
                compare(item("confirmNo").text, "取消")
                mouseClick(item(cases[i].button))
                tryVerify(() => TestDriver.answers.length === i + 1)
                compare(lastAnswer(), cases[i].answer, cases[i].label)
                tryCompare(dialog, "visible", false)
            }
        }

        function test_confirm_dismissed_counts_as_no() {
            const dialog = item("confirmDialog")
            const ways = [
                function back() { verify(Navigator.back()) },
                function escape() { keyClick(Qt.Key_Escape) },
                function outside() { mouseClick(root, 5, 5) },
            ]
            for (let i = 0; i < ways.length; ++i) {
                TestDriver.confirm("恢复备份", "是否继续？")
                tryCompare(dialog, "opened", true)
                compare(Navigator.dialogCount, 1)
                ways[i]()
                tryVerify(() => TestDriver.answers.length === i + 1)
                compare(lastAnswer(), false, ways[i].name)
                tryCompare(dialog, "visible", false)
            }
            // Back at the root route does nothing.
            compare(Navigator.back(), false)
        }

        function test_two_confirms_follow_each_other() {
            const dialog = item("confirmDialog")
            TestDriver.confirm("一", "first")
            TestDriver.confirm("二", "second")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "一")
            mouseClick(item("confirmYes"))
            tryCompare(dialog, "title", "二")
            tryCompare(dialog, "opened", true)
            mouseClick(item("confirmNo"))
            tryVerify(() => TestDriver.answers.length === 2)
            compare(TestDriver.answers[0], true)
            compare(TestDriver.answers[1], false)
            tryCompare(dialog, "visible", false)
        }

        function test_progress_dialog_shows_percentage_and_ignores_back() {
            const dialog = item("progressDialog")
            let pops = 0
            const countPop = function() { ++pops }
            Navigator.popPageRequested.connect(countPop)
            Navigator.pageDepth = 2

            TestDriver.showProgress("备份")
            TestDriver.updateProgress("正在上传数据...", 0.424)
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "备份")
            compare(item("progressStatus").text, "正在上传数据...")
            compare(item("progressPercent").text, "42%")
            fuzzyCompare(item("progressBar").value, 0.424, 0.0001)
            compare(item("progressBar").from, 0)
            compare(item("progressBar").to, 1)

            compare(Navigator.back(), false)
            keyClick(Qt.Key_Escape)
            mouseClick(root, 5, 5)
            verify(dialog.visible)
            compare(pops, 0)

            TestDriver.updateProgress("正在上传数据...", 1)
            compare(item("progressPercent").text, "100%")
            TestDriver.hideProgress()
            tryCompare(dialog, "visible", false)
            // Once it is gone, back works again.
            verify(Navigator.back())
            compare(pops, 1)
            Navigator.popPageRequested.disconnect(countPop)
        }

        function test_busy_overlay_blocks_back_while_shown() {
            const overlay = item("busyOverlay")
            TestDriver.showBusy()
            tryCompare(overlay, "opened", true)
            verify(overlay.modal)
            verify(item("busyIndicator").running)
            compare(Navigator.back(), false)
            keyClick(Qt.Key_Escape)
            verify(overlay.visible)
            TestDriver.hideBusy()
            tryCompare(overlay, "visible", false)
        }

        function test_image_picker_opens_for_several_and_back_cancels() {
            // Flows keep the busy overlay up while the user picks; back still reaches the picker.
            TestDriver.showBusy()
            tryCompare(item("busyOverlay"), "opened", true)
            TestDriver.pickImages("选择差分", 20)
            // The pickers are made when first asked for.
            tryVerify(() => findChild(layer, "filePicker") !== null)
            const picker = item("filePicker")
            tryCompare(picker, "visible", true)
            compare(picker.title, "选择差分")
            compare(picker.fileMode, FileDialog.OpenFiles)
            verify(picker.nameFilters[0].indexOf("*.png") >= 0)
            compare(Navigator.dialogCount, 2)
            verify(Navigator.back())
            tryVerify(() => TestDriver.answers.length === 1)
            compare(lastAnswer().length, 0)
            tryCompare(picker, "visible", false)
            compare(Navigator.back(), false)
            TestDriver.hideBusy()
            tryCompare(item("busyOverlay"), "visible", false)
        }

        function test_folder_picker_answers_the_chosen_folder() {
            TestDriver.pickFolder("选择导出目录")
            tryVerify(() => findChild(layer, "folderPicker") !== null)
            const picker = item("folderPicker")
            tryCompare(picker, "visible", true)
            compare(picker.title, "选择导出目录")
            picker.selectedFolder = picker.currentFolder
            const chosen = picker.currentFolder.toString()
            picker.accept()
            tryVerify(() => TestDriver.answers.length === 1)
            verify(chosen.length > 0)
            compare("file://" + lastAnswer(), chosen)
            tryCompare(picker, "visible", false)
        }
    }
}
