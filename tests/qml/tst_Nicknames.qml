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

    Component { id: pageComponent; NicknamePage { anchors.fill: parent } }

    readonly property string catalogue: JSON.stringify([
        { id: 10010, familyName: { nm: "星野" }, givenName: { nm: "光" }, avatar: "", release: 0,
          skinList: [{ skin: "", avatar: "" }, { skin: "泳装", avatar: "" }] }])
    readonly property string custom: JSON.stringify([
        { id: 200001, familyName: { nm: "" }, givenName: { nm: "月" }, avatar: "", release: 2 }])

    TestCase {
        name: "Nicknames"
        when: windowShown

        function find(within, name) {
            return findChild(within, name) || findChild(root.Overlay.overlay, name)
        }
        // Delegates appear once the view has laid itself out.
        function item(within, name) {
            tryVerify(() => find(within, name) !== null, 3000, "no item named " + name)
            return find(within, name)
        }

        function init() {
            TestDriver.reset()
            Navigator.wideLayout = true
            TestDriver.seedStudents(root.catalogue, root.custom, [])
            TestDriver.setNicknames("{}")
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
            TestDriver.setNicknames("{}")
            TestDriver.savedNicknames()
        }

        function test_panels_open_one_at_a_time_and_rows_go_on_long_press_or_right_click() {
            TestDriver.setNicknames('{"200001":{"0":"月月"},"10010":{"1":"泳装光","0":"小光"}}')
            const page = createTemporaryObject(pageComponent, root)
            const list = item(page, "nicknameList")
            tryCompare(list, "count", 2)
            mouseClick(item(page, "nicknameHeader_10010"))
            tryCompare(list, "count", 4)
            mouseClick(item(page, "nicknameHeader_200001"))
            tryCompare(list, "count", 3)
            mouseClick(item(page, "nicknameHeader_200001"))
            tryCompare(list, "count", 2)

            mouseClick(item(page, "nicknameHeader_10010"))
            tryCompare(list, "count", 4)
            mouseClick(item(page, "nickname_10010_0"), 10, 10, Qt.RightButton)
            tryCompare(list, "count", 3)
            compare(TestDriver.nicknames(), '{"200001":{"0":"月月"},"10010":{"0":"小光"}}')
            const last = item(page, "nickname_10010_0")
            mousePress(last)
            tryCompare(list, "count", 1, 3000)
            mouseRelease(list)
            compare(TestDriver.savedNicknames(), '{"200001":{"0":"月月"}}')
        }

        function test_add_asks_student_skin_and_text() {
            const page = createTemporaryObject(pageComponent, root)
            const list = item(page, "nicknameList")
            mouseClick(item(page, "addNickname"))
            tryVerify(() => QmlInteraction.studentPickId !== 0)
            QmlInteraction.answerStudentPick(QmlInteraction.studentPickId, 10010)

            const skins = item(page, "nicknameSkinDialog")
            tryCompare(skins, "opened", true)
            compare(skins.title, "点击框外选择原皮")
            compare(item(page, "nicknameSkin_0").text, "普通")
            mouseClick(item(page, "nicknameSkin_1"))

            const input = item(page, "nicknameInputDialog")
            tryCompare(input, "opened", true)
            compare(input.title, "请输入备注")
            compare(input.footer === null || !input.footer.visible, true)
            const field = item(page, "nicknameField")
            field.text = "泳装光"
            Navigator.back()
            tryCompare(input, "visible", false)
            tryCompare(list, "count", 1)
            compare(TestDriver.savedNicknames(), '{"10010":{"1":"泳装光"}}')
            compare(field.text, "")

            // A student with one skin goes straight to the text; an empty field adds nothing.
            mouseClick(item(page, "addNickname"))
            tryVerify(() => QmlInteraction.studentPickId !== 0)
            QmlInteraction.answerStudentPick(QmlInteraction.studentPickId, 200001)
            tryCompare(input, "opened", true)
            verify(!skins.visible)
            Navigator.back()
            tryCompare(input, "visible", false)
            compare(TestDriver.nicknames(), '{"10010":{"1":"泳装光"}}')
        }
    }
}
