import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Students
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 800
    height: 640

    InteractionLayer { id: layer }

    Component { id: pageComponent; StudentPickerPage { anchors.fill: parent } }

    function record(id, family, given, release, school, bullet, defence) {
        return { id: id, familyName: family, givenName: given, avatar: "", release: release, school: school,
                 characterData: { bullet: bullet, defence: defence } }
    }
    readonly property string catalogue: JSON.stringify([
        record(100, { nm: "星野", en: "Hoshino" }, { nm: "光", en: "Hikari" }, 0, 0, 0, 0),
        record(101, { nm: "青柳", en: "Aoyagi" }, { nm: "澪", en: "Mio" }, 4, 1, 1, 1),
        record(102, { nm: "朝比奈", en: "Asahina" }, { nm: "阳菜", en: "Hina" }, 0, 1, 0, 2)])
    readonly property string custom: JSON.stringify([
        { id: 200001, familyName: { nm: "自" }, givenName: { nm: "Hiyori" }, avatar: "", release: 2 }])

    SignalSpy { id: routes; target: Navigator; signalName: "routeRequested" }

    TestCase {
        name: "StudentPicker"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name) || findChild(root.Overlay.overlay, name)
            verify(found, "no item named " + name)
            return found
        }

        function tabs(page) { return item(page, "pickerTabs") }

        function init() {
            TestDriver.reset()
            routes.clear()
            Navigator.wideLayout = false
            TestDriver.seedStudents(root.catalogue, root.custom, ["晨星学园", "潮汐高等学校"])
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
            TestDriver.finishStudentSaves()
        }

        function openPicker() {
            TestDriver.pickStudent()
            verify(QmlInteraction.studentPickId !== 0)
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            compare(page.requestId, QmlInteraction.studentPickId)
            return page
        }

        // An empty answer reaches QML as undefined.
        function verifyAnsweredNothing() {
            tryVerify(() => TestDriver.answers.length === 1, 5000, "the flow has its answer")
            verify(TestDriver.answers[0] === undefined || TestDriver.answers[0] === null, "answered " + TestDriver.answers[0])
        }

        function search(page, text) {
            const field = item(page, "studentSearch")
            field.forceActiveFocus()
            field.text = text
            keyClick(Qt.Key_Return)
        }

        function test_search_filter_then_a_tap_answers_the_flow() {
            const page = openPicker()
            const grid = item(page, "builtinGrid")
            tryCompare(grid, "count", 3)
            compare(grid.cellWidth, Math.floor((grid.width - grid.leftMargin - grid.rightMargin) / 5))

            search(page, "Hi")
            tryCompare(grid, "count", 2)
            compare(item(page, "customGrid").count, 1, "the search runs on both tabs")

            mouseClick(item(page, "filterButton"))
            const dialog = item(page, "studentFilterDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "筛选选择")
            compare(dialog.width, 300)
            verify(item(dialog.contentItem, "filterSchool").visible)
            const attack = item(dialog.contentItem, "filterAttackBox")
            compare(attack.model, ["全部", "爆发", "贯通", "神秘", "振动", "无"])
            attack.activated(1)
            const release = item(dialog.contentItem, "filterReleaseBox")
            release.activated(1)
            mouseClick(item(dialog.footer, "filterConfirm"))
            tryCompare(dialog, "visible", false)
            // "Hi" keeps 100 and 102; released and explosive keeps both, 102 has armour 2.
            tryCompare(grid, "count", 2)

            // The values stay for the page: reopened, the drop-downs still show them.
            mouseClick(item(page, "filterButton"))
            tryCompare(dialog, "opened", true)
            compare(item(dialog.contentItem, "filterAttackBox").currentIndex, 1)
            const defence = item(dialog.contentItem, "filterDefenceBox")
            defence.activated(3)
            mouseClick(item(dialog.footer, "filterConfirm"))
            tryCompare(dialog, "visible", false)
            tryCompare(grid, "count", 1)

            // "重置": back to the search result.
            mouseClick(item(page, "filterButton"))
            tryCompare(dialog, "opened", true)
            mouseClick(item(dialog.footer, "filterReset"))
            tryCompare(dialog, "visible", false)
            tryCompare(grid, "count", 2)
            compare(item(dialog.contentItem, "filterAttackBox").currentIndex, 0)

            const cell = item(grid, "student_102")
            waitForRendering(cell)
            mouseClick(cell)
            tryCompare(TestDriver, "answers", [102])
            compare(QmlInteraction.studentPickId, 0)
        }

        // A long press opens the student's notebook over the picker, which still waits; a tap
        // afterwards picks as before.
        function test_a_long_press_opens_the_notebook_and_a_tap_still_picks() {
            const page = openPicker()
            routes.clear()  // the picker's own route
            const grid = item(page, "builtinGrid")
            tryCompare(grid, "count", 3)
            waitForRendering(grid)
            tryVerify(() => findChild(grid, "student_101") !== null)
            const cell = item(grid, "student_101")
            mousePress(cell)
            tryCompare(routes, "count", 1)
            mouseRelease(cell)
            compare(routes.signalArguments[0][0], Routes.studentMemory)
            compare(routes.signalArguments[0][1].studentId, 101)
            verify(!page.answered, "the release after the hold picks nothing")
            compare(TestDriver.answers.length, 0)
            verify(QmlInteraction.studentPickId !== 0)

            // The same on the custom tab.
            tabs(page).currentIndex = 1
            const custom = item(page, "customGrid")
            tryCompare(custom, "count", 1)
            waitForRendering(custom)
            tryVerify(() => findChild(custom, "student_200001") !== null)
            const customCell = item(custom, "student_200001")
            mousePress(customCell)
            tryCompare(routes, "count", 2)
            mouseRelease(customCell)
            compare(routes.signalArguments[1][1].studentId, 200001)
            verify(!page.answered)

            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(customCell)
            tryCompare(TestDriver, "answers", [200001])
        }

        function test_a_page_that_goes_away_answers_nothing() {
            const page = openPicker()
            page.destroy()
            verifyAnsweredNothing()
        }

        function test_wide_layout_has_twelve_a_row_and_no_schools_no_school_row() {
            Navigator.wideLayout = true
            TestDriver.seedStudents(root.catalogue, root.custom, [])
            const page = openPicker()
            const grid = item(page, "builtinGrid")
            compare(grid.columns, 12)
            mouseClick(item(page, "filterButton"))
            const dialog = item(page, "studentFilterDialog")
            tryCompare(dialog, "opened", true)
            verify(!item(dialog.contentItem, "filterSchool").visible)
            mouseClick(item(dialog.footer, "filterConfirm"))
            tryCompare(dialog, "visible", false)
            page.destroy()
            verifyAnsweredNothing()
        }

        function test_custom_tab_adds_a_student() {
            const page = openPicker()
            const add = item(page, "addCustomStudent")
            verify(!add.visible, "no add button on the built-in tab")
            mouseClick(item(page, "tab_自定义"))
            tryCompare(add, "visible", true)
            search(page, "Moon")
            const grid = item(page, "customGrid")
            tryCompare(grid, "count", 0)

            mouseClick(add)
            const dialog = item(page, "addCustomStudentDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "添加自定义学生")
            const id = item(dialog.contentItem, "customStudentId")
            verify(/^[1-9]\d{5}$/.test(id.text), "a proposed id: " + id.text)
            compare(id.placeholderText, "请输入6位数字ID")
            const name = item(dialog.contentItem, "customStudentName")
            compare(name.placeholderText, "请使用空格分割姓和名")
            compare(String(item(dialog.contentItem, "customStudentPreview").source), "qrc:/assets/images/icon/DISUPLOAD.jpg")
            name.text = "月 Moon"
            mouseClick(item(dialog.footer, "customStudentSave"))
            tryCompare(dialog, "visible", false)
            // Every custom student again: the search is dropped there.
            tryCompare(grid, "count", 2)

            mouseClick(grid.itemAtIndex(1))
            tryCompare(TestDriver, "answers", [Number(id.text)])
        }
    }
}
