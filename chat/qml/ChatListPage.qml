pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Quillo.Chat
import Quillo.Students
import Quillo.Ui

// The chat list: upcoming birthdays, then one expandable panel per group with its chats. Tap
// opens a chat; a long press or a right click edits it.
Page {
    id: page
    objectName: "chatListPage"
    property string routeName: Routes.chatList
    property bool inPane: false

    background: Rectangle { color: AppTheme.surface }

    function editEntry(groupIndex, chatIndex, unread, title) {
        entryDialog.groupIndex = groupIndex
        entryDialog.chatIndex = chatIndex
        entryDialog.unread = unread
        entryDialog.tileTitle = title
        entryDialog.open()
    }

    ChatListModel {
        id: chats
        store: ChatListStore
        catalogue: StudentCatalogue
    }

    ListView {
        id: list
        objectName: "chatList"
        anchors.fill: parent
        clip: true
        model: chats
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // From its own file: an inline header would be bound to this file, and the view could
        // not create it.
        header: Qt.createComponent("BirthdayPanel.qml")

        delegate: DelegateChooser {
            role: "rowType"

            DelegateChoice {
                roleValue: "group"
                delegate: ItemDelegate {
                    id: groupRow
                    required property int groupIndex
                    required property string groupName
                    required property bool collapsed
                    objectName: "group_" + groupName
                    Accessible.name: groupName
                    width: ListView.view.width
                    height: AppTheme.size.row
                    onClicked: ChatListStore.toggleGroup(groupIndex)
                    contentItem: RowLayout {
                        spacing: AppTheme.spacing.small
                        ToolButton {
                            objectName: "groupMenu_" + groupRow.groupName
                            text: "⋮"
                            Accessible.name: "编辑分组"
                            font.pixelSize: AppTheme.text.glyph
                            onClicked: {
                                groupDialog.groupIndex = groupRow.groupIndex
                                groupDialog.groupName = groupRow.groupName
                                groupDialog.open()
                            }
                        }
                        Label {
                            text: groupRow.groupName
                            font.bold: true
                            color: AppTheme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: groupRow.collapsed ? "▸" : "▾"
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "chat"
                delegate: ItemDelegate {
                    id: chatRow
                    required property int groupIndex
                    required property int chatIndex
                    required property string chatTileUID
                    required property string title
                    required property string subtitle
                    required property string avatar
                    required property int unread
                    required property string unreadText
                    objectName: "chat_" + chatTileUID
                    Accessible.name: title
                    Accessible.description: unread !== 0 ? subtitle + "，" + unreadText + " 条未读" : subtitle
                    Accessible.onPressAction: ChatListFlows.startOpenChat(chatRow.groupIndex, chatRow.chatIndex)
                    width: ListView.view.width
                    height: AppTheme.size.rowWithSubtitle
                    down: pointer.pressed
                    // One area for both buttons: a tap opens the chat, a right click or a long
                    // press edits the entry.
                    MouseArea {
                        id: pointer
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => {
                            if (mouse.button === Qt.RightButton)
                                page.editEntry(chatRow.groupIndex, chatRow.chatIndex, chatRow.unread, chatRow.title)
                            else
                                ChatListFlows.startOpenChat(chatRow.groupIndex, chatRow.chatIndex)
                        }
                        onPressAndHold: mouse => {
                            if (mouse.button === Qt.LeftButton)
                                page.editEntry(chatRow.groupIndex, chatRow.chatIndex, chatRow.unread, chatRow.title)
                        }
                    }
                    contentItem: RowLayout {
                        spacing: AppTheme.spacing.medium
                        AvatarView {
                            size: AppTheme.icon.avatar
                            source: chatRow.avatar
                            fallbackText: chatRow.title
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                text: chatRow.title
                                color: AppTheme.onSurface
                                font.bold: true
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: chatRow.subtitle
                                color: AppTheme.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            objectName: "unreadBadge"
                            visible: chatRow.unread !== 0
                            text: chatRow.unreadText
                            color: "white"
                            font.pixelSize: AppTheme.text.caption
                            font.bold: true
                            horizontalAlignment: Text.AlignHCenter
                            topPadding: AppTheme.spacing.tiny
                            bottomPadding: AppTheme.spacing.tiny
                            leftPadding: AppTheme.spacing.small
                            rightPadding: AppTheme.spacing.small
                            Layout.minimumWidth: implicitHeight
                            background: Rectangle {
                                radius: AppTheme.radius.small
                                color: AppTheme.error
                            }
                        }
                    }
                }
            }
        }
    }

    GroupDialog { id: groupDialog }
    EntryDialog { id: entryDialog }
}
