import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Chat
import Quillo.Shell
import Quillo.Students
import Quillo.Ui
import Quillo.Test

Rectangle {
    id: root
    width: 560
    height: 900
    color: AppTheme.background

    Component {
        id: listComponent
        MessageList {
            anchors.fill: parent
            model: MessageListModel { conversation: OpenConversation; catalogue: StudentCatalogue }
        }
    }

    Component {
        id: viewComponent
        MessageView { width: 500 }
    }

    TestCase {
        name: "MessageView"
        when: windowShown

        function init() {
            TestDriver.addStudent(120, "日奈")
        }

        // A list over a conversation of these message objects, every row drawn.
        function conversation(messages, markdown) {
            TestDriver.openConversation(JSON.stringify(messages))
            const list = createTemporaryObject(listComponent, root, { markdown: markdown === true })
            tryCompare(list, "count", messages.length)
            return list
        }

        function row(list, index) {
            list.positionViewAtIndex(index, ListView.Contain)
            tryVerify(() => list.itemAtIndex(index) !== null)
            return list.itemAtIndex(index)
        }

        // Every visible item below `item` with this object name, in drawing order.
        function all(item, name, found) {
            found = found || []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible) continue
                if (child.objectName === name) found.push(child)
                all(child, name, found)
            }
            return found
        }

        function one(item, name) {
            const found = all(item, name)
            compare(found.length, 1, "items named " + name)
            return found[0]
        }

        function leftEdge(item) { return item.mapToItem(root, 0, 0).x }
        function rightEdge(item) { return item.mapToItem(root, item.width, 0).x }

        function student(items, extra) {
            return Object.assign({ senderId: 120, senderSkinIndex: 0, messageType: 0, sendMessageName: "",
                                   messageContentList: items, boxAlign: false, storageInfo: {} }, extra || {})
        }

        function test_a_student_message_has_one_arrow_at_its_first_bubble_on_its_side() {
            const data = [
                { align: false, arrow: "arrow_left.webp" },
                { align: true, arrow: "arrow_right.webp" },
            ]
            for (const c of data) {
                const list = conversation([student(["一", "二", "三"], { boxAlign: c.align })])
                const message = row(list, 0)
                const rows = all(message, "bubbleRow")
                compare(rows.length, 3)
                const arrow = one(message, "bubbleArrow")
                compare(all(rows[0], "bubbleArrow").length, 1, "the arrow belongs to the first bubble")
                verify(arrow.source.endsWith(c.arrow), arrow.source)
                compare(arrow.color, ChatStyle.normalBoxColor)
                compare(all(rows[1], "bubbleGap").length, 1)

                const avatar = one(message, "messageAvatar")
                const name = one(message, "messageName")
                compare(name.text, "日奈")
                compare(name.font.pixelSize, 15)
                const bubble = all(rows[0], "bubble")[0]
                if (c.align) {
                    verify(leftEdge(avatar) > root.width / 2, "avatar on the right")
                    verify(rightEdge(bubble) <= leftEdge(avatar), "bubble left of the avatar")
                    verify(leftEdge(arrow) >= rightEdge(bubble) - 0.5, "arrow between bubble and avatar")
                    compare(name.horizontalAlignment, Text.AlignRight)
                } else {
                    verify(rightEdge(avatar) < root.width / 2, "avatar on the left")
                    verify(leftEdge(bubble) >= rightEdge(avatar))
                    verify(rightEdge(arrow) <= leftEdge(bubble) + 0.5, "arrow between avatar and bubble")
                    compare(name.horizontalAlignment, Text.AlignLeft)
                }
                compare(bubble.color, ChatStyle.normalBoxColor)
                compare(one(bubble, "bubbleText").color, ChatStyle.fontColor)
            }
        }

        function test_a_reply_with_thinking_shows_it_folded_above_its_bubbles() {
            const list = conversation([student(["答案"], { storageInfo: { reasoning: "先想一想" } }),
                                       student(["没有思考"])])
            const thoughtful = row(list, 0)
            const toggle = one(thoughtful, "thinkingToggle")
            const bubble = one(thoughtful, "bubble")
            verify(toggle.mapToItem(root, 0, toggle.height).y <= bubble.mapToItem(root, 0, 0).y, "the fold is above the reply")
            compare(all(thoughtful, "thinkingText").length, 0, "folded until opened")
            mouseClick(toggle)
            tryCompare(one(thoughtful, "thinkingText"), "text", "先想一想")
            compare(all(row(list, 1), "thinkingToggle").length, 0, "no fold without thinking")
        }

        function test_a_framed_picture_first_takes_the_arrow_away() {
            const picture = TestDriver.writePicture("wide.png", 400, 200)
            const list = conversation([student(["IMG:://" + picture, "说明", "IMG:://" + picture + ".missing"])])
            const message = row(list, 0)
            compare(all(message, "bubbleArrow").length, 0)
            const framed = all(message, "framedBubble")
            compare(framed.length, 2)
            compare(framed[0].color, Qt.color("white"))
            compare(framed[0].border.width, 0.3)
            // Shorter side = sticker size (130 by default), proportions kept.
            const sticker = framed[0].content
            tryCompare(sticker, "width", 2 * ChatStyle.emojiSize)
            compare(sticker.height, ChatStyle.emojiSize)
            // A file that does not exist shows the lost-image picture, still framed.
            tryVerify(() => all(framed[1], "lostImage").length === 1)
        }

        function test_the_teacher_stays_at_the_right_edge() {
            const list = conversation([{ senderId: 1, messageContentList: ["老师的话", "第二句"], boxAlign: false }])
            const message = row(list, 0)
            compare(all(message, "messageAvatar").length, 0)
            compare(all(message, "messageName").length, 0)
            const arrow = one(message, "bubbleArrow")
            verify(arrow.source.endsWith("arrow_teacher.webp"))
            compare(arrow.color, ChatStyle.senseiBoxColor)
            const bubbles = all(message, "bubble")
            compare(bubbles.length, 2)
            verify(leftEdge(bubbles[0]) > root.width / 2)
            verify(rightEdge(arrow) > root.width - 20, "arrow at the right edge")
            compare(bubbles[0].color, ChatStyle.senseiBoxColor)
            compare(one(bubbles[0], "bubbleText").color, ChatStyle.senseiFontColor)
        }

        function test_a_boxed_centre_line_shows_only_the_first_item() {
            const list = conversation([{ senderId: 2, messageContentList: ["第一章", "第二", "第三"] }])
            const message = row(list, 0)
            const text = one(message, "centreText")
            compare(text.text, "第一章")
            compare(text.color, Qt.color("black"))
            compare(one(message, "centreBox").color, Qt.rgba(220 / 255, 230 / 255, 230 / 255, 1))
        }

        function test_markdown_texts_are_rich_and_only_web_links_open() {
            const text = "**粗体** [危险](javascript:alert(1)) [网页](https://example.com/a)"
            const plainList = conversation([student([text]), student([text], { messageType: 100 })])
            compare(one(row(plainList, 0), "bubbleText").textFormat, TextEdit.PlainText)
            compare(one(row(plainList, 0), "bubbleText").text, text)
            compare(one(row(plainList, 1), "bubbleText").textFormat, TextEdit.RichText, "the model's text")

            const list = conversation([student([text]), student(["IMG:://"])], true)
            const rich = one(row(list, 0), "bubbleText")
            compare(rich.textFormat, TextEdit.RichText)
            verify(rich.text.indexOf("<b") >= 0 || rich.text.indexOf("font-weight") >= 0, rich.text)
            verify(rich.selectByMouse && rich.readOnly)
            // Over the whole text only the web link answers; the javascript: one is no link at all.
            const links = {}
            for (let y = 1; y < rich.height; y += 3)
                for (let x = 1; x < rich.width; x += 3) {
                    const link = rich.linkAt(x, y)
                    if (link !== "") links[link] = true
                }
            compare(Object.keys(links), ["https://example.com/a"])
            verify(!MessageItems.openLink("javascript:alert(1)"))
            // Too short to be a picture: plain text even in a Markdown view.
            compare(one(row(list, 1), "bubbleText").textFormat, TextEdit.PlainText)
        }

        function test_a_single_message_view_draws_a_stored_object() {
            const view = createTemporaryObject(viewComponent, root, {
                message: { senderId: 120, senderSkinIndex: 0, messageType: 0, sendMessageName: "演示",
                           messageContentList: ["你好", "这是一段消息演示"], boxAlign: false } })
            tryVerify(() => view.item !== null)
            compare(one(view.item, "messageName").text, "演示")
            compare(all(view.item, "bubbleRow").length, 2)
            one(view.item, "bubbleArrow")
            compare(view.item.width, 500)
            view.message = { senderId: 1, messageContentList: ["老师"] }
            tryVerify(() => view.item && view.item.kind === "teacher")
            compare(all(view.item, "messageAvatar").length, 0)
            view.message = { senderId: 2, messageContentList: ["旁白", "不显示"] }
            tryVerify(() => view.item && all(view.item, "centreText").length === 1)
        }

        // The reader's place is kept whether they left the end by a flick or by moving the view
        // (a scroll bar drag); back at the end, new messages are followed again.
        function test_a_reader_who_scrolled_back_stays_where_they_are() {
            const messages = []
            for (let i = 0; i < 80; ++i)
                messages.push(student(["第 " + i + " 条", "今天的作业写完了。"]))
            const list = conversation(messages)
            tryVerify(() => list.atYEnd)
            verify(list.following)

            list.contentY -= 600
            verify(!list.following)
            const place = list.contentY
            TestDriver.appendMessage(JSON.stringify(student(["新消息"])))
            tryCompare(list, "count", 81)
            wait(50)
            compare(list.contentY, place)
            verify(!list.atYEnd)

            list.positionViewAtEnd()
            verify(list.following)
            TestDriver.appendMessage(JSON.stringify(student(["又一条", "第二段"])))
            tryCompare(list, "count", 82)
            tryVerify(() => list.atYEnd)
            tryVerify(() => list.indexAt(10, list.contentY + list.height - 4) === 81)
        }

        // A long Markdown reply is drawn one editor per block, its end first, whole after a few
        // frames; a short one stays one editor.
        function test_a_long_reply_is_drawn_from_its_end_in_blocks() {
            const paragraphs = []
            for (let i = 0; i < 120; ++i)
                paragraphs.push("第" + i + "段：" + "今天的作业写完了，".repeat(10))
            const list = conversation([student([paragraphs.join("\n\n"), "**短的**"])], true)
            const message = row(list, 0)
            const blocks = () => all(message, "bubbleTextBlock")
            verify(blocks().length > 0)
            verify(blocks().length < 120, "the first frame makes only the last blocks")
            verify(blocks()[blocks().length - 1].getText(0, 1000).startsWith("第119段"))
            tryVerify(() => blocks().length === 120)
            verify(blocks()[0].getText(0, 1000).startsWith("第0段"))
            // Top to bottom in the text's order, once the column has placed them.
            tryVerify(() => {
                const made = blocks()
                for (let i = 1; i < made.length; ++i)
                    if (made[i].mapToItem(root, 0, 0).y <= made[i - 1].mapToItem(root, 0, 0).y) return false
                return true
            }, 5000, "blocks out of order")
            const brief = one(message, "bubbleText")
            compare(brief.getText(0, 100), "短的")
            list.positionViewAtEnd()
            wait(100)
            grabImage(root).save(TestDriver.screenshotPath("long_reply_end"))
        }

        // Scrolling down onto a long reply meets its start: it is drawn from there and grows out
        // of sight below, so what the reader sees does not move.
        function test_a_reader_scrolling_down_meets_a_long_reply_by_its_start() {
            const paragraphs = []
            for (let i = 0; i < 120; ++i)
                paragraphs.push("第" + i + "段：" + "今天的作业写完了，".repeat(10))
            const messages = []
            for (let i = 0; i < 30; ++i) messages.push(student(["第 " + i + " 条"]))
            messages.push(student([paragraphs.join("\n\n")]))
            messages.push(student(["后来的一条"]))
            const list = conversation(messages, true)
            list.positionViewAtBeginning()
            tryVerify(() => !list.following)
            let message = null
            for (let step = 0; step < 400 && !message; ++step) {
                list.contentY += 20
                message = list.itemAtIndex(30)
            }
            verify(message, "the long reply was never made")
            verify(list.movingDown)
            const blocks = () => all(message, "bubbleTextBlock")
            verify(blocks().length > 0)
            verify(blocks().length < 120, "the first frame makes only the first blocks")
            const top = blocks()[0]
            verify(top.getText(0, 1000).startsWith("第0段"))
            const place = top.mapToItem(root, 0, 0).y
            tryVerify(() => blocks().length === 120)
            compare(blocks()[0], top)
            compare(top.mapToItem(root, 0, 0).y, place)
            verify(blocks()[119].getText(0, 1000).startsWith("第119段"))
        }

        function test_every_shape_light_and_dark() {
            const sticker = TestDriver.writePicture("tall.png", 200, 400)
            const messages = [
                { senderId: 2, messageContentList: ["第一章 开学"] },
                { senderId: 3, messageContentList: ["（放学后的教室）"] },
                student(["老师！", "今天的作业我写完了。", "NET:://qrc:/assets/images/icon/quillo.png"]),
                { senderId: 1, messageContentList: ["真不错", "**Markdown** 和 `代码`"], messageType: 100 },
                student(["IMG:://" + sticker, "看这个"], { boxAlign: true, sendMessageName: "演示" }),
                { senderId: 4, messageContentList: ["好的", "下次再说"] },
                { senderId: 6, messageContentList: ["IMG:://" + sticker] },
                { senderId: "不对", messageContentList: ["x"] },
            ]
            const list = conversation(messages, true)
            compare(row(list, 7).objectName, "")
            one(row(list, 7), "unreadableText")
            compare(all(row(list, 5), "replyStrip").length, 2)
            compare(one(row(list, 6), "pictureFrame").border.width, 1)
            list.positionViewAtBeginning()
            wait(200)
            grabImage(root).save(TestDriver.screenshotPath("messages_light"))
            list.positionViewAtEnd()
            wait(200)
            grabImage(root).save(TestDriver.screenshotPath("messages_light_end"))
            list.positionViewAtBeginning()
            Appearance.setTheme(99)
            Appearance.setDarkMode(1)
            tryVerify(() => AppTheme.dark)
            wait(200)
            grabImage(root).save(TestDriver.screenshotPath("messages_dark"))
            Appearance.setTheme(0)
            tryVerify(() => !AppTheme.dark)
        }
    }
}
