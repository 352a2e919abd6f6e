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
    height: 900

    InteractionLayer { id: layer }

    Component { id: pageComponent; DataManagementPage { anchors.fill: parent } }

    readonly property string twoGroups: JSON.stringify([
        { groupName: "一", chatTiles: [
            { senderId: 120, chatTileUID: "A", chatTileName: "甲", tileTitle: "甲的故事", tileSubtitle: "", unreadNum: 0, storageInfo: {} },
            { senderId: 130, chatTileUID: "B", chatTileName: "乙", tileTitle: "乙的故事", tileSubtitle: "", unreadNum: 0, storageInfo: {} }] },
        { groupName: "空", chatTiles: [] },
        { groupName: "二", chatTiles: [
            { senderId: 140, chatTileUID: "C", chatTileName: "丙", tileTitle: "丙的故事", tileSubtitle: "", unreadNum: 0, storageInfo: {} }] }])

    TestCase {
        name: "DataManagement"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name) || findChild(root.Overlay.overlay, name) || findChild(layer, name)
            verify(found, "no item named " + name)
            return found
        }

        // The one on screen: the interaction layer may still hold a closed dialog's parts.
        function shown(name) {
            tryVerify(() => { const f = findChild(root.Overlay.overlay, name) || findChild(layer, name); return f !== null && f.visible }, 5000, name + " not shown")
            return findChild(root.Overlay.overlay, name) || findChild(layer, name)
        }

        function waitGone(within, name) {
            tryVerify(() => { const f = findChild(within, name); return f === null || !f.visible }, 5000, name + " stays")
        }

        // A page over the seeded list with the chat section open.
        function openPage() {
            const page = createTemporaryObject(pageComponent, root)
            mouseClick(item(page, "chatSectionHeader"))
            tryVerify(() => item(page, "chatSectionBody").visible)
            return page
        }

        function init() {
            TestDriver.reset()
            TestDriver.addStudent(120, "日奈")
            TestDriver.addStudent(130, "阿露")
            TestDriver.seedChatList(root.twoGroups)
            // 25 and 9 bytes: the size is their sum.
            TestDriver.writeDataFile("AIChat/A.json", "[{\"a\":1},{\"a\":2},{\"a\":3}]")
            TestDriver.writeDataFile("Messages/B.json", "[{\"b\":1}]")
            TestDriver.writeDataFile("PictureCache/Messages/A/p.png", "p")
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
            // A closing dialog and its dimmer take clicks until they have faded out; the toast
            // takes none.
            tryVerify(() => {
                const layers = root.Overlay.overlay.children
                for (let i = 0; i < layers.length; ++i)
                    if (layers[i].visible && layers[i].enabled) return false
                return true
            }, 5000, "a popup stays")
        }

        function test_statistics_and_list() {
            const page = createTemporaryObject(pageComponent, root)
            // The files are counted off the UI thread; the figures follow.
            tryCompare(item(page, "chatCountValue"), "text", "3")
            tryCompare(item(page, "messageCountValue"), "text", "4")
            tryCompare(item(page, "dataSizeValue"), "text", "34 B")
            compare(item(page, "chatSectionSubtitle").text, "共 3 个聊天")
            verify(!item(page, "chatSectionBody").visible, "the section starts folded")

            mouseClick(item(page, "chatSectionHeader"))
            tryVerify(() => item(page, "chatSectionBody").visible)
            verify(!item(page, "noChats").visible)
            verify(item(page, "dataGroup_一").visible)
            verify(item(page, "dataGroup_二").visible)
            compare(findChild(page, "dataGroup_空"), null, "a group without chats has no heading")
            compare(item(page, "dataChatCount_A").text, "消息数: 3")
            compare(item(page, "dataChatCount_B").text, "消息数: 1")
            compare(item(page, "dataChatCount_C").text, "消息数: 0")
            // The three figures share the card; a row's delete button sits at its right end.
            tryVerify(() => Math.abs(item(page, "chatCount").width - item(page, "dataSize").width) < 1
                      && item(page, "chatCount").width > page.width / 4, 5000, "figures of unequal width")
            const del = item(page, "dataChatDelete_B")
            tryVerify(() => del.mapToItem(page, del.width, 0).x > page.width - 4 * AppTheme.spacing.large,
                      5000, "the delete button is not at the right end")
            compare(item(page, "dangerHeading").color, AppTheme.error)
            compare(item(page, "importRow").subtitle, "完全替换现有数据")
            compare(item(page, "clearMessagesRow").subtitle, "删除所有聊天记录和图片缓存")
        }

        function test_delete_one_chat_asks_then_removes_its_row() {
            const page = openPage()
            mouseClick(item(page, "dataChatDelete_A"))
            tryCompare(shown("confirmText"), "text", "确定删除该聊天及其所有消息记录吗？")
            compare(shown("confirmDialog").title, "删除聊天")
            mouseClick(shown("confirmNo"))
            waitGone(layer, "confirmDialog")
            verify(findChild(page, "dataChat_A") !== null, "a cancelled delete keeps the chat")
            mouseClick(item(page, "dataChatDelete_A"))
            tryCompare(shown("confirmText"), "text", "确定删除该聊天及其所有消息记录吗？")
            mouseClick(shown("confirmYes"))
            tryVerify(() => findChild(page, "dataChat_A") === null, 5000, "the row goes")
            tryCompare(shown("toastText"), "text", "已删除")
            // The figures are counted again off the UI thread.
            tryCompare(item(page, "chatCountValue"), "text", "2")
            tryCompare(item(page, "messageCountValue"), "text", "1")
            tryCompare(item(page, "dataSizeValue"), "text", "9 B")
            compare(item(page, "chatSectionSubtitle").text, "共 2 个聊天")
            verify(!TestDriver.dataFileExists("AIChat/A.json"))
            verify(!TestDriver.dataFileExists("PictureCache/Messages/A"))
        }

        function test_clear_all_asks_twice_then_shows_no_chats() {
            const page = openPage()
            mouseClick(item(page, "clearMessagesRow"))
            tryCompare(shown("confirmText"), "text", "确定清空所有聊天记录？此操作不可恢复！")
            mouseClick(shown("confirmYes"))
            tryCompare(shown("confirmText"), "text", "真的要清空所有消息吗？所有聊天和图片都会被删除！")
            mouseClick(shown("confirmYes"))
            tryCompare(shown("toastText"), "text", "已清空所有消息")
            tryVerify(() => item(page, "noChats").visible)
            tryCompare(item(page, "chatCountValue"), "text", "0")
            tryCompare(item(page, "dataSizeValue"), "text", "0 B")
            compare(findChild(page, "dataGroup_一"), null)
        }

        function test_empty_list_says_so() {
            TestDriver.seedChatList("[]")
            const page = openPage()
            verify(item(page, "noChats").visible)
            compare(item(page, "noChats").text, "暂无聊天记录")
            tryCompare(item(page, "chatSectionSubtitle"), "text", "共 0 个聊天")
        }
    }
}
