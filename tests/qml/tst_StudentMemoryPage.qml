import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Ai
import Quillo.Platform
import Quillo.Students
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 400
    height: 700

    InteractionLayer { id: layer }

    Component { id: pageComponent; StudentMemoryPage { anchors.fill: parent } }

    readonly property int student: 104
    readonly property string catalogue: JSON.stringify([
        { id: 104, familyName: { nm: "小鸟游" }, givenName: { nm: "星野" }, avatar: "", release: 0 }])
    readonly property string chats: JSON.stringify([
        { groupName: "默认分组", chatTiles: [
            { senderId: 104, chatTileUID: "c1", chatTileName: "星野", tileTitle: "和星野的聊天", tileSubtitle: "",
              unreadNum: 0, storageInfo: {} }] }])

    TestCase {
        name: "StudentMemoryPage"
        when: windowShown

        function find(within, name) {
            return findChild(within, name) || findChild(root.Overlay.overlay, name)
        }
        // Delegates appear once the view has laid itself out.
        function item(within, name) {
            tryVerify(() => find(within, name) !== null, 3000, "no item named " + name)
            return find(within, name)
        }
        function gone(within, name) {
            tryVerify(() => find(within, name) === null, 3000, name + " is still there")
        }
        // A dialog of this page (the overlay may still hold a closed one of the page before).
        function popup(page, name) {
            const popups = TestDriver.childrenOfClass(page, "QQuickPopup", true)
            for (let i = 0; i < popups.length; ++i)
                if (popups[i].objectName === name) return popups[i]
            fail("no dialog named " + name)
        }
        function click(target) {
            tryVerify(() => target.visible && target.width > 0 && target.height > 0)
            // A click soon after the last one at this spot would count as a double click.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(target)
        }
        function openPage(width) {
            root.width = width
            const page = createTemporaryObject(pageComponent, root, { studentId: root.student })
            waitForRendering(page)
            return page
        }

        function init() {
            TestDriver.reset()
            Navigator.wideLayout = false
            root.width = 400
            TestDriver.seedStudents(root.catalogue, "[]", [])
            TestDriver.seedChatList(root.chats)
            TestDriver.seedNotebook(root.student, [
                ["老师喜欢草莓牛奶", "c1", false],
                ["<b>老师</b>的生日在四月", "", false],
                ["一起去过水族馆", "gone", true]])
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
            TestDriver.notebookEntries(root.student)
        }

        function test_rows_in_both_layouts_data() {
            return [{ tag: "narrow", width: 400 }, { tag: "wide", width: 1000 }]
        }
        function test_rows_in_both_layouts(data) {
            const page = openPage(data.width)
            compare(page.header.title, StudentCatalogue.displayName(root.student) + "的记忆")
            verify(page.header.title.indexOf("星野") >= 0, page.header.title)
            const list = item(page, "memoryList")
            tryCompare(list, "count", 3)
            verify(!item(page, "memoryEmpty").visible)

            // Pinned on top, then the newest.
            const rows = ["m3", "m2", "m1"].map(id => item(page, "memoryRow_" + id))
            verify(rows[0].y < rows[1].y && rows[1].y < rows[2].y, rows.map(r => r.y).join(","))

            // The text the model wrote is shown as characters.
            const text = item(page, "memoryText_m2")
            compare(text.textFormat, Text.PlainText)
            compare(text.text, "<b>老师</b>的生日在四月")
            compare(item(page, "memorySource_m1").text, "来自「和星野的聊天」")
            compare(item(page, "memorySource_m2").text, "老师手写")
            compare(item(page, "memorySource_m3").text, "来自已删除的聊天")
            verify(/^\d{4}-\d\d-\d\d \d\d:\d\d$/.test(item(page, "memoryTime_m1").text), item(page, "memoryTime_m1").text)
            verify(item(page, "memoryPinMark_m3").visible)
            verify(!item(page, "memoryPinMark_m1").visible)
            compare(item(page, "memoryPin_m3").text, "取消置顶")
            compare(item(page, "memoryPin_m1").text, "置顶")

            // Every row's buttons fit inside it and the source line keeps some room.
            for (const id of ["m1", "m2", "m3"]) {
                const row = item(page, "memoryRow_" + id)
                const last = item(page, "memoryDelete_" + id).mapToItem(row, 0, 0)
                verify(last.x + item(page, "memoryDelete_" + id).width <= row.width, id + " delete button sticks out")
                verify(item(page, "memorySource_" + id).width >= 80, id + " source squeezed")
            }
            // The floating button stays clear of the list's last row once scrolled to the end.
            verify(list.bottomMargin >= item(page, "memoryAddButton").height)
        }

        function test_add_and_edit_through_one_dialog() {
            const page = openPage(400)
            const list = item(page, "memoryList")
            tryCompare(list, "count", 3)

            click(item(page, "memoryAddButton"))
            const dialog = popup(page, "memoryEditDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "添加记忆")
            const field = item(page, "memoryEditField")
            compare(field.text, "")
            // Refused: the dialog stays with what was typed, and says why.
            field.text = "   "
            click(item(page, "memoryEditOk"))
            compare(QmlInteraction.toastText, "记忆内容为空")
            verify(dialog.visible)
            field.text = "老师周末要去海边"
            compare(item(page, "memoryEditLength").text, "8/300")
            click(item(page, "memoryEditOk"))
            tryCompare(dialog, "visible", false)
            tryCompare(list, "count", 4)
            compare(item(page, "memorySource_m4").text, "老师手写")
            compare(TestDriver.notebookEntries(root.student)[3], "m4|老师周末要去海边|false")

            // The same dialog, filled with the entry; "取消" keeps it as it was.
            click(item(page, "memoryEdit_m1"))
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "编辑记忆")
            compare(field.text, "老师喜欢草莓牛奶")
            field.text = "不算数"
            click(item(page, "memoryEditCancel"))
            tryCompare(dialog, "visible", false)
            compare(item(page, "memoryText_m1").text, "老师喜欢草莓牛奶")

            click(item(page, "memoryEdit_m1"))
            tryCompare(dialog, "opened", true)
            compare(field.text, "老师喜欢草莓牛奶")
            field.text = "老师喜欢香蕉牛奶"
            click(item(page, "memoryEditOk"))
            tryCompare(dialog, "visible", false)
            tryCompare(item(page, "memoryText_m1"), "text", "老师喜欢香蕉牛奶")
            compare(item(page, "memorySource_m1").text, "来自「和星野的聊天」")
            compare(TestDriver.notebookEntries(root.student)[0], "m1|老师喜欢香蕉牛奶|false")
        }

        function test_pin_and_delete() {
            const page = openPage(400)
            const list = item(page, "memoryList")
            tryCompare(list, "count", 3)

            click(item(page, "memoryPin_m1"))
            tryCompare(item(page, "memoryPin_m1"), "text", "取消置顶")
            verify(item(page, "memoryPinMark_m1").visible)
            tryVerify(() => item(page, "memoryRow_m1").y < item(page, "memoryRow_m2").y)
            compare(TestDriver.notebookEntries(root.student)[0], "m1|老师喜欢草莓牛奶|true")
            click(item(page, "memoryPin_m3"))
            tryCompare(item(page, "memoryPin_m3"), "text", "置顶")
            compare(TestDriver.notebookEntries(root.student)[2], "m3|一起去过水族馆|false")

            // "no" keeps the entry; "yes" deletes it.
            click(item(page, "memoryDelete_m2"))
            tryCompare(QmlInteraction, "confirmVisible", true)
            compare(QmlInteraction.confirmTitle, "删除记忆")
            compare(QmlInteraction.confirmText, "确定删除这条记忆吗？")
            QmlInteraction.answerConfirm(QmlInteraction.confirmId, false)
            tryCompare(QmlInteraction, "confirmVisible", false)
            compare(list.count, 3)
            click(item(page, "memoryDelete_m2"))
            tryCompare(QmlInteraction, "confirmVisible", true)
            QmlInteraction.answerConfirm(QmlInteraction.confirmId, true)
            tryCompare(list, "count", 2)
            gone(page, "memoryRow_m2")
            compare(TestDriver.notebookEntries(root.student).map(e => e.split("|")[0]), ["m1", "m3"])
        }

        function test_search_the_empty_texts_and_entries_written_meanwhile() {
            TestDriver.seedNotebook(root.student, [])
            const page = openPage(400)
            const list = item(page, "memoryList")
            const empty = item(page, "memoryEmpty")
            verify(empty.visible)
            compare(empty.text, "还没有记忆\n和她聊天时记下的事会出现在这里，\n也可以点右下角「+」写一条")

            // A chat's model writes while the screen is open.
            TestDriver.rememberFromChat(root.student, "老师喜欢 Strawberry 牛奶", "c1")
            TestDriver.rememberFromChat(root.student, "老师怕打雷", "c1")
            tryCompare(list, "count", 2)
            verify(!empty.visible)
            compare(item(page, "memorySource_m1").text, "来自「和星野的聊天」")

            const field = item(page, "memorySearchField")
            click(field)
            keyClick(Qt.Key_S, Qt.ShiftModifier)
            keyClick(Qt.Key_T)
            tryCompare(list, "count", 1)
            verify(find(page, "memoryRow_m1") !== null)
            field.text = "下雨"
            tryCompare(list, "count", 0)
            verify(empty.visible)
            compare(empty.text, "没有找到包含「下雨」的记忆")
            field.text = ""
            tryCompare(list, "count", 2)
            verify(!empty.visible)
        }
    }
}
