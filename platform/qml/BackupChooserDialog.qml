pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform

// The backup chooser QmlInteraction shows when the server lists several backups: a tapped row
// answers it; every other way of closing it answers nothing.
PlainDialog {
    id: dialog
    objectName: "backupChooser"
    // The request this dialog shows; kept while it fades out so a late close answers nothing new.
    property int requestId: 0

    width: 320
    height: 360
    padding: 8
    title: QmlInteraction.backupChoiceTitle

    onAboutToShow: Navigator.dialogOpened(dialog)
    onClosed: {
        Navigator.dialogClosed(dialog)
        QmlInteraction.cancelBackupChoice(dialog.requestId)
    }

    Connections {
        target: QmlInteraction
        function onBackupChoiceChanged() {
            if (QmlInteraction.backupChoiceId !== 0) {
                dialog.requestId = QmlInteraction.backupChoiceId
                dialog.open()
            } else if (dialog.visible) {
                dialog.close()
            }
        }
    }

    ListView {
        objectName: "backupChoiceList"
        anchors.fill: parent
        clip: true
        model: QmlInteraction.backupChoiceRows
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: choice
            required property int index
            required property string title
            required property string detail
            objectName: "backupChoice_" + index
            width: ListView.view.width
            Accessible.name: title + " " + detail
            onClicked: QmlInteraction.answerBackupChoice(dialog.requestId, choice.index)
            contentItem: RowLayout {
                spacing: 12
                // An archive box: lid, body and handle.
                Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Rectangle { x: 2; y: 4; width: 20; height: 5; radius: 1; color: "transparent"; border.width: 2; border.color: choice.palette.highlight }
                    Rectangle { x: 4; y: 9; width: 16; height: 12; radius: 1; color: "transparent"; border.width: 2; border.color: choice.palette.highlight }
                    Rectangle { x: 9; y: 12; width: 6; height: 2; color: choice.palette.highlight }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { textFormat: Text.PlainText; Layout.fillWidth: true; text: choice.title; elide: Text.ElideMiddle }
                    Label { textFormat: Text.PlainText; Layout.fillWidth: true; text: choice.detail; opacity: 0.7; font.pixelSize: 12; elide: Text.ElideRight }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "backupChooserCancel"
            text: "取消"
            Accessible.name: text
            flat: true
            onClicked: dialog.close()
        }
    }
}
