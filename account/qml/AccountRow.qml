import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// A row of the account screens: a leading icon (or a picture item), title, a subtitle that may
// run over several lines, and an optional arrow or trailing control.
ItemDelegate {
    id: row
    property string iconKind
    property string title
    property string subtitle
    property bool showArrow: false
    // Replaces the icon (a spinner, a picture).
    property Item leadingItem
    // A control at the end of the row (a switch).
    property Item trailingItem

    Layout.fillWidth: true
    implicitHeight: Math.max(AppTheme.size.row, (contentItem ? contentItem.implicitHeight : 0) + 2 * AppTheme.spacing.medium)
    opacity: enabled ? 1 : 0.45
    Accessible.name: title
    Accessible.description: subtitle

    background: Rectangle {
        color: row.down ? AppTheme.secondaryContainer : "transparent"
        radius: AppTheme.tileRadius
    }

    // No ids in here: the content item is built deferred.
    contentItem: RowLayout {
        spacing: AppTheme.spacing.large
        AccountIcon {
            visible: !row.leadingItem
            kind: row.iconKind
            colour: AppTheme.primary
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
                color: AppTheme.onSurface
                font.pixelSize: AppTheme.bodyLarge
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            PlainLabel {
                objectName: row.objectName + "Subtitle"
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.bodyMedium - 1
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
        Item {
            visible: row.trailingItem !== null
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            data: row.trailingItem ? [row.trailingItem] : []
        }
        AccountIcon {
            visible: row.showArrow
            kind: "arrow"
            size: 18
        }
    }
}
