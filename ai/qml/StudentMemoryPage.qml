pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Ai
import Quillo.Chat
import Quillo.Students
import Quillo.Ui

// "学生记忆": what one student remembers of the teacher, shared by every chat with her. Pinned
// the add button writes one by hand.
// The add button writes one by hand.
AppPage {
    id: page
    objectName: "studentMemoryPage"
    routeName: Routes.studentMemory
    property int studentId: 0

    title: memory.title

    StudentMemoryModel {
        id: memory
        notebooks: StudentNotebooks
        catalogue: StudentCatalogue
        chats: ChatListStore
        studentId: page.studentId
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.visible
        onActivated: {
            searchField.forceActiveFocus()
            searchField.selectAll()
        }
    }

    TextField {
        id: searchField
        objectName: "memorySearchField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.spacing.small
        height: AppTheme.size.searchField
        topPadding: 0
        bottomPadding: 0
        leftPadding: AppTheme.spacing.medium
        rightPadding: AppTheme.spacing.medium
        placeholderText: "搜索记忆"
        Accessible.name: "搜索记忆"
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.bodyMedium
        selectByMouse: true
        background: Rectangle {
            radius: height / 2
            color: AppTheme.surfaceContainerHighest
            border.width: searchField.activeFocus ? 2 : 0
            border.color: AppTheme.primary
        }
        onTextChanged: memory.query = text
    }

    ListView {
        id: list
        objectName: "memoryList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: searchField.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: AppTheme.spacing.medium
        anchors.rightMargin: AppTheme.spacing.medium
        anchors.topMargin: AppTheme.spacing.small
        clip: true
        spacing: AppTheme.spacing.small
        model: memory
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // Room below the last row for the floating button.
        bottomMargin: AppTheme.size.fab + AppTheme.spacing.large

        delegate: Rectangle {
            id: row
            required property string memoryId
            required property string text
            required property string source
            required property string timeText
            required property bool pinned

            objectName: "memoryRow_" + memoryId
            width: ListView.view.width
            height: body.implicitHeight + 2 * AppTheme.spacing.medium
            radius: AppTheme.cardRadius
            color: row.pinned ? AppTheme.secondaryContainer : AppTheme.card
            border.color: AppTheme.outlineVariant
            border.width: AppTheme.dark || row.pinned ? 0 : 1
            Accessible.role: Accessible.ListItem
            Accessible.name: (row.pinned ? "置顶，" : "") + row.text

            ColumnLayout {
                id: body
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: AppTheme.spacing.medium
                spacing: AppTheme.spacing.small

                // What the model or the teacher wrote: always characters, never markup.
                Text {
                    objectName: "memoryText_" + row.memoryId
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: row.text
                    wrapMode: Text.Wrap
                    color: row.pinned ? AppTheme.onSecondaryContainer : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.bodyLarge
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.spacing.small

                    Rectangle {
                        objectName: "memoryPinMark_" + row.memoryId
                        visible: row.pinned
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: pinMark.implicitWidth + 2 * AppTheme.spacing.small
                        implicitHeight: pinMark.implicitHeight + AppTheme.spacing.tiny
                        radius: height / 2
                        color: AppTheme.primary
                        Text {
                            id: pinMark
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: "置顶"
                            color: AppTheme.onPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            objectName: "memorySource_" + row.memoryId
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: row.source
                            elide: Text.ElideRight
                            color: AppTheme.onSurfaceVariant
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                        }
                        Text {
                            objectName: "memoryTime_" + row.memoryId
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: row.timeText
                            elide: Text.ElideRight
                            color: AppTheme.onSurfaceVariant
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                        }
                    }
                    ToolButton {
                        objectName: "memoryEdit_" + row.memoryId
                        text: "编辑"
                        Accessible.name: "编辑记忆"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: AppTheme.bodyMedium
                        onClicked: editor.dialog().openFor(row.memoryId, row.text)
                    }
                    ToolButton {
                        objectName: "memoryPin_" + row.memoryId
                        text: row.pinned ? "取消置顶" : "置顶"
                        Accessible.name: text
                        font.family: AppTheme.fontFamily
                        font.pixelSize: AppTheme.bodyMedium
                        onClicked: memory.togglePinned(row.memoryId)
                    }
                    ToolButton {
                        objectName: "memoryDelete_" + row.memoryId
                        text: "删除"
                        Accessible.name: "删除记忆"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: AppTheme.bodyMedium
                        Material.foreground: AppTheme.error
                        onClicked: memory.startDelete(row.memoryId)
                    }
                }
            }
        }
    }

    PlainLabel {
        objectName: "memoryEmpty"
        anchors.centerIn: list
        width: Math.min(implicitWidth, list.width - 2 * AppTheme.spacing.large)
        visible: memory.emptyText !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: memory.emptyText
        color: AppTheme.onSurfaceVariant
        font.pixelSize: AppTheme.bodyLarge
    }

    RoundButton {
        objectName: "memoryAddButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: AppTheme.spacing.large
        width: AppTheme.size.fab
        height: AppTheme.size.fab
        radius: AppTheme.fabRadius
        contentItem: Icon { name: "add"; color: AppTheme.onPrimaryContainer }
        Accessible.name: "添加记忆"
        Material.background: AppTheme.primaryContainer
        Material.foreground: AppTheme.onPrimaryContainer
        Material.elevation: 6
        onClicked: editor.dialog().openFor("", "")
    }

    // One dialog for a new entry (no id) and a correction; a refused text keeps it open.
    DialogLoader {
        id: editor
        host: page
        component: BaseDialog {
            id: editDialog
            objectName: "memoryEditDialog"
            property string memoryId: ""
            title: editDialog.memoryId === "" ? "添加记忆" : "编辑记忆"
            width: Math.min(AppTheme.size.dialogWidth + 60, page.width * 0.92)

            function openFor(id, text) {
                editDialog.memoryId = id
                editField.text = text
                editDialog.open()
            }
            function confirm() {
                const done = editDialog.memoryId === "" ? memory.add(editField.text)
                                                        : memory.edit(editDialog.memoryId, editField.text)
                if (done) editDialog.close()
            }

            onOpened: {
                editField.forceActiveFocus()
                editField.cursorPosition = editField.length
            }

            ColumnLayout {
                width: editDialog.availableWidth
                spacing: AppTheme.spacing.tiny
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(Math.max(editField.implicitHeight, editField.font.pixelSize * 5),
                                                     page.height * 0.4)
                    TextArea {
                        id: editField
                        objectName: "memoryEditField"
                        Accessible.name: "记忆内容"
                        placeholderText: "老师想让她记住的事"
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        font.family: AppTheme.fontFamily
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
                PlainLabel {
                    objectName: "memoryEditLength"
                    Layout.alignment: Qt.AlignRight
                    text: memory.lengthText(editField.text)
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: AppTheme.text.caption
                }
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "memoryEditCancel"
                    text: "取消"
                    Accessible.name: text
                    flat: true
                    onClicked: editDialog.close()
                }
                Button {
                    objectName: "memoryEditOk"
                    text: "确定"
                    Accessible.name: text
                    flat: true
                    onClicked: editDialog.confirm()
                }
            }
        }
    }
}
