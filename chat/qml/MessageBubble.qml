import QtQuick
import Quillo.Chat

// One item of a message as a bubble in the chat style: text (plain or Markdown, selectable), a
// sticker, or a picture from the message pictures folder. Framed pictures sit in a white bubble
// with a thin black frame.
Rectangle {
    id: bubble
    required property string item
    property bool teacher
    // Draw text as Markdown (the view's flag or a text the model wrote).
    property bool markdown
    property real maxWidth: 400
    // A long text is drawn from its start (else from its end) over a few frames.
    property bool growsDown
    readonly property bool framed: MessageItems.isFramed(item)
    readonly property string shape: MessageItems.shapeOf(item)
    readonly property color textColour: teacher ? ChatStyle.senseiFontColor : ChatStyle.fontColor
    readonly property color fill: framed ? "white" : teacher ? ChatStyle.senseiBoxColor : ChatStyle.normalBoxColor
    readonly property real sidePadding: 10
    readonly property real endPadding: 7
    readonly property real maxFramedHeight: 500
    readonly property real pictureMaxWidth: maxWidth - 2 * sidePadding
    // A long Markdown text is drawn a block at a time over a few frames.
    readonly property bool stepped: markdown && shape === "text" && MarkdownText.drawnInSteps(item)
    readonly property Item content: shape === "sticker" ? sticker : shape === "document" ? document
                                    : stepped ? steppedText : text

    objectName: framed ? "framedBubble" : "bubble"
    color: fill
    radius: ChatStyle.boxRadius
    border.width: framed ? 0.3 : 0
    border.color: "black"
    implicitWidth: content.width + 2 * sidePadding
    implicitHeight: content.height + 2 * endPadding
    width: implicitWidth
    height: implicitHeight

    // Text, a sticker or a document picture.
    TextEdit {
        id: text
        objectName: "bubbleText"
        x: bubble.sidePadding
        y: bubble.endPadding
        visible: bubble.shape === "text" && !bubble.stepped
        readOnly: true
        selectByMouse: true
        textFormat: bubble.markdown ? TextEdit.RichText : TextEdit.PlainText
        text: !visible ? ""
              : bubble.markdown ? MarkdownText.render(bubble.item, bubble.textColour, bubble.fill, font.pixelSize)
              : bubble.item
        color: bubble.textColour
        selectedTextColor: bubble.fill
        selectionColor: bubble.textColour
        font.pixelSize: 15
        wrapMode: TextEdit.Wrap
        width: Math.min(implicitWidth, bubble.maxWidth - 2 * bubble.sidePadding)
        onLinkActivated: link => MessageItems.openLink(link)
        HoverHandler {
            cursorShape: text.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }
    Loader {
        id: steppedText
        x: bubble.sidePadding
        y: bubble.endPadding
        active: bubble.stepped
        source: "SteppedMarkdownText.qml"
    }
    Binding {
        target: steppedText.item
        when: steppedText.item !== null
        property: "markdown"
        value: bubble.item
    }
    Binding {
        target: steppedText.item
        when: steppedText.item !== null
        property: "textColour"
        value: bubble.textColour
    }
    Binding {
        target: steppedText.item
        when: steppedText.item !== null
        property: "fill"
        value: bubble.fill
    }
    Binding {
        target: steppedText.item
        when: steppedText.item !== null
        property: "fromStart"
        value: bubble.growsDown
    }
    Binding {
        target: steppedText.item
        when: steppedText.item !== null
        property: "maxWidth"
        value: bubble.maxWidth - 2 * bubble.sidePadding
    }
    // Pictures are made only for picture items: most bubbles hold text, and a conversation's
    // first frame makes every bubble on screen. Each is loaded from its file with its values bound
    // below, and takes the size of what it shows.
    Loader {
        id: sticker
        x: bubble.sidePadding
        y: bubble.endPadding
        active: bubble.shape === "sticker"
        source: "StickerBox.qml"
    }
    Binding {
        target: sticker.item
        when: sticker.item !== null
        property: "source"
        value: MessageItems.source(bubble.item)
    }
    Binding {
        target: sticker.item
        when: sticker.item !== null
        property: "maxWidth"
        value: bubble.pictureMaxWidth
    }
    Binding {
        target: sticker.item
        when: sticker.item !== null
        property: "maxHeight"
        value: bubble.framed ? bubble.maxFramedHeight - 2 * bubble.endPadding : Infinity
    }
    Loader {
        id: document
        x: bubble.sidePadding
        y: bubble.endPadding
        active: bubble.shape === "document"
        source: "DocumentImage.qml"
    }
    Binding {
        target: document.item
        when: document.item !== null
        property: "source"
        value: MessageItems.source(bubble.item)
    }
    Binding {
        target: document.item
        when: document.item !== null
        property: "maxWidth"
        value: bubble.pictureMaxWidth
    }
    Binding {
        target: document.item
        when: document.item !== null
        property: "maxHeight"
        value: bubble.maxFramedHeight - 2 * bubble.endPadding
    }
}
