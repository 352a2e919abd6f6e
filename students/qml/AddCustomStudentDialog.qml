import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// Adds a custom student from the picker: id (a free one proposed), name, and an avatar picked
// through the picture button. "保存" closes it and adds when the texts pass; closing it any
// other way adds nothing.
BaseDialog {
    id: dialog
    objectName: "addCustomStudentDialog"
    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "添加自定义学生"

    CustomStudentDraft {
        id: draft
        catalogue: StudentCatalogue
    }

    onAboutToShow: draft.startAdd()
    onAccepted: draft.save()

    footer: DialogButtonBox {
        Button {
            objectName: "customStudentSave"
            text: "保存"
            Accessible.name: text
            flat: true
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        PlainLabel {
            text: "ID"
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            objectName: "customStudentId"
            Accessible.name: "ID"
            Layout.fillWidth: true
            placeholderText: "请输入6位数字ID"
            inputMethodHints: Qt.ImhDigitsOnly
            text: draft.idText
            onTextChanged: draft.idText = text
        }
        PlainLabel {
            text: "姓名"
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            objectName: "customStudentName"
            Accessible.name: "姓名"
            Layout.fillWidth: true
            placeholderText: "请使用空格分割姓和名"
            text: draft.nameText
            onTextChanged: draft.nameText = text
        }
        // The preview is the picture button.
        AbstractButton {
            objectName: "customStudentAvatar"
            Layout.topMargin: AppTheme.spacing.small
            implicitWidth: 80
            implicitHeight: 80
            Accessible.name: "选择头像"
            onClicked: draft.pickAvatar()
            contentItem: AvatarView {
                objectName: "customStudentPreview"
                size: 80
                source: draft.preview
            }
        }
    }
}
