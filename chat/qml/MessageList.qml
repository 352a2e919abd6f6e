pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Quillo.Chat
import Quillo.Ui

// A conversation: one message view per row of a MessageListModel (set as `model`), its shape
// chosen by the row's kind. It follows the newest message unless the reader scrolled back.
ListView {
    id: list
    // Texts drawn as Markdown (the AI chat); the model's own texts are Markdown anyway.
    property bool markdown
    // Scrolled to the end: new messages keep it there.
    property bool following: true
    property real lastContentY: 0
    // The last move was down: a reader scrolling down through earlier messages, when not
    // following, meets long messages by their start.
    property bool movingDown: false
    readonly property bool meetsByStart: !following && movingDown

    Accessible.role: Accessible.List
    Accessible.name: "消息列表"
    clip: true
    spacing: 2
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    onMovementEnded: following = atYEnd
    // A scroll bar drag or any other move up leaves the end too, not only a flick; without this a
    // row growing above the reader would throw them back to the end.
    onContentYChanged: {
        if (Math.abs(contentY - lastContentY) > 1) movingDown = contentY > lastContentY
        if (atYEnd)
            following = true
        else if (contentY < lastContentY - 1)
            following = false
        lastContentY = contentY
    }
    onCountChanged: if (following) positionViewAtEnd()
    Component.onCompleted: positionViewAtEnd()
    // The rows' heights are known only once they are made (and grow as pictures arrive), and the
    // view gets its size after it is made: a reader at the end stays at the true end meanwhile.
    onHeightChanged: if (following) positionViewAtEnd()
    onContentHeightChanged: if (following && !moving) keepAtEnd.restart()
    // Once for a burst of height changes, after the layout that caused them, unless the reader
    // left the end meanwhile.
    Timer { id: keepAtEnd; interval: 0; onTriggered: if (list.following) list.positionViewAtEnd() }

    // Shows the message of this row in the middle of the view and marks it for a moment (a search
    // hit); the view no longer follows the newest message.
    function showMessage(row) {
        if (row < 0) return
        following = false
        flash.row = row
        settle.placed = false
        settle.restart()
    }
    // Once the rows are there; placed twice, as the rows around it get their true heights only
    // once they are made.
    Timer {
        id: settle
        property bool placed: false
        interval: 30
        onTriggered: {
            if (flash.row >= list.count) return
            list.positionViewAtIndex(flash.row, ListView.Center)
            if (!placed) {
                placed = true
                restart()
                return
            }
            flash.mark()
        }
    }
    Rectangle {
        id: flash
        objectName: "messageFlash"
        property int row: -1
        function mark() {
            const item = list.itemAtIndex(row)
            // Compared with null: this Qt's compiled code takes a missing item for a true one.
            if (item === null) return
            y = item.y
            height = item.height
            fade.restart()
        }
        parent: list.contentItem
        z: 10
        width: list.width
        radius: AppTheme.radius.small
        color: AppTheme.primary
        opacity: 0
        visible: opacity > 0
        SequentialAnimation {
            id: fade
            NumberAnimation { target: flash; property: "opacity"; to: 0.28; duration: 150 }
            PauseAnimation { duration: 900 }
            NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 700 }
        }
    }

    delegate: DelegateChooser {
        role: "kind"
        DelegateChoice {
            roleValue: "student"
            BubbleMessage {
                required kind
                required items
                required name
                required senderId
                required senderSkinIndex
                required messageType
                required boxAlign
                required arrow
                required reasoning
                width: list.width
                markdown: list.markdown
                growsDown: list.meetsByStart
            }
        }
        DelegateChoice {
            roleValue: "teacher"
            BubbleMessage {
                required kind
                required items
                required messageType
                required arrow
                width: list.width
                markdown: list.markdown
                growsDown: list.meetsByStart
            }
        }
        DelegateChoice {
            roleValue: "centreBoxed"
            CentreLine {
                required items
                width: list.width
                boxed: true
            }
        }
        DelegateChoice {
            roleValue: "centrePlain"
            CentreLine {
                required items
                width: list.width
            }
        }
        DelegateChoice {
            roleValue: "replyChoices"
            ReplyChoices {
                required items
                width: list.width
            }
        }
        DelegateChoice {
            roleValue: "picture"
            PictureMessage {
                required items
                width: list.width
            }
        }
        DelegateChoice {
            UnreadableMessage {
                width: list.width
            }
        }
    }
}
