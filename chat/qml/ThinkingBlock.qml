import QtQuick
import QtQuick.Controls
import Quillo.Ui

// A reply's thinking: folded under "思考过程" until the reader opens it, then shown in muted
// plain text beside a thin rule, selectable like the reply.
Column {
    id: block
    property string text
    property real maxWidth: 300
    property bool open: false
    // Still being written: the header says so.
    property bool writing: false

    spacing: 4

    AbstractButton {
        id: toggle
        objectName: "thinkingToggle"
        Accessible.role: Accessible.Button
        Accessible.name: "思考过程"
        Accessible.description: block.open ? "收起" : "展开"
        implicitWidth: contentItem.implicitWidth + 8
        implicitHeight: contentItem.implicitHeight + 6
        onClicked: block.open = !block.open
        background: Rectangle {
            radius: height / 2
            color: AppTheme.surfaceContainerHighest
            opacity: toggle.hovered ? 0.9 : 0.6
        }
        contentItem: Row {
            leftPadding: 4
            topPadding: 3
            spacing: 2
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: parent.topPadding / 2
                name: block.open ? "expand_more" : "chevron_right"
                size: AppTheme.icon.tiny
                color: AppTheme.onSurfaceVariant
            }
            PlainLabel {
                text: "思考过程" + (block.writing ? " …" : "")
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.text.caption
            }
        }
    }

    Row {
        visible: block.open
        spacing: 8
        Rectangle {
            width: 2
            height: thought.height
            color: AppTheme.outlineVariant
        }
        TextEdit {
            id: thought
            objectName: "thinkingText"
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            text: block.text
            color: AppTheme.onSurfaceVariant
            selectionColor: AppTheme.primary
            selectedTextColor: AppTheme.onPrimary
            font.pixelSize: AppTheme.bodyMedium
            wrapMode: TextEdit.Wrap
            width: Math.min(implicitWidth, Math.max(80, block.maxWidth - 10))
        }
    }
}
