import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Ai
import Quillo.Test

Item {
    id: root
    width: 560
    height: 900

    InteractionLayer { id: layer }

    Component { id: draftComponent; AiDraftMessage { width: 500; shown: true; name: "日奈"; studentId: 120 } }
    // A page's session, made for it as the AI chat page gets its own.
    Component {
        id: sessionPage
        QtObject {
            id: holder
            readonly property AiChatSession session: AiPages.newChatSession(holder)
        }
    }
    Component { id: dialogComponent; AiConfigDialog {} }

    TestCase {
        name: "Streaming"
        when: windowShown

        function newSession() { return createTemporaryObject(sessionPage, root).session }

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
        // The plain text an editor shows, its paragraph breaks as new lines.
        function shown(edit) { return edit.getText(0, edit.length).replace(/[\u2028\u2029]/g, "\n") }

        function test_the_finished_blocks_are_drawn_apart_from_the_one_being_written() {
            const draft = createTemporaryObject(draftComponent, root)
            const head = "# 今日笔记\n\n**老师**好！\n\n"
            draft.text = head + "这是"
            let texts = all(draft, "draftText")
            compare(texts.length, 2)
            const settled = texts[0]
            const tail = texts[1]
            // Drawn as Markdown: the marks are gone.
            compare(shown(settled), "今日笔记\n老师好！")
            compare(shown(tail), "这是")
            tryVerify(() => tail.y >= settled.y + settled.height, 1000, "the block being written comes below")

            // More text in the last block leaves the finished ones as they were.
            const settledSpy = createTemporaryQmlObject("import QtQuick; import QtTest; SignalSpy { signalName: \"textChanged\" }", root)
            settledSpy.target = settled
            for (const piece of ["我写", "的代码", "：很长的一段话"]) draft.text += piece
            compare(settledSpy.count, 0)
            compare(shown(tail), "这是我写的代码：很长的一段话")

            // A new block draws the last one as finished, below the others, which stay untouched.
            draft.text += "\n\n- 第一项"
            compare(settledSpy.count, 0)
            texts = all(draft, "draftText")
            compare(texts.length, 3)
            compare(texts[0], settled)
            compare(shown(texts[1]), "这是我写的代码：很长的一段话")
            compare(texts[2], tail)
            compare(shown(tail), "第一项")
            tryVerify(() => texts[1].y >= settled.y + settled.height && tail.y >= texts[1].y + texts[1].height, 1000,
                      "the blocks are drawn in order")

            // A long line wraps inside the bubble.
            draft.text += "很长".repeat(200)
            verify(tail.width <= draft.maxTextWidth + 0.5, "wrapped at " + tail.width)
            verify(tail.height > 3 * tail.font.pixelSize, "several lines")
            const bubble = findChild(draft, "draftBubble")
            tryVerify(() => bubble.width >= tail.width, 1000, "the bubble holds its widest block")

            // Another reply replaces the text: only its own blocks are drawn.
            draft.text = "新的回答\n\n第二段"
            texts = all(draft, "draftText")
            compare(texts.length, 2)
            compare(shown(texts[0]), "新的回答")
            compare(shown(texts[1]), "第二段")
        }

        function test_a_finished_reply_keeps_its_blocks_until_the_next_one() {
            const draft = createTemporaryObject(draftComponent, root)
            for (const piece of ["第一段\n\n", "第二段\n\n", "第三段"]) draft.text += piece
            const list = findChild(draft, "draftBlockList")
            compare(list.count, 2)
            const removed = createTemporaryQmlObject("import QtQuick; import QtTest; SignalSpy { signalName: \"itemRemoved\" }", root)
            removed.target = list
            // The run empties the draft while it is still busy, then ends: nothing is unmade in
            // the frame in which the reply joins the list.
            draft.text = ""
            verify(!draft.visible)
            draft.shown = false
            compare(removed.count, 0)
            compare(list.count, 2)
            // The next reply draws only its own blocks.
            draft.shown = true
            draft.text = "新的回答\n\n第二段"
            verify(removed.count > 0)
            compare(all(draft, "draftText").map(shown), ["新的回答", "第二段"])
        }

        function test_the_draft_takes_no_room_until_text_arrives_while_a_reply_runs() {
            const data = [
                { shown: true, text: "", visible: false },
                { shown: false, text: "半句", visible: false },
                { shown: true, text: "半句", visible: true },
                // A thinking model thinks first: its thinking is there before any reply text.
                { shown: true, text: "", reasoning: "想一想", visible: true },
            ]
            for (const row of data) {
                const draft = createTemporaryObject(draftComponent, root,
                                                    { shown: row.shown, text: row.text, reasoning: row.reasoning || "" })
                compare(draft.visible, row.visible, JSON.stringify(row))
                if (row.visible) verify(draft.height > 50, "as tall as the avatar at least")
                else compare(draft.height, 0, JSON.stringify(row))
            }
        }

        // The dialog's switch shows what the conversation stored (on when nothing is stored);
        // "确定" passes the choice on, and a session opened afterwards reads it back.
        function test_the_stream_switch_shows_and_stores_the_choice() {
            const data = [
                { stored: null, checked: true },
                { stored: '{"stream":false}', checked: false },
                { stored: '{"stream":true,"tools":false}', checked: true },
            ]
            for (const row of data) {
                // The model list is asked of a closed loopback port, so nothing leaves the machine.
                TestDriver.setTextSetting("aiProviderConfigs",
                    '{"custom":{"enabled":true,"apiKey":"k","customUrl":"http://127.0.0.1:9/v1/","model":"m1"}}')
                TestDriver.setTextSetting("aiProviderKey", "custom")
                TestDriver.openConversation("[]")
                if (row.stored !== null) TestDriver.writeDataFile("AIChat/conversation_key.json", row.stored)
                const session = newSession()
                session.openChatState()
                compare(session.streamOn, row.checked, JSON.stringify(row))

                // Gone before its session, which its bindings read.
                const dialog = dialogComponent.createObject(root, { session: session })
                dialog.open()
                tryCompare(dialog, "opened", true)
                const streamSwitch = findChild(dialog.contentItem, "aiStreamSwitch")
                verify(streamSwitch, "the dialog has the switch")
                compare(streamSwitch.text, "流式输出")
                compare(streamSwitch.checked, row.checked, JSON.stringify(row))
                mouseClick(streamSwitch)
                compare(streamSwitch.checked, !row.checked)
                mouseClick(findChild(dialog.footer, "aiConfigConfirm"))
                tryCompare(dialog, "visible", false)
                compare(session.streamOn, !row.checked, JSON.stringify(row))
                dialog.destroy()
                wait(0)

                const reopened = newSession()
                reopened.openChatState()
                compare(reopened.streamOn, !row.checked, JSON.stringify(row))
                if (row.stored !== null && row.stored.indexOf("tools") >= 0)
                    compare(reopened.toolsOn, false, "the other members stay")
            }
        }

        // A model typed by the user stays while the model list arrives, and is what "确定" stores.
        function test_a_typed_model_outlasts_the_arriving_model_list() {
            TestDriver.setTextSetting("aiProviderConfigs",
                '{"custom":{"enabled":true,"apiKey":"k","customUrl":"http://127.0.0.1:9/v1/","model":"m1"}}')
            TestDriver.setTextSetting("aiProviderKey", "custom")
            TestDriver.openConversation("[]")
            const session = newSession()
            session.openChatState()
            const dialog = createTemporaryObject(dialogComponent, root, { session: session })
            dialog.open()
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog.contentItem, "aiModelField")
            compare(field.editText, "m1")
            tryCompare(session, "modelListLoading", false)

            field.contentItem.forceActiveFocus()
            field.contentItem.selectAll()
            for (const key of [Qt.Key_M, Qt.Key_Y, Qt.Key_Minus, Qt.Key_X]) keyClick(key)
            tryCompare(field, "editText", "my-x")
            // Another list arrives (from the closed port: empty, as a list that fails): the
            // choices are made again, the typed text stays.
            session.startModelListRefresh()
            tryCompare(session, "modelListLoading", false)
            wait(50)
            compare(field.editText, "my-x")
            mouseClick(findChild(dialog.footer, "aiConfigConfirm"))
            tryCompare(dialog, "visible", false)
            compare(session.model, "my-x")
        }
    }
}
