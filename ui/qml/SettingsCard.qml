import QtQuick
import QtQuick.Layouts
import Quillo.Ui

// A rounded card of the settings screens holding a column of rows (or any content), as tall as
// what it holds.
Rectangle {
    id: card
    default property alias content: column.data
    // Between the card's edge and its content.
    property real padding: AppTheme.spacing.small
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * padding
    radius: AppTheme.cardRadius
    color: AppTheme.card
    border.color: AppTheme.outlineVariant
    border.width: AppTheme.dark ? 0 : 1

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
