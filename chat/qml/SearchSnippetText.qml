import QtQuick
import Quillo.Ui

// One line of a search hit. The search escapes the message's text and marks the matches itself,
// so this markup is the search's own and nothing of the message can form a tag.
Text {
    textFormat: Text.StyledText
    color: AppTheme.onSurface
    font.family: AppTheme.fontFamily
    font.pixelSize: AppTheme.bodyMedium
    elide: Text.ElideRight
    maximumLineCount: 1
}
