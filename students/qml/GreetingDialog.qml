import QtQuick
import QtQuick.Controls
import Quillo.Students
import Quillo.Ui

// "请输入自定义问候语": starts with the stored greeting; only "保存" stores the field's text.
BaseDialog {
    id: dialog
    objectName: "greetingDialog"
    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "请输入自定义问候语"

    onAboutToShow: greetingField.text = StudentSettings.greetingText
    onAccepted: StudentSettings.saveGreeting(greetingField.text)

    footer: DialogButtonBox {
        Button {
            objectName: "greetingSave"
            text: "保存"
            Accessible.name: text
            flat: true
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }

    TextField {
        id: greetingField
        objectName: "greetingField"
        Accessible.name: "问候语"
        width: dialog.availableWidth
        onAccepted: dialog.accept()
    }
}
