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

    Component { id: listComponent; CustomStudentListPage { anchors.fill: parent } }
    Component { id: expressionComponent; CustomExpressionPage { anchors.fill: parent } }

    readonly property string custom: JSON.stringify([
        { id: 200001, familyName: { nm: "早濑" }, givenName: { nm: "优香" }, avatar: "", release: 2 },
        { id: 200002, familyName: { nm: "" }, givenName: { nm: "月" }, avatar: "", release: 2 }])

    SignalSpy { id: routes; target: Navigator; signalName: "routeRequested" }

    TestCase {
        name: "CustomStudents"
        when: windowShown

        function find(within, name) {
            return findChild(within, name) || findChild(root.Overlay.overlay, name)
        }
        // A dialog of this page (the overlay may still hold a closed one of the page before).
        function popup(page, name) {
            const popups = TestDriver.childrenOfClass(page, "QQuickPopup", true)
            for (let i = 0; i < popups.length; ++i)
                if (popups[i].objectName === name) return popups[i]
            fail("no dialog named " + name)
        }
        // Delegates appear once the view has laid itself out.
        function item(within, name) {
            tryVerify(() => find(within, name) !== null, 3000, "no item named " + name)
            return find(within, name)
        }

        function init() {
            TestDriver.reset()
            routes.clear()
            Navigator.wideLayout = true
            TestDriver.seedStudents("[]", root.custom, [])
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
            TestDriver.finishStudentSaves()
        }

        function openRowChoices(page, id) {
            const row = item(page, "customStudent_" + id)
            tryVerify(() => row.width > 0 && row.height > 0)
            // A click soon after the last one at this spot would count as a double click.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(row)
            const choices = popup(page, "customStudentChoices")
            tryCompare(choices, "opened", true)
            return choices
        }

        function test_rows_and_a_choice_dialog_closed_without_a_choice() {
            const page = createTemporaryObject(listComponent, root)
            const list = item(page, "customStudentList")
            tryCompare(list, "count", 2)
            const choices = openRowChoices(page, 200002)
            Navigator.back()
            tryCompare(choices, "visible", false)
            compare(QmlInteraction.toastText, "取消操作")
        }

        function test_add_then_edit_through_the_student_dialog() {
            const page = createTemporaryObject(listComponent, root)
            const list = item(page, "customStudentList")
            mouseClick(item(page, "addCustomStudentRow"))
            const dialog = popup(page, "customStudentDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "学生信息")
            const id = item(page, "studentInfoId")
            verify(/^\d{6}$/.test(id.text), id.text)
            compare(item(page, "studentInfoAvatarState").text, "未选择头像")
            const avatarArea = item(page, "studentInfoAvatar")
            compare(avatarArea.width, 100)
            compare(avatarArea.height, 100)
            id.text = "300003"
            item(page, "studentInfoName").text = "小鸟游 星野"
            mouseClick(item(page, "studentInfoSave"))
            tryCompare(dialog, "visible", false)
            tryCompare(list, "count", 3)
            compare(TestDriver.customStudentIds(), [200001, 200002, 300003])

            // Editing: the fields hold the student; a taken id is refused and nothing changes.
            openRowChoices(page, 200001)
            mouseClick(item(page, "choice_编辑学生信息"))
            tryCompare(dialog, "opened", true)
            compare(id.text, "200001")
            compare(item(page, "studentInfoName").text, "早濑 优香")
            id.text = "200002"
            mouseClick(item(page, "studentInfoSave"))
            tryCompare(dialog, "visible", false)
            compare(QmlInteraction.toastText, "该ID已被其它自定义学生占用")
            compare(TestDriver.customStudentIds(), [200001, 200002, 300003])

            openRowChoices(page, 200001)
            mouseClick(item(page, "choice_编辑学生信息"))
            tryCompare(dialog, "opened", true)
            item(page, "studentInfoName").text = "早濑 优花"
            mouseClick(item(page, "studentInfoSave"))
            tryCompare(dialog, "visible", false)
            compare(TestDriver.customStudentIds(), [200002, 300003, 200001])
        }

        function test_delete_asks_and_expressions_open_their_route() {
            const page = createTemporaryObject(listComponent, root)
            const list = item(page, "customStudentList")
            openRowChoices(page, 200001)
            mouseClick(item(page, "choice_删除学生"))
            tryCompare(QmlInteraction, "confirmVisible", true)
            compare(QmlInteraction.confirmTitle, "删除学生")
            compare(QmlInteraction.confirmText, "老师，您选择了删除学生，是否继续？\n(请确保该学生未存在于其他消息记录)！")
            QmlInteraction.answerConfirm(QmlInteraction.confirmId, true)
            tryCompare(list, "count", 1)
            compare(TestDriver.customStudentIds(), [200002])

            openRowChoices(page, 200002)
            mouseClick(item(page, "choice_管理自定义差分"))
            tryCompare(routes, "count", 1)
            compare(routes.signalArguments[0][0], Routes.customExpressions)
            compare(routes.signalArguments[0][1].studentId, 200002)

            // The row's last choice is her memory notebook, and choosing it is no cancel.
            const choices = openRowChoices(page, 200002)
            mouseClick(item(page, "choice_学生记忆"))
            tryCompare(routes, "count", 2)
            compare(routes.signalArguments[1][0], Routes.studentMemory)
            compare(routes.signalArguments[1][1].studentId, 200002)
            tryCompare(choices, "visible", false)
            verify(QmlInteraction.toastText !== "取消操作", QmlInteraction.toastText)
        }

        function test_expression_page_lists_and_deletes_pictures() {
            let page = createTemporaryObject(expressionComponent, root, { studentId: 200002 })
            compare(page.header.title, "管理自定义差分 · 月")
            verify(item(page, "expressionsEmpty").visible)
            compare(item(page, "expressionsEmpty").text, "还没有自定义差分\n点右下角「+」从相册添加")
            page.destroy()

            TestDriver.writeDataFile("DIYemotion/200002/smile.png", "x")
            page = createTemporaryObject(expressionComponent, root, { studentId: 200002 })
            const grid = item(page, "expressionGrid")
            tryCompare(grid, "count", 1)
            compare(grid.cellWidth, Math.floor(grid.width / 4))
            compare(grid.cellHeight, grid.cellWidth)
            verify(!item(page, "expressionsEmpty").visible)
            mouseClick(item(page, "expression_smile.png"))
            tryCompare(QmlInteraction, "confirmVisible", true)
            compare(QmlInteraction.confirmTitle, "删除差分")
            QmlInteraction.answerConfirm(QmlInteraction.confirmId, true)
            tryCompare(grid, "count", 0)
            compare(QmlInteraction.toastText, "删除差分成功")
            verify(!TestDriver.dataFileExists("DIYemotion/200002/smile.png"))
        }
    }
}
