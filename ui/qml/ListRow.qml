import QtQuick
import Quillo.Ui

// A row of a long list: a tap, a long press and a right click, with a pressed and a hovered look.
// Lighter than the style's item delegate (no ripple, no control machinery): a list makes one per
// visible row, and its first frame waits for all of them. Give it a height; its content fills it
// inside the paddings.
Rectangle {
    id: row
    signal clicked()
    signal pressAndHold()
    signal rightClicked()

    readonly property bool down: tap.pressed
    readonly property bool hovered: hover.hovered
    // The colour at rest; pressing and hovering darken it.
    property color restColour: "transparent"
    property real leftPadding: AppTheme.spacing.large
    property real rightPadding: AppTheme.spacing.large
    property real verticalPadding: AppTheme.spacing.small
    default property alias content: holder.data
    // A row inside another row (a menu button on a group's row): its tap is its own and does not
    // reach the row around it.
    property bool ownsItsTaps: false

    color: down ? AppTheme.secondaryContainer
                : hovered ? Qt.tint(restColour, Qt.rgba(AppTheme.onSurface.r, AppTheme.onSurface.g, AppTheme.onSurface.b, 0.08))
                          : restColour
    radius: AppTheme.tileRadius
    border.width: activeFocus ? 2 : 0
    border.color: AppTheme.primary
    Accessible.role: Accessible.Button
    Accessible.onPressAction: row.clicked()
    // Reached with Tab and pressed with Enter or Space, as the style's delegates are.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            row.clicked()
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.leftMargin: row.leftPadding
        anchors.rightMargin: row.rightPadding
        anchors.topMargin: row.verticalPadding
        anchors.bottomMargin: row.verticalPadding
    }
    HoverHandler { id: hover }
    TapHandler {
        id: tap
        // The release after a long press is not a tap as well (Qt 6.4 tells it as one).
        property bool held: false
        gesturePolicy: row.ownsItsTaps ? TapHandler.ReleaseWithinBounds : TapHandler.DragThreshold
        onPressedChanged: if (pressed) held = false
        onTapped: if (!held) row.clicked()
        onLongPressed: {
            held = true
            row.pressAndHold()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.rightClicked()
    }
}
