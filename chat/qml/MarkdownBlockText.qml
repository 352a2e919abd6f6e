import QtQuick
import Quillo.Chat

// A piece of Markdown drawn as selectable rich text in a bubble's colours: one block of a long
// message or of a reply being written.
TextEdit {
    id: block
    property string markdown
    property color textColour: ChatStyle.fontColor
    property color fill: ChatStyle.normalBoxColor
    property int textSize: 15
    property real maxWidth: 300

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.RichText
    text: MarkdownText.render(markdown, textColour, fill, textSize)
    color: textColour
    selectedTextColor: fill
    selectionColor: textColour
    font.pixelSize: textSize
    wrapMode: TextEdit.Wrap
    width: Math.min(implicitWidth, maxWidth)
    onLinkActivated: link => MessageItems.openLink(link)
    HoverHandler {
        cursorShape: block.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
