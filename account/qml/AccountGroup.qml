import QtQuick
import QtQuick.Layouts
import Quillo.Ui

// A card holding a group of rows.
Rectangle {
    id: group
    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * AppTheme.spacing.small
    radius: AppTheme.cardRadius
    color: AppTheme.card
    border.color: AppTheme.outlineVariant
    border.width: AppTheme.dark ? 0 : 1

    ColumnLayout {
        id: column
        x: AppTheme.spacing.small
        y: AppTheme.spacing.small
        width: group.width - 2 * AppTheme.spacing.small
        spacing: 0
    }
}
