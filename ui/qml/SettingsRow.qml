import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// One row of the settings and account screens: an optional leading icon (or item), the title,
// an optional subtitle, then an optional trailing text, control and arrow.
ItemDelegate {
    id: row
    property string title
    property string subtitle
    property string trailing
    // The name of an icon before the title (see Icon).
    property string iconName
    // Replaces the icon (a spinner, a picture).
    property Item leadingItem
    // A control at the end of the row (a switch, a selector, a colour swatch).
    property Item trailingItem
    // The row leads to another screen or dialog.
    property bool showArrow: false
    // The row destroys data: it is drawn in the error colour.
    property bool danger: false
    // A long subtitle runs over several lines and the row grows, instead of cutting it short.
    property bool wrapSubtitle: false
    // In the expressive style a row of the settings lists is a tile of its own; rows that sit
    // inside a card with others of their kind (account, data operations) are not.
    property bool tiled: true

    readonly property bool leads: iconName.length > 0 || leadingItem !== null

    // The row's control is announced by the row's title unless its caller named it.
    function nameTrailingItem() {
        if (row.trailingItem && row.trailingItem.Accessible.name === "")
            row.trailingItem.Accessible.name = Qt.binding(() => row.title)
    }
    onTrailingItemChanged: nameTrailingItem()
    Component.onCompleted: nameTrailingItem()

    Layout.fillWidth: true
    Accessible.name: title
    Accessible.description: subtitle.length > 0 ? subtitle : trailing
    implicitHeight: wrapSubtitle ? Math.max(AppTheme.size.row, (contentItem ? contentItem.implicitHeight : 0) + 2 * AppTheme.spacing.medium)
                                 : subtitle.length > 0 ? AppTheme.size.rowWithSubtitle : AppTheme.size.row
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        color: row.down ? AppTheme.secondaryContainer : (row.tiled && AppTheme.expressive ? AppTheme.tileColour : "transparent")
        radius: AppTheme.tileRadius
    }

    // No ids in here: the content item is built deferred, and an id would build it at once.
    contentItem: RowLayout {
        spacing: row.leads ? AppTheme.spacing.large : AppTheme.spacing.medium
        Icon {
            visible: row.iconName.length > 0 && !row.leadingItem
            name: row.iconName
            color: AppTheme.primary
            Layout.alignment: Qt.AlignVCenter
        }
        Item {
            visible: row.leadingItem !== null
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            data: row.leadingItem ? [row.leadingItem] : []
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacing.tiny
            PlainLabel {
                text: row.title
                color: row.danger ? AppTheme.error : AppTheme.onSurface
                font.pixelSize: AppTheme.bodyLarge
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            PlainLabel {
                objectName: row.objectName + "Subtitle"
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: row.danger ? AppTheme.error : AppTheme.onSurfaceVariant
                opacity: row.danger ? 0.8 : 1
                font.pixelSize: AppTheme.bodyMedium - 1
                Layout.fillWidth: true
                wrapMode: row.wrapSubtitle ? Text.Wrap : Text.NoWrap
                elide: row.wrapSubtitle ? Text.ElideNone : Text.ElideRight
            }
        }
        PlainLabel {
            visible: row.trailing.length > 0
            text: row.trailing
            color: AppTheme.onSurfaceVariant
        }
        // A plain settings row keeps this place, empty or not: its trailing text then stands one
        // spacing in from the edge, where the settings screens have always drawn it.
        Item {
            visible: row.trailingItem !== null || (!row.leads && !row.showArrow)
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            data: row.trailingItem ? [row.trailingItem] : []
        }
        Icon {
            visible: row.showArrow
            name: "chevron_right"
            color: row.danger ? AppTheme.error : AppTheme.onSurfaceVariant
        }
    }
}
