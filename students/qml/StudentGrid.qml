pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Platform
import Quillo.Ui

// One tab of the student picker: square cells showing each student's avatar. A tap chooses the
// student; a long press is told as held instead (the picker opens her notebook).
GridView {
    id: grid
    // Square cells, 5 a row, 12 in the wide layout; the avatars keep 10 apart.
    readonly property int columns: Navigator.wideLayout ? 12 : 5
    signal chosen(int studentId)
    signal held(int studentId)
    clip: true
    leftMargin: AppTheme.spacing.small
    rightMargin: AppTheme.spacing.small
    topMargin: AppTheme.spacing.small
    cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
    cellHeight: cellWidth
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // One name tip for the whole grid, over the cell under the pointer; names come from the wiki
    // or an import, so the tip draws them as characters.
    property Item hoveredCell: null
    property string hoveredName: ""
    ToolTip {
        id: nameTip
        parent: grid.hoveredCell
        visible: grid.hoveredCell !== null
        delay: 600
        text: grid.hoveredName + "\n长按查看学生记忆"
        contentItem: PlainLabel {
            text: nameTip.text
            font: nameTip.font
            wrapMode: Text.Wrap
        }
    }

    delegate: ItemDelegate {
        id: cell
        required property int studentId
        required property string avatar
        required property string name
        objectName: "student_" + studentId
        Accessible.name: name
        width: grid.cellWidth
        height: grid.cellHeight
        padding: 5
        // The style pads rows more above and below; the avatar stays square.
        verticalPadding: 5
        onClicked: grid.chosen(cell.studentId)
        // Connected, so the release after the hold is no click as well.
        onPressAndHold: grid.held(cell.studentId)
        onHoveredChanged: {
            if (hovered) {
                grid.hoveredCell = cell
                grid.hoveredName = cell.name
            } else if (grid.hoveredCell === cell)
                grid.hoveredCell = null
        }
        contentItem: AvatarView {
            size: cell.availableWidth
            source: cell.avatar
            fallbackText: cell.name
        }
    }
}
