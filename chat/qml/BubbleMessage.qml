pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Ui
import Quillo.Chat

// A student's or the teacher's message: one bubble per item. Students have their avatar and name
// on their side (left, or right when boxAlign); the teacher has neither and stays at the right
// edge. The first bubble carries the speaker's arrow unless it is a framed picture.
Item {
    id: message
    property string kind: "student"
    property var items: []
    property string name
    property int senderId
    property int senderSkinIndex
    property int messageType
    property bool boxAlign
    property bool arrow
    property bool markdown
    // Long texts are drawn from their start, growing downwards: the reader is scrolling down
    // onto this message.
    property bool growsDown
    // The model's thinking before this reply, folded above its bubbles.
    property string reasoning
    readonly property bool teacher: kind === "teacher"
    readonly property bool rightSide: teacher || boxAlign
    readonly property real edge: 10
    readonly property real avatarSize: 50
    readonly property real avatarGap: 8
    // The bubbles sit this much closer to the avatar than the name.
    readonly property real shift: 8
    readonly property real arrowWidth: 10
    readonly property real gapWidth: 6
    readonly property color arrowColour: teacher ? ChatStyle.senseiBoxColor : ChatStyle.normalBoxColor
    readonly property string arrowSource: "qrc:/assets/images/chatres/arrow_"
                                          + (teacher ? "teacher" : rightSide ? "right" : "left") + ".webp"
    readonly property real columnWidth: width - 2 * edge - (teacher ? 0 : avatarSize + avatarGap)

    implicitWidth: 360
    implicitHeight: Math.max(column.implicitHeight, teacher ? 0 : avatar.height) + 6

    AvatarView {
        id: avatar
        objectName: "messageAvatar"
        visible: !message.teacher
        size: message.avatarSize
        studentId: message.teacher ? 0 : message.senderId
        skinIndex: message.senderSkinIndex
        fallbackText: message.name
        x: message.rightSide ? message.width - message.edge - width : message.edge
        y: 3
    }

    Column {
        id: column
        x: message.rightSide ? message.width - message.edge - width - (message.teacher ? 0 : message.avatarSize + message.avatarGap)
                             : message.edge + message.avatarSize + message.avatarGap
        y: 3
        width: Math.max(0, message.columnWidth)

        Label {
            // Made for every row of a long list: a Label kept plain here, without a wrapper type.
            textFormat: Text.PlainText
            objectName: "messageName"
            visible: !message.teacher
            width: parent.width
            text: message.name
            font.pixelSize: 15
            color: AppTheme.onSurface
            elide: Text.ElideRight
            horizontalAlignment: message.rightSide ? Text.AlignRight : Text.AlignLeft
            leftPadding: message.rightSide ? 0 : message.shift
            rightPadding: message.rightSide ? message.shift : 0
        }

        // Made only for a reply with thinking: most messages have none, and a conversation's
        // first frame makes every message on screen. Loaded from its file, with its values bound
        // below: a Loader cannot make a component declared in this file.
        Loader {
            id: thinking
            active: message.reasoning !== ""
            source: "ThinkingBlock.qml"
        }
        Binding {
            target: thinking.item
            property: "topPadding"
            value: 4
            when: thinking.item !== null
        }
        Binding {
            target: thinking.item
            property: "text"
            value: message.reasoning
            when: thinking.item !== null
        }
        Binding {
            target: thinking.item
            property: "leftPadding"
            value: message.rightSide ? 0 : message.shift + message.arrowWidth
            when: thinking.item !== null
        }
        Binding {
            target: thinking.item
            property: "maxWidth"
            value: column.width - message.arrowWidth - message.edge * 3
            when: thinking.item !== null
        }

        Repeater {
            model: message.items
            delegate: Item {
                id: bubbleRow
                required property string modelData
                required property int index
                readonly property bool hasArrow: index === 0 && message.arrow
                objectName: "bubbleRow"
                width: column.width
                height: bubble.height + 5

                Row {
                    layoutDirection: message.rightSide ? Qt.RightToLeft : Qt.LeftToRight
                    anchors.left: message.rightSide ? undefined : parent.left
                    anchors.right: message.rightSide ? parent.right : undefined
                    y: 5

                    TintedImage {
                        objectName: bubbleRow.hasArrow ? "bubbleArrow" : "bubbleGap"
                        width: bubbleRow.hasArrow ? message.arrowWidth : message.gapWidth
                        height: message.arrowWidth
                        y: 8
                        source: bubbleRow.hasArrow ? message.arrowSource : ""
                        color: message.arrowColour
                    }
                    MessageBubble {
                        id: bubble
                        item: bubbleRow.modelData
                        teacher: message.teacher
                        markdown: MessageItems.isMarkdown(bubbleRow.modelData, message.markdown, message.messageType)
                        maxWidth: Math.max(80, column.width - message.arrowWidth - message.edge * 3)
                        growsDown: message.growsDown
                    }
                }
            }
        }
    }
}
