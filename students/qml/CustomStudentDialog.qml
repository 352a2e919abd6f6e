import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// "学生信息": adds or edits a custom student from the custom student list. "保存" closes it and
// applies the texts when they pass; closing it any other way changes nothing.
BaseDialog {
    id: dialog
    objectName: "customStudentDialog"
    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "学生信息"

    // 0 adds; a custom student's id edits that student.
    property int editingId: 0

    function openForAdd() {
        dialog.editingId = 0
        dialog.open()
    }
    function openForEdit(studentId) {
        dialog.editingId = studentId
        dialog.open()
    }

    CustomStudentDraft {
        id: draft
        catalogue: StudentCatalogue
    }

    // The fields are filled here rather than bound: an edit of a field ends a binding.
    onAboutToShow: {
        if (dialog.editingId > 0) draft.startEdit(dialog.editingId)
        else draft.startAdd()
        idField.text = draft.idText
        nameField.text = draft.nameText
    }
    onAccepted: draft.save()

    footer: DialogButtonBox {
        Button {
            objectName: "studentInfoSave"
            text: "保存"
            flat: true
            Accessible.name: "保存"
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        // The avatar area is the picture button.
        AbstractButton {
            objectName: "studentInfoAvatar"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 100
            implicitHeight: 100
            Accessible.name: "选择头像"
            onClicked: draft.pickAvatar()
            background: Rectangle {
                radius: AppTheme.cardRadius
                color: AppTheme.secondaryContainer
                clip: true
                Image {
                    objectName: "studentInfoPreview"
                    anchors.fill: parent
                    visible: draft.avatar.length > 0
                    source: visible ? draft.preview : ""
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 200
                    sourceSize.height: 200
                }
            }
            contentItem: Item {
                PlainLabel {
                    objectName: "studentInfoAvatarState"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: AppTheme.spacing.tiny
                    padding: AppTheme.spacing.tiny
                    text: draft.avatarState
                    color: AppTheme.onSecondaryContainer
                    font.pixelSize: AppTheme.bodyMedium
                    background: Rectangle {
                        radius: AppTheme.spacing.small
                        color: AppTheme.secondaryContainer
                        opacity: 0.85
                    }
                }
            }
        }
        PlainLabel {
            text: "ID"
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: idField
            objectName: "studentInfoId"
            Layout.fillWidth: true
            placeholderText: "请输入6位数字ID"
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.name: "ID"
            onTextChanged: draft.idText = text
        }
        PlainLabel {
            text: "姓名"
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: nameField
            objectName: "studentInfoName"
            Layout.fillWidth: true
            placeholderText: "请使用空格分割姓和名"
            Accessible.name: "姓名"
            onTextChanged: draft.nameText = text
        }
    }
}
