import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Chat
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 480
    height: 640

    InteractionLayer { id: layer }

    Component { id: pageComponent; ChatListPage { anchors.fill: parent } }
    Component { id: addGroupComponent; AddGroupDialog {} }

    readonly property string twoGroups: JSON.stringify([
        { groupName: "一", chatTiles: [
            { senderId: 120, chatTileUID: "A", chatTileName: "甲", tileTitle: "甲的故事", tileSubtitle: "老师好", unreadNum: 0, storageInfo: {} },
            { senderId: 130, chatTileUID: "B", chatTileName: "乙", tileTitle: "乙的故事", tileSubtitle: "在吗", unreadNum: 150, storageInfo: {} }] },
        { groupName: "二", chatTiles: [
            { senderId: 140, chatTileUID: "C", chatTileName: "丙", tileTitle: "丙的故事", tileSubtitle: "", unreadNum: 9, storageInfo: {} }] }])

    TestCase {
        name: "ChatListPage"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name) || findChild(root.Overlay.overlay, name)
            verify(found, "no item named " + name)
            return found
        }

        function named(list, prefix) {
            const found = []
            for (let i = 0; i < list.length; ++i)
                if (list[i].objectName.startsWith(prefix)) found.push(list[i])
            return found
        }

        function waitItem(within, name) {
            tryVerify(() => findChild(within, name) !== null, 5000, "no item named " + name)
            return findChild(within, name)
        }

        // A user meets the page drawn: what its creation posted has run before the first click.
        function newPage() {
            const page = createTemporaryObject(pageComponent, root)
            waitForRendering(page)
            return page
        }

        function init() {
            TestDriver.reset()
            TestDriver.setBirthdays([])
            TestDriver.seedChatList(root.twoGroups)
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_groups_expand_one_at_a_time_with_badges() {
            const page = newPage()
            const list = item(page, "chatList")
            tryCompare(list, "count", 2)
            compare(findChild(page, "chat_A"), null, "groups start collapsed")
            mouseClick(item(page, "group_一"))
            tryCompare(list, "count", 4)
            const badge = findChild(waitItem(page, "chat_B"), "unreadBadge")
            verify(badge.visible)
            compare(badge.text, "...")
            verify(!findChild(item(page, "chat_A"), "unreadBadge").visible, "no badge without unread messages")
            mouseClick(item(page, "group_二"))
            tryCompare(list, "count", 3)
            compare(findChild(waitItem(page, "chat_C"), "unreadBadge").text, "9")
            mouseClick(item(page, "group_二"))
            tryCompare(list, "count", 2)
        }

        // The group's menu button opens its dialog and nothing else: the group stays folded.
        function test_the_group_menu_button_only_opens_the_menu() {
            const page = newPage()
            const list = item(page, "chatList")
            tryCompare(list, "count", 2)
            mouseClick(item(page, "groupMenu_一"))
            tryVerify(() => Navigator.dialogCount === 1)
            wait(100)
            compare(list.count, 2, "the group did not unfold")
            compare(findChild(page, "chat_A"), null)
        }

        function test_birthday_panel_only_with_birthdays_and_folds() {
            const page = newPage()
            const list = item(page, "chatList")
            tryVerify(() => list.headerItem !== null)
            verify(!list.headerItem.visible)
            TestDriver.setBirthdays([[120, 3], [130, 0]])
            tryVerify(() => list.headerItem.visible)
            const rows = named(list.headerItem.children, "birthday_")
            compare(rows.length, 2)
            compare(rows[0].daysText, "距离她的生日还有3天")
            compare(rows[1].daysText, "今天是她的生日哦！")
            waitForRendering(list)
            mouseClick(item(list.headerItem, "birthdayHeader"))
            tryCompare(list.headerItem, "expanded", false)
            tryVerify(() => named(list.headerItem.children, "birthday_").length === 0)
        }

        function test_entry_dialog_edits_and_keeps_the_typed_title() {
            const page = newPage()
            mouseClick(item(page, "group_一"))
            const row = waitItem(page, "chat_B")
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            const dialog = item(page, "entryDialog")
            tryCompare(dialog, "opened", true)
            compare(item(dialog.contentItem, "entryUnread").text, "150")
            compare(item(dialog.contentItem, "entryTitle").text, "乙的故事")
            item(dialog.contentItem, "entryUnread").text = "x"
            item(dialog.contentItem, "entryTitle").text = " 新 "
            mouseClick(item(dialog.footer, "entryConfirm"))
            tryCompare(dialog, "visible", false)
            const edited = item(page, "chat_B")
            tryVerify(() => !findChild(edited, "unreadBadge").visible, 5000, "unread that does not read is 0")
            compare(edited.title, " 新 ")
        }

        function test_add_group_has_one_action_and_ignores_an_empty_name() {
            const page = newPage()
            const list = item(page, "chatList")
            const dialog = createTemporaryObject(addGroupComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const buttons = named(dialog.footer.contentChildren, "")
            compare(buttons.length, 1)
            compare(buttons[0].text, "添加")
            mouseClick(buttons[0])
            tryCompare(dialog, "visible", false)
            compare(list.count, 2, "an empty name adds nothing")
            dialog.open()
            tryCompare(dialog, "opened", true)
            item(dialog.contentItem, "groupNameField").text = "三"
            mouseClick(item(dialog.footer, "addGroupConfirm"))
            tryCompare(list, "count", 3)
            waitItem(page, "group_三")
        }
    }
}
