import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Students
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 600
    height: 720

    InteractionLayer { id: layer }

    Component { id: pageComponent; StudentSettingsPage { anchors.fill: parent } }

    SignalSpy { id: routes; target: Navigator; signalName: "routeRequested" }

    TestCase {
        name: "StudentSettings"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name) || findChild(root.Overlay.overlay, name)
            verify(found, "no item named " + name)
            return found
        }

        function openPage() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            waitForRendering(page)
            return page
        }

        function init() {
            for (const key of ["applyStudentFamilyName", "applyNameReverse", "studentNameLanguage", "customGreetContent"])
                TestDriver.removeSetting(key)
            routes.clear()
        }

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_reverse_switch_only_with_family_names() {
            const page = openPage()
            const reverseRow = item(page, "nameReverseRow")
            const reverse = item(page, "nameReverseSwitch")
            verify(!reverseRow.enabled, "greyed out without family names")
            mouseClick(reverse)
            verify(!reverse.checked)
            compare(TestDriver.setting("applyNameReverse"), undefined)

            mouseClick(item(page, "familyNameSwitch"))
            compare(TestDriver.setting("applyStudentFamilyName"), true)
            tryCompare(reverseRow, "enabled", true)
            mouseClick(reverse)
            compare(TestDriver.setting("applyNameReverse"), true)
            verify(reverse.checked)

            // Off again: the stored reversal stays, shown greyed out.
            mouseClick(item(page, "familyNameSwitch"))
            tryCompare(reverseRow, "enabled", false)
            verify(reverse.checked)
        }

        function test_language_is_stored_by_key() {
            const page = openPage()
            const selector = item(page, "nameLanguageSelector")
            compare(selector.model, ["中文", "한국어", "日本語", "English", "繁體"])
            compare(selector.currentIndex, 0)
            selector.activated(2)
            compare(TestDriver.setting("studentNameLanguage"), "jp")
            tryCompare(selector, "currentIndex", 2)
        }

        function test_greeting_dialog_starts_with_the_stored_text_and_only_save_stores() {
            TestDriver.setTextSetting("customGreetContent", "老师早")
            const page = openPage()
            mouseClick(item(page, "greetingTextRow"))
            const dialog = item(page, "greetingDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "请输入自定义问候语")
            const field = item(dialog.contentItem, "greetingField")
            compare(field.text, "老师早")

            // Closed another way: nothing stored.
            field.text = "不要保存"
            Navigator.back()
            tryCompare(dialog, "visible", false)
            compare(TestDriver.setting("customGreetContent"), "老师早")

            // Saved empty: an empty greeting, not the built-in ones.
            mouseClick(item(page, "greetingTextRow"))
            tryCompare(dialog, "opened", true)
            compare(field.text, "老师早")
            field.text = ""
            const save = item(dialog.footer, "greetingSave")
            compare(save.text, "保存")
            mouseClick(save)
            tryCompare(dialog, "visible", false)
            compare(TestDriver.setting("customGreetContent"), "")
            compare(item(layer, "toastText").text, "已成功自定义问候语")
        }

        function test_teacher_preview_redraws_with_a_new_picture() {
            const page = openPage()
            const preview = item(page, "teacherAvatarPreview")
            const picture = item(preview, "avatarPicture")
            TestDriver.replaceTeacherPicture("red")
            const first = String(preview.address)
            verify(first.startsWith("file://") && first.includes("Sensei.png?v="), first)
            tryCompare(picture, "status", Image.Ready)
            waitForRendering(picture)
            // Same file name, new content: the view gets an address it never loaded.
            TestDriver.replaceTeacherPicture("blue")
            verify(String(preview.address) !== first, "a new address")
            tryCompare(picture, "status", Image.Ready)
            waitForRendering(page)
            const centre = picture.mapToItem(page, picture.width / 2, picture.height / 2)
            const shown = grabImage(page).pixel(centre.x, centre.y)
            verify(Qt.colorEqual(shown, "blue"), "the new picture shows: " + shown)
        }

        function test_nicknames_row_asks_for_the_nickname_route() {
            const page = openPage()
            const row = item(page, "nicknamesRow")
            compare(item(page, "nicknamesArrow").name, "chevron_right")
            mouseClick(row)
            compare(routes.count, 1)
            compare(routes.signalArguments[0][0], Routes.nicknames)
        }
    }
}
