pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Chat
import Quillo.Students
import Quillo.Ui

// The chat list's first panel: students whose birthday is near, expanded when the page opens.
// Drawn only while there is such a student.
Column {
    id: panel
    objectName: "birthdayPanel"
    property bool expanded: true

    width: ListView.view ? ListView.view.width : implicitWidth
    visible: birthdays.count > 0
    height: visible ? implicitHeight : 0

    BirthdayListModel {
        id: birthdays
        catalogue: StudentCatalogue
    }

    ListRow {
        objectName: "birthdayHeader"
        Accessible.name: "生日学生"
        width: panel.width
        height: AppTheme.size.row
        radius: 0
        onClicked: panel.expanded = !panel.expanded
        RowLayout {
            anchors.fill: parent
            spacing: AppTheme.spacing.medium
            Icon { name: "cake"; color: AppTheme.primary }
            PlainLabel {
                text: "生日学生"
                font.bold: true
                color: AppTheme.onSurface
                Layout.fillWidth: true
            }
            Icon {
                name: panel.expanded ? "expand_more" : "chevron_right"
                color: AppTheme.onSurfaceVariant
            }
        }
    }
    Repeater {
        model: panel.expanded ? birthdays : null
        delegate: Item {
            id: birthdayRow
            required property string avatar
            required property string name
            required property string daysText
            objectName: "birthday_" + name
            Accessible.name: name
            Accessible.description: daysText
            width: panel.width
            height: AppTheme.size.rowWithSubtitle
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacing.large
                anchors.rightMargin: AppTheme.spacing.large
                spacing: AppTheme.spacing.medium
                AvatarView {
                    size: AppTheme.icon.avatar
                    source: birthdayRow.avatar
                    fallbackText: birthdayRow.name
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    PlainLabel { text: birthdayRow.name; color: AppTheme.onSurface; elide: Text.ElideRight; Layout.fillWidth: true }
                    PlainLabel { text: birthdayRow.daysText; color: AppTheme.onSurfaceVariant; elide: Text.ElideRight; Layout.fillWidth: true }
                }
            }
        }
    }
    Rectangle { width: panel.width; height: 1; color: AppTheme.outlineVariant }
}
