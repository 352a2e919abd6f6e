import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Chat
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 520
    height: 1000

    InteractionLayer { id: layer }

    Component { id: pageComponent; ChatStylePage { anchors.fill: parent } }

    TestCase {
        name: "ChatStyle"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name)
            verify(found, "no item named " + name)
            return found
        }

        function typeText(text) {
            for (const ch of text) keyClick(ch)
        }

        // The demonstration's bubbles, first to last.
        function bubbles(page) {
            const found = []
            const walk = node => {
                if (node.objectName === "bubble") found.push(node)
                for (let i = 0; i < node.children.length; ++i) walk(node.children[i])
            }
            walk(item(page, "styleDemo"))
            return found
        }

        function openPage() {
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => bubbles(page).length === 2)
            waitForRendering(page)
            return page
        }

        // The slider's handle to the given fraction of its track, as a finger would.
        // The right end is the last pixel inside: a click on the edge itself may miss the slider.
        function slide(slider, fraction) {
            const x = Math.min(slider.leftPadding + slider.availableWidth * fraction, slider.width - 1)
            mouseClick(slider, x, slider.height / 2)
        }

        function cleanup() {
            const page = createTemporaryObject(pageComponent, root)
            mouseClick(item(page, "restoreStyle"))
            tryCompare(ChatStyle, "boxRadius", 6)
        }

        function test_demonstration_follows_the_chosen_pair() {
            const page = openPage()
            verify(item(page, "pairStudent").highlighted, "the page opens with 普通消息")
            const first = bubbles(page)[0]
            compare(first.color, ChatStyle.normalBoxColor)
            compare(first.radius, 6)
            const studentX = first.mapToItem(page, 0, 0).x
            verify(findChild(item(page, "styleDemo"), "messageAvatar") !== null, "a student speaks with an avatar")

            mouseClick(item(page, "pairTeacher"))
            verify(item(page, "pairTeacher").highlighted)
            tryVerify(() => bubbles(page).length === 2 && Qt.colorEqual(bubbles(page)[0].color, ChatStyle.senseiBoxColor))
            waitForRendering(page)
            verify(bubbles(page)[0].mapToItem(page, 0, 0).x > studentX, "the teacher speaks from the right")
        }

        function test_sliders_change_the_chosen_colour_everywhere_at_once() {
            const page = openPage()
            const student = ChatStyle.normalBoxColor
            mouseClick(item(page, "pairTeacher"))
            slide(item(page, "boxR"), 0)
            compare(Math.round(ChatStyle.senseiBoxColor.r * 255), 0)
            compare(ChatStyle.normalBoxColor, student, "the student's colour is not the one edited")
            compare(bubbles(page)[0].color, ChatStyle.senseiBoxColor)

            slide(item(page, "fontG"), 1)
            compare(Math.round(ChatStyle.senseiFontColor.g * 255), 255)

            slide(item(page, "radiusSlider"), 1)
            compare(ChatStyle.boxRadius, 10)
            compare(bubbles(page)[1].radius, 10)
        }

        function test_sticker_size_takes_positive_integers_only() {
            const page = openPage()
            const field = item(page, "emojiSizeField")
            compare(field.text, "130")
            field.forceActiveFocus()
            field.selectAll()
            typeText("-5")
            compare(ChatStyle.emojiSize, 130)
            field.selectAll()
            typeText("0x40")
            compare(ChatStyle.emojiSize, 64)
            field.selectAll()
            typeText("abc")
            compare(ChatStyle.emojiSize, 64)
        }

        function test_restore_resets_sliders_and_keeps_the_field() {
            const page = openPage()
            slide(item(page, "radiusSlider"), 0.2)
            slide(item(page, "boxB"), 0)
            const field = item(page, "emojiSizeField")
            field.forceActiveFocus()
            field.selectAll()
            typeText("99")
            compare(ChatStyle.emojiSize, 99)

            mouseClick(item(page, "restoreStyle"))
            compare(ChatStyle.boxRadius, 6)
            compare(ChatStyle.emojiSize, 130)
            compare(item(page, "radiusSlider").value, 6)
            compare(Math.round(item(page, "boxB").value), 112)
            compare(field.text, "99", "the field keeps its text")
        }

        function test_screenshot_shows_the_teacher_pair() {
            const page = openPage()
            mouseClick(item(page, "pairTeacher"))
            waitForRendering(page)
            const bubble = findChild(item(page, "styleDemo"), "bubble")
            verify(bubble, "the demo draws a bubble")
            verify(bubble.teacher, "the demo is the teacher's message")
            // Beside the text, inside the bubble: the teacher's box colour as drawn on screen.
            const at = bubble.mapToItem(root, bubble.sidePadding / 2, bubble.height / 2)
            const image = grabImage(root)
            const drawn = image.pixel(Math.round(at.x), Math.round(at.y))
            verify(Qt.colorEqual(drawn, ChatStyle.senseiBoxColor), "drawn " + drawn + ", style " + ChatStyle.senseiBoxColor)
            image.save(TestDriver.screenshotPath("chat_style"))
        }
    }
}
