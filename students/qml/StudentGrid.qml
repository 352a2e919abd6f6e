pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Platform
import Quillo.Ui

// One tab of the student picker: square cells showing each student's avatar.
GridView {
    id: grid
    // Square cells, 5 a row, 12 in the wide layout; the avatars keep 10 apart.
    readonly property int columns: Navigator.wideLayout ? 12 : 5
    signal chosen(int studentId)
    clip: true
    leftMargin: AppTheme.spacing.small
    rightMargin: AppTheme.spacing.small
    topMargin: AppTheme.spacing.small
    cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
    cellHeight: cellWidth
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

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
        ToolTip.visible: hovered
        ToolTip.text: cell.name
        ToolTip.delay: 600
        contentItem: AvatarView {
            size: cell.availableWidth
            source: cell.avatar
            fallbackText: cell.name
        }
    }
}
