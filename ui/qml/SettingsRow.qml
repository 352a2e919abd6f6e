import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// One settings row: title, optional subtitle, optional trailing text or control.
ItemDelegate {
    id: row
    property string title
    property string subtitle
    property string trailing
    // A control at the end of the row (a switch, a selector, a colour swatch).
    property Item trailingItem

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
    implicitHeight: subtitle.length > 0 ? AppTheme.size.rowWithSubtitle : AppTheme.size.row
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        color: row.down ? AppTheme.secondaryContainer : (AppTheme.expressive ? AppTheme.tileColour : "transparent")
        radius: AppTheme.tileRadius
    }

    contentItem: RowLayout {
        spacing: AppTheme.spacing.medium
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacing.tiny
            PlainLabel {
                text: row.title
                color: AppTheme.onSurface
                font.pixelSize: AppTheme.bodyLarge
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            PlainLabel {
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.bodyMedium - 1
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
        PlainLabel {
            visible: row.trailing.length > 0
            text: row.trailing
            color: AppTheme.onSurfaceVariant
        }
        // No id in here: the content item is built deferred, and an id would build it at once.
        Item {
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            data: row.trailingItem ? [row.trailingItem] : []
        }
    }
}
