pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// "自定义学生列表": the user's own students. A tapped row offers delete, edit and the
// student's expression pictures; the floating button adds one.
Page {
    id: page
    objectName: "customStudentListPage"
    property string routeName: Routes.customStudents
    property bool inPane: false

    background: Rectangle { color: AppTheme.surface }
    header: SimpleTitleBar { title: "自定义学生列表"; showBack: !page.inPane }

    CustomStudentListModel {
        id: students
        catalogue: StudentCatalogue
    }

    ListView {
        id: list
        objectName: "customStudentList"
        anchors.fill: parent
        anchors.margins: AppTheme.spacing.medium
        clip: true
        spacing: AppTheme.spacing.tiny
        model: students
        ScrollBar.vertical: ScrollBar {}
        // Room below the last row for the floating button.
        bottomMargin: AppTheme.size.fab + AppTheme.spacing.large

        delegate: ItemDelegate {
            id: row
            required property int studentId
            required property string avatar
            required property string name
            required property string subtitle

            objectName: "customStudent_" + studentId
            width: ListView.view.width
            Accessible.name: row.name
            onClicked: {
                choices.studentId = row.studentId
                choices.open()
            }
            background: Rectangle {
                color: row.down ? AppTheme.secondaryContainer : (AppTheme.expressive ? AppTheme.tileColour : "transparent")
                radius: AppTheme.tileRadius
            }
            contentItem: RowLayout {
                spacing: AppTheme.spacing.medium
                AvatarView {
                    size: 48
                    source: row.avatar
                    fallbackText: row.name
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.spacing.tiny
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        color: AppTheme.onSurface
                        font.pixelSize: AppTheme.bodyLarge
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.subtitle
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: AppTheme.bodyMedium
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "addCustomStudentRow"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: AppTheme.spacing.large
        width: AppTheme.size.fab
        height: AppTheme.size.fab
        radius: AppTheme.fabRadius
        text: "+"
        font.pixelSize: AppTheme.text.headline
        Accessible.name: "添加自定义学生"
        Material.background: AppTheme.primaryContainer
        Material.foreground: AppTheme.onPrimaryContainer
        Material.elevation: 6
        onClicked: studentDialog.openForAdd()
    }

    // The untitled choice for a tapped row; closing it without a choice is told.
    BaseDialog {
        id: choices
        objectName: "customStudentChoices"
        property int studentId: 0
        property bool chosen: false
        width: Math.min(AppTheme.size.dialogWidth * 0.8, page.width * 0.9)
        padding: AppTheme.spacing.small

        onAboutToShow: choices.chosen = false
        onClosed: if (!choices.chosen) students.choiceCancelled()

        function choose(action) {
            choices.chosen = true
            choices.close()
            if (action === 0) students.startDelete(choices.studentId)
            else if (action === 1) studentDialog.openForEdit(choices.studentId)
            else students.openExpressions(choices.studentId)
        }

        ColumnLayout {
            width: choices.availableWidth
            spacing: 0
            Repeater {
                model: ["删除学生", "编辑学生信息", "管理自定义差分"]
                delegate: ItemDelegate {
                    id: choice
                    required property int index
                    required property string modelData
                    objectName: "choice_" + modelData
                    Layout.fillWidth: true
                    text: modelData
                    Accessible.name: modelData
                    onClicked: choices.choose(choice.index)
                }
            }
        }
    }

    CustomStudentDialog { id: studentDialog }
}
