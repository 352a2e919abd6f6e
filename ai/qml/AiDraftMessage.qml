pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Ai
import Quillo.Chat
import Quillo.Ui

// The student's reply while it is being written, in the look of a student's message bubble. The
// finished blocks and the block being written are drawn apart, so that a new piece of text only
// draws the last block again.
Item {
    id: message
    objectName: "aiDraft"
    // Drawn while a reply runs and some of its text has arrived.
    property bool shown
    property string text
    // The thinking that has arrived so far, folded above the reply.
    property string reasoning
    property string name
    property int studentId
    property int skinIndex
    // The list's spacing, which it leaves above a row but not above its footer: the reply does
    // not move when it joins the list.
    property real topGap
    readonly property real edge: 10
    readonly property real avatarSize: 50
    readonly property real avatarGap: 8
    readonly property real shift: 8
    readonly property real arrowWidth: 10
    readonly property real sidePadding: 10
    readonly property real endPadding: 7
    readonly property real columnWidth: width - 2 * edge - avatarSize - avatarGap
    readonly property real maxTextWidth: Math.max(80, columnWidth - arrowWidth - edge * 3) - 2 * sidePadding
    readonly property int textSize: 15

    implicitWidth: 360
    implicitHeight: topGap + Math.max(column.implicitHeight, avatar.height) + 6
    visible: shown && (text !== "" || reasoning !== "")
    height: visible ? implicitHeight : 0

    DraftBlocks {
        id: blocks
    }
    // The blocks of a finished reply stay made, hidden, until the next reply begins: unmaking
    // them would burden the frame in which the reply joins the list. The draft is emptied while
    // the run is still busy, so an empty text leaves the blocks as they are (as a value, not a
    // condition: the value may be passed on before the condition is looked at again).
    Binding {
        target: blocks
        property: "text"
        value: message.text !== "" ? message.text : blocks.text
        when: message.shown
        restoreMode: Binding.RestoreNone
    }

    AvatarView {
        id: avatar
        size: message.avatarSize
        studentId: message.studentId
        skinIndex: message.skinIndex
        fallbackText: message.name
        x: message.edge
        y: message.topGap + 3
    }

    Column {
        id: column
        x: message.edge + message.avatarSize + message.avatarGap
        y: message.topGap + 3
        width: Math.max(0, message.columnWidth)

        PlainLabel {
            width: parent.width
            text: message.name
            font.pixelSize: 15
            color: AppTheme.onSurface
            elide: Text.ElideRight
            leftPadding: message.shift
        }

        ThinkingBlock {
            objectName: "draftThinking"
            visible: message.reasoning !== ""
            text: message.reasoning
            writing: message.text === ""
            topPadding: 4
            leftPadding: message.shift + message.arrowWidth
            maxWidth: column.width - message.arrowWidth - message.edge * 3
        }

        Row {
            visible: message.text !== ""
            topPadding: 5
            bottomPadding: 5

            TintedImage {
                width: message.arrowWidth
                height: message.arrowWidth
                y: 8
                source: "qrc:/assets/images/chatres/arrow_left.webp"
                color: ChatStyle.normalBoxColor
            }
            Rectangle {
                objectName: "draftBubble"
                color: ChatStyle.normalBoxColor
                radius: ChatStyle.boxRadius
                width: texts.implicitWidth + 2 * message.sidePadding
                height: texts.height + 2 * message.endPadding

                Column {
                    id: texts
                    x: message.sidePadding
                    y: message.endPadding
                    spacing: message.textSize * 0.6

                    // One editor per finished block: a new block adds one, the others stay drawn.
                    Repeater {
                        objectName: "draftBlockList"
                        model: blocks.finished
                        delegate: MarkdownBlockText {
                            required property string block
                            objectName: "draftText"
                            markdown: block
                            textSize: message.textSize
                            maxWidth: message.maxTextWidth
                        }
                    }
                    MarkdownBlockText {
                        id: tailText
                        objectName: "draftText"
                        visible: blocks.tail.trim() !== ""
                        markdown: blocks.tail
                        textSize: message.textSize
                        maxWidth: message.maxTextWidth
                    }
                }
            }
        }
    }
}
