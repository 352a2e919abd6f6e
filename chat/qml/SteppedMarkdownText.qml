pragma ComponentBehavior: Bound
import QtQuick
import Quillo.Chat

// A long Markdown message drawn one editor per block, its last blocks first and the earlier ones
// a step a frame (or, `fromStart`, its first blocks first and the later ones after them): the
// frame that shows it stays short, and the reader sees at once the part of it they reach first.
Column {
    id: stepped
    property string markdown
    property color textColour: ChatStyle.fontColor
    property color fill: ChatStyle.normalBoxColor
    property int textSize: 15
    property real maxWidth: 300
    property bool fromStart

    spacing: textSize * 0.6

    SteppedMarkdown {
        id: blocks
        text: stepped.markdown
        fromStart: stepped.fromStart
    }
    Repeater {
        model: blocks
        delegate: MarkdownBlockText {
            required property string block
            objectName: "bubbleTextBlock"
            markdown: block
            textColour: stepped.textColour
            fill: stepped.fill
            textSize: stepped.textSize
            maxWidth: stepped.maxWidth
        }
    }
    FrameAnimation {
        running: !blocks.complete
        onTriggered: blocks.step()
    }
}
