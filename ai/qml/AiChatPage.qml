pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ai
import Quillo.Chat
import Quillo.Platform
import Quillo.Students
import Quillo.Ui

// The screen of the open AI conversation: its messages, the status of a reply, the input, the
// participants the model may speak as, and the conversation's configuration dialog.
AppPage {
    id: page
    objectName: "aiChatPage"
    routeName: Routes.aiChat
    // The chat the route opened; the session works on the open conversation, which is that chat.
    property string chatTileUID
    property bool participantsShown: false
    // The message to show and mark when the chat opens (a search hit), -1 for the newest.
    property int focusMessage: -1

    readonly property AiChatSession session: AiPages.newChatSession(page)
    Connections {
        target: page.session
        function onScrollToNewestRequested() { messages.positionViewAtEnd() }
    }
    Component.onCompleted: {
        page.session.openChatState()
        if (page.focusMessage >= 0) messages.showMessage(page.focusMessage)
    }

    MessageListModel {
        id: messageModel
        conversation: OpenConversation
        catalogue: StudentCatalogue
    }

    title: page.session.title
    titleBarName: "aiChatTitleBar"
    titleBarActions: [
        ToolButton {
            objectName: "aiSettingsButton"
            contentItem: Icon { name: "settings" }
            Accessible.name: "API 设置"
            ToolTip.visible: hovered
            ToolTip.text: "API 设置"
            onClicked: configDialog.open()
        },
        ToolButton {
            objectName: "aiClearButton"
            contentItem: Icon { name: "close" }
            Accessible.name: "清除对话"
            onClicked: page.session.startClearConversation()
        },
        ToolButton {
            objectName: "aiSaveButton"
            contentItem: Icon { name: "check" }
            Accessible.name: "保存"
            onClicked: page.session.startSave()
        }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            MessageList {
                id: messages
                objectName: "aiMessages"
                anchors.fill: parent
                anchors.margins: AppTheme.spacing.small
                model: messageModel
                markdown: true
                // A right click or a long press opens the message's menu.
                function menuAt(point) {
                    const row = indexAt(point.x + contentX, point.y + contentY)
                    if (row < 0) return
                    const actions = page.session.messageActions(row)
                    if (actions.length === 0) return
                    messageMenu.row = row
                    messageMenu.actions = actions
                    messageMenu.popup()
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: eventPoint => messages.menuAt(eventPoint.position)
                }
                TapHandler {
                    onLongPressed: messages.menuAt(point.position)
                }
                // The reply being written, below the messages until it joins them. From its own
                // file: an inline footer would be bound to this file, and the view could not
                // create it; so its values are bound here once it exists.
                footer: Qt.createComponent("AiDraftMessage.qml")
                onFooterItemChanged: {
                    const draft = footerItem
                    if (!draft) return
                    draft.width = Qt.binding(() => messages.width)
                    draft.topGap = Qt.binding(() => messages.spacing)
                    draft.shown = Qt.binding(() => page.session.busy)
                    draft.text = Qt.binding(() => page.session.busy ? page.session.draft : "")
                    draft.reasoning = Qt.binding(() => page.session.busy ? page.session.draftReasoning : "")
                    draft.name = Qt.binding(() => page.session.title)
                    draft.studentId = Qt.binding(() => page.session.studentId)
                    draft.skinIndex = Qt.binding(() => page.session.skinIndex)
                    draft.heightChanged.connect(() => { if (messages.following) messages.positionViewAtEnd() })
                }
            }
            PlainLabel {
                objectName: "aiEmptyText"
                anchors.centerIn: parent
                visible: messages.count === 0
                text: "开始 AI 对话"
                color: "grey"
            }
        }

        PlainLabel {
            objectName: "aiStatus"
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacing.medium
            visible: page.session.busy
            text: page.session.statusText
            color: AppTheme.onSurfaceVariant
        }

        // The participants the model may speak as; a tap switches the student and skin.
        ListView {
            objectName: "aiParticipants"
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            visible: page.participantsShown
            orientation: ListView.Horizontal
            spacing: AppTheme.spacing.medium
            clip: true
            model: page.session.participants
            delegate: AbstractButton {
                id: participant
                required property string modelData
                readonly property var parts: modelData.split("||")
                objectName: "participant_" + modelData
                Accessible.name: StudentCatalogue.displayName(Number(parts[0]) || 0, Number(parts[1]) || 0)
                width: 80
                height: 110
                onClicked: page.session.chooseParticipant(modelData)
                contentItem: AvatarView {
                    anchors.centerIn: parent
                    studentId: Number(participant.parts[0]) || 0
                    skinIndex: Number(participant.parts[1]) || 0
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: AppTheme.spacing.small
            spacing: AppTheme.spacing.small
            AbstractButton {
                objectName: "aiStudentAvatar"
                Accessible.name: "切换学生"
                Accessible.description: page.session.title
                implicitWidth: AppTheme.icon.avatar
                implicitHeight: AppTheme.icon.avatar
                onClicked: page.participantsShown = !page.participantsShown
                contentItem: AvatarView {
                    size: AppTheme.icon.avatar
                    studentId: page.session.studentId
                    skinIndex: page.session.skinIndex
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.maximumHeight: 120
                TextArea {
                    id: input
                    objectName: "aiInput"
                    placeholderText: "输入..."
                    Accessible.name: "输入消息"
                    wrapMode: TextEdit.Wrap
                    // Enter sends; Shift+Enter starts a new line.
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        page.send()
                    }
                    Keys.onEnterPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        page.send()
                    }
                    // Escape stops a running reply, before the application's back shortcut can take
                    // it; otherwise it goes on to leave the screen.
                    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && page.session.busy
                    Keys.onEscapePressed: event => {
                        if (page.session.busy) page.session.stop()
                        else event.accepted = false
                    }
                }
            }
            ToolButton {
                objectName: "aiImageButton"
                contentItem: Icon { name: "image" }
                Accessible.name: "发送图片"
                ToolTip.visible: hovered
                ToolTip.text: "发送图片"
                onClicked: if (!page.session.busy) page.session.pickAndSendImage()
            }
            ToolButton {
                objectName: "aiSendButton"
                contentItem: Icon { name: "send" }
                Accessible.name: "发送"
                visible: !page.session.busy
                onClicked: page.send()
            }
            // While a reply runs, the send button's place holds the stop button.
            ToolButton {
                objectName: "aiStopButton"
                contentItem: Icon { name: "stop" }
                Accessible.name: "停止"
                ToolTip.visible: hovered
                ToolTip.text: "停止"
                visible: page.session.busy
                onClicked: page.session.stop()
            }
        }
    }

    function send() {
        page.session.sendText(input.text)
        input.text = ""
    }

    AiConfigDialog {
        id: configDialog
        session: page.session
    }

    // What can be done with one message; the session says which actions apply to it.
    Menu {
        id: messageMenu
        objectName: "messageMenu"
        property int row: -1
        property var actions: []
        // Back closes the menu, not the page under it.
        onAboutToShow: Navigator.dialogOpened(messageMenu, true)
        onClosed: Navigator.dialogClosed(messageMenu)

        component ActionItem: MenuItem {
            required property string choice
            objectName: "messageMenu_" + choice
            Accessible.name: text
            visible: messageMenu.actions.indexOf(choice) >= 0
            height: visible ? implicitHeight : 0
        }
        ActionItem {
            choice: "copy"
            text: "复制"
            onTriggered: messageModel.copyMessage(messageMenu.row)
        }
        ActionItem {
            choice: "regenerate"
            text: "重新生成"
            onTriggered: page.session.regenerate(messageMenu.row)
        }
        ActionItem {
            choice: "edit"
            text: "编辑并重新发送"
            onTriggered: editDialog.openFor(messageMenu.row)
        }
        ActionItem {
            choice: "delete"
            text: "删除"
            onTriggered: page.session.deleteMessage(messageMenu.row)
        }
    }

    // The teacher's message, to be changed and sent again.
    BaseDialog {
        id: editDialog
        objectName: "editMessageDialog"
        property int row: -1
        width: Math.min(480, page.width * 0.95)
        title: "编辑并重新发送"

        function openFor(row) {
            editDialog.row = row
            const items = messageModel.data(messageModel.index(row, 0), MessageListModel.ItemsRole)
            editField.text = items && items.length > 0 ? items[0] : ""
            open()
            editField.forceActiveFocus()
            editField.cursorPosition = editField.length
        }

        ScrollView {
            implicitWidth: editDialog.availableWidth
            implicitHeight: Math.min(240, Math.max(96, editField.implicitHeight))
            TextArea {
                id: editField
                objectName: "editMessageInput"
                Accessible.name: "消息内容"
                wrapMode: TextEdit.Wrap
                padding: 10
                // Framed, so the text reads as something to edit.
                background: Rectangle {
                    color: "transparent"
                    radius: 4
                    border.width: editField.activeFocus ? 2 : 1
                    border.color: editField.activeFocus ? AppTheme.primary : AppTheme.outline
                }
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "editMessageCancel"
                text: "取消"
                Accessible.name: text
                flat: true
                onClicked: editDialog.close()
            }
            Button {
                objectName: "editMessageSend"
                text: "发送"
                Accessible.name: text
                flat: true
                onClicked: {
                    editDialog.close()
                    page.session.editAndResend(editDialog.row, editField.text)
                }
            }
        }
    }
}
