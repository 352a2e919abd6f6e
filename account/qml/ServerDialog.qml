pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Account
import Quillo.Ui

// "服务器": the address of the account server. The draft checks and stores it; a blank field
// goes back to the built-in server.
BaseDialog {
    id: dialog
    objectName: "serverDialog"

    width: Math.min(AppTheme.size.dialogWidth + 60, parent ? parent.width * 0.95 : 420)
    title: "服务器"

    readonly property ServerAddressDraft draft: AccountPages.newServerAddressDraft(dialog)
    Connections {
        target: dialog.draft
        function onSaved() { dialog.close() }
    }

    // Filled once as the dialog opens; from then on the field is the user's.
    onAboutToShow: {
        dialog.draft.load()
        addressField.text = dialog.draft.text
        addressField.forceActiveFocus()
        addressField.selectAll()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        PlainLabel {
            text: "服务器地址"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.bodyMedium
        }
        TextField {
            id: addressField
            objectName: "serverAddressInput"
            Layout.fillWidth: true
            Accessible.name: "服务器地址"
            placeholderText: dialog.draft.builtInAddress
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextChanged: dialog.draft.text = text
            onAccepted: dialog.draft.confirm()
        }
        PlainLabel {
            objectName: "serverAddressHint"
            Layout.fillWidth: true
            text: "http:// 或 https:// 开头，留空则使用内置服务器"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "serverDialogCancel"
            text: "取消"
            Accessible.name: text
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "serverDialogConfirm"
            text: "确定"
            Accessible.name: text
            flat: true
            onClicked: dialog.draft.confirm()
        }
    }
}
