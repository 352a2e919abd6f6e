pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Students
import Quillo.Ui

// Chooses a student for the flow that opened the page: the catalogue's students on "内置", the
// user's own on "自定义". A tap answers with that student; leaving the page answers nothing. A long
// press opens the student's memory notebook above the picker, which still waits for its answer.
AppPage {
    id: page
    objectName: "studentPickerPage"
    routeName: Routes.studentPicker
    // The pick this page answers: the one waiting when it was made, or a later one while it
    // still shows (the page is not opened twice).
    property int requestId: 0
    property bool answered: false

    Component.onCompleted: page.requestId = QmlInteraction.studentPickId
    Component.onDestruction: QmlInteraction.cancelStudentPick(page.requestId)

    Connections {
        target: QmlInteraction
        function onStudentPickChanged() {
            if (!page.answered && QmlInteraction.studentPickId !== 0) page.requestId = QmlInteraction.studentPickId
        }
    }

    function choose(studentId) {
        if (page.answered) return
        page.answered = true
        QmlInteraction.answerStudentPick(page.requestId, studentId)
        Navigator.back()
    }

    StudentFilter {
        id: filter
        catalogue: StudentCatalogue
    }
    StudentPickerModel {
        id: builtinStudents
        catalogue: StudentCatalogue
        filter: filter
    }
    StudentPickerModel {
        id: customStudents
        catalogue: StudentCatalogue
        custom: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "pickerTabs"
            Layout.fillWidth: true
            TabButton { objectName: "tab_内置"; text: "内置"; Accessible.name: text }
            TabButton { objectName: "tab_自定义"; text: "自定义"; Accessible.name: text }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: AppTheme.spacing.medium
            spacing: AppTheme.spacing.medium
            PlainLabel {
                text: "学生"
                color: AppTheme.onSurface
            }
            TextField {
                id: searchField
                objectName: "studentSearch"
                Accessible.name: "搜索学生"
                Layout.fillWidth: true
                placeholderText: "支持游戏所支持的语言"
                onAccepted: {
                    builtinStudents.search(text)
                    customStudents.search(text)
                }
            }
            Button {
                objectName: "filterButton"
                text: "筛选"
                Accessible.name: text
                flat: true
                onClicked: filterDialog.open()
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            StudentGrid {
                objectName: "builtinGrid"
                model: builtinStudents
                onChosen: studentId => page.choose(studentId)
                onHeld: studentId => StudentNotebooks.openNotebook(studentId)
            }
            StudentGrid {
                objectName: "customGrid"
                model: customStudents
                onChosen: studentId => page.choose(studentId)
                onHeld: studentId => StudentNotebooks.openNotebook(studentId)
            }
        }
    }

    // Adds a custom student; only on the custom tab.
    RoundButton {
        objectName: "addCustomStudent"
        visible: tabs.currentIndex === 1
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
        onClicked: addDialog.open()
    }

    StudentFilterDialog {
        id: filterDialog
        filter: filter
        onFinished: confirmed => {
            builtinStudents.filterClosed(searchField.text, confirmed)
            customStudents.filterClosed(searchField.text, confirmed)
        }
    }

    AddCustomStudentDialog { id: addDialog }
}
