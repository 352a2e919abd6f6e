pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// "自定义学生列表": the user's own students. A tapped row offers delete, edit, the student's
// expression pictures and her memory notebook; the floating button adds one.
AppPage {
    id: page
    objectName: "customStudentListPage"
    routeName: Routes.customStudents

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

        delegate: ListRow {
            id: row
            required property int studentId
            required property string avatar
            required property string name
            required property string subtitle

            objectName: "customStudent_" + studentId
            width: ListView.view.width
            height: AppTheme.size.rowWithSubtitle
            restColour: AppTheme.expressive ? AppTheme.tileColour : "transparent"
            Accessible.name: row.name
            onClicked: {
                const dialog = choices.dialog()
                dialog.studentId = row.studentId
                dialog.open()
            }
            // Anchors rather than layouts: the first frame makes every visible row.
            AvatarView {
                id: rowAvatar
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                size: 48
                source: row.avatar
                fallbackText: row.name
            }
            Column {
                anchors.left: rowAvatar.right
                anchors.leftMargin: AppTheme.spacing.medium
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: AppTheme.spacing.tiny
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: row.name
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.bodyLarge
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: row.subtitle
                    color: AppTheme.onSurfaceVariant
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.bodyMedium
                    elide: Text.ElideRight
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
        contentItem: Icon { name: "add"; color: AppTheme.onPrimaryContainer }
        Accessible.name: "添加自定义学生"
        Material.background: AppTheme.primaryContainer
        Material.foreground: AppTheme.onPrimaryContainer
        Material.elevation: 6
        onClicked: studentDialog.dialog().openForAdd()
    }

    // The untitled choice for a tapped row; closing it without a choice is told.
    DialogLoader {
        id: choices
        host: page
        component: BaseDialog {
            id: choiceDialog
            objectName: "customStudentChoices"
            property int studentId: 0
            property bool chosen: false
            width: Math.min(AppTheme.size.dialogWidth * 0.8, page.width * 0.9)
            padding: AppTheme.spacing.small

            onAboutToShow: choiceDialog.chosen = false
            onClosed: if (!choiceDialog.chosen) students.choiceCancelled()

            function choose(action) {
                choiceDialog.chosen = true
                choiceDialog.close()
                if (action === 0) students.startDelete(choiceDialog.studentId)
                else if (action === 1) studentDialog.dialog().openForEdit(choiceDialog.studentId)
                else if (action === 2) students.openExpressions(choiceDialog.studentId)
                else StudentNotebooks.openNotebook(choiceDialog.studentId)
            }

            ColumnLayout {
                width: choiceDialog.availableWidth
                spacing: 0
                Repeater {
                    model: ["删除学生", "编辑学生信息", "管理自定义差分", "学生记忆"]
                    delegate: PlainItemDelegate {
                        id: choice
                        required property int index
                        required property string modelData
                        objectName: "choice_" + modelData
                        Layout.fillWidth: true
                        text: modelData
                        Accessible.name: modelData
                        onClicked: choiceDialog.choose(choice.index)
                    }
                }
            }
        }
    }

    DialogLoader {
        id: studentDialog
        host: page
        component: CustomStudentDialog {}
    }
}
