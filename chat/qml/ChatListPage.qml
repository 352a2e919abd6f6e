pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Quillo.Chat
import Quillo.Platform
import Quillo.Students
import Quillo.Ui

// The chat list: upcoming birthdays, then one expandable panel per group with its chats. Tap
// opens a chat; a long press or a right click edits it.
AppPage {
    id: page
    objectName: "chatListPage"
    routeName: Routes.chatList
    // Shown inside a home, under the home's own top.
    titleBarShown: false

    function editEntry(groupIndex, chatIndex, unread, title) {
        const dialog = entryDialog.dialog()
        dialog.groupIndex = groupIndex
        dialog.chatIndex = chatIndex
        dialog.unread = unread
        dialog.tileTitle = title
        dialog.open()
    }

    // Ctrl+F and the homes' search buttons: the field takes the keys, and the search shows.
    function focusSearch() {
        ConversationSearch.begin()
        searchField.forceActiveFocus()
        searchField.selectAll()
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.visible
        onActivated: page.focusSearch()
    }

    ChatListModel {
        id: chats
        store: ChatListStore
        catalogue: StudentCatalogue
        // Empty in the narrow layout, which has no pane: no row is marked there.
        openChat: Navigator.paneChat
    }

    // The search over every conversation: its field stays above the list, and its panel takes
    // the list's place while it is in use. Enter opens the first hit; back (Escape) closes it.
    TextField {
        id: searchField
        objectName: "searchField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.spacing.small
        height: AppTheme.size.searchField
        topPadding: 0
        bottomPadding: 0
        leftPadding: AppTheme.spacing.medium
        rightPadding: AppTheme.spacing.medium + (closeSearch.visible ? closeSearch.width : 0)
        placeholderText: "搜索聊天记录"
        Accessible.name: "搜索聊天记录"
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.bodyMedium
        text: ConversationSearch.query
        background: Rectangle {
            radius: height / 2
            color: AppTheme.surfaceContainerHighest
            border.width: searchField.activeFocus ? 2 : 0
            border.color: AppTheme.primary
        }
        // Pressed or typed into; focus alone (given back when a dialog closes) shows no search.
        onPressed: ConversationSearch.begin()
        onTextEdited: {
            ConversationSearch.begin()
            ConversationSearch.query = text
        }
        onAccepted: ConversationSearch.openFirstHit()

        ListRow {
            id: closeSearch
            objectName: "searchClose"
            visible: ConversationSearch.active
            ownsItsTaps: true
            Accessible.name: "关闭搜索"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height
            height: parent.height
            radius: height / 2
            leftPadding: 0
            rightPadding: 0
            verticalPadding: 0
            onClicked: {
                ConversationSearch.close()
                page.forceActiveFocus()
            }
            Icon {
                anchors.centerIn: parent
                name: "close"
                size: AppTheme.icon.compact
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    ListView {
        id: list
        objectName: "chatList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        // The field's place, fixed: the list is laid out once, not again when the field is.
        anchors.topMargin: AppTheme.size.searchField + 2 * AppTheme.spacing.small
        anchors.bottom: parent.bottom
        visible: !ConversationSearch.active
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
                delegate: ListRow {
                    id: groupRow
                    required property int groupIndex
                    required property string groupName
                    required property bool collapsed
                    objectName: "group_" + groupName
                    Accessible.name: groupName
                    width: ListView.view.width
                    height: AppTheme.size.row
                    radius: 0
                    leftPadding: AppTheme.spacing.small
                    onClicked: ChatListStore.toggleGroup(groupIndex)
                    // Anchors rather than layouts: the first frame makes every visible row.
                    // A plain round button: a list can hold many groups, and each made the
                    // style's tool button with its ripple.
                    ListRow {
                        id: groupMenu
                        objectName: "groupMenu_" + groupRow.groupName
                        ownsItsTaps: true
                        Accessible.name: "编辑分组"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: AppTheme.size.row - 2 * AppTheme.spacing.small
                        height: width
                        radius: width / 2
                        leftPadding: 0
                        rightPadding: 0
                        verticalPadding: 0
                        onClicked: {
                            const dialog = groupDialog.dialog()
                            dialog.groupIndex = groupRow.groupIndex
                            dialog.groupName = groupRow.groupName
                            dialog.open()
                        }
                        Icon {
                            anchors.centerIn: parent
                            name: "more_vert"
                            color: AppTheme.onSurface
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.left: groupMenu.right
                        anchors.leftMargin: AppTheme.spacing.small
                        anchors.right: fold.left
                        anchors.rightMargin: AppTheme.spacing.small
                        anchors.verticalCenter: parent.verticalCenter
                        text: groupRow.groupName
                        font.family: AppTheme.fontFamily
                        font.pixelSize: AppTheme.bodyMedium
                        font.bold: true
                        color: AppTheme.onSurface
                        elide: Text.ElideRight
                    }
                    Icon {
                        id: fold
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: groupRow.collapsed ? "chevron_right" : "expand_more"
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }

            DelegateChoice {
                roleValue: "chat"
                delegate: ListRow {
                    id: chatRow
                    required property int groupIndex
                    required property int chatIndex
                    required property string chatTileUID
                    required property string title
                    required property string subtitle
                    required property string avatar
                    required property int unread
                    required property string unreadText
                    // The chat the wide home's pane shows.
                    required property bool selected
                    objectName: "chat_" + chatTileUID
                    Accessible.name: title
                    Accessible.description: unread !== 0 ? subtitle + "，" + unreadText + " 条未读" : subtitle
                    width: ListView.view.width
                    height: AppTheme.size.rowWithSubtitle
                    radius: 0
                    restColour: selected ? AppTheme.secondaryContainer : "transparent"
                    // A tap opens the chat; a right click or a long press edits the entry.
                    onClicked: ChatListFlows.startOpenChat(chatRow.groupIndex, chatRow.chatIndex)
                    onRightClicked: page.editEntry(chatRow.groupIndex, chatRow.chatIndex, chatRow.unread, chatRow.title)
                    onPressAndHold: page.editEntry(chatRow.groupIndex, chatRow.chatIndex, chatRow.unread, chatRow.title)
                    // Anchors rather than layouts: the first frame makes every visible row.
                    AvatarView {
                        id: chatAvatar
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        size: AppTheme.icon.avatar
                        source: chatRow.avatar
                        fallbackText: chatRow.title
                    }
                    Column {
                        anchors.left: chatAvatar.right
                        anchors.leftMargin: AppTheme.spacing.medium
                        anchors.right: badge.visible ? badge.left : parent.right
                        anchors.rightMargin: badge.visible ? AppTheme.spacing.medium : 0
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: chatRow.title
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.bodyMedium
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: chatRow.subtitle
                            color: AppTheme.onSurfaceVariant
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.bodyMedium
                            elide: Text.ElideRight
                        }
                    }
                    // A plain rectangle and text: a label with a background is a control.
                    Rectangle {
                        id: badge
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chatRow.unread !== 0
                        width: Math.max(badgeText.implicitWidth + 2 * AppTheme.spacing.small, height)
                        height: badgeText.implicitHeight + 2 * AppTheme.spacing.tiny
                        radius: AppTheme.radius.small
                        color: AppTheme.error
                        Text {
                            id: badgeText
                            textFormat: Text.PlainText
                            objectName: "unreadBadge"
                            anchors.centerIn: parent
                            text: chatRow.unreadText
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                            font.bold: true
                        }
                    }
                }
            }
        }
    }

    // Made the first time the search is used: the chat list's first frame does not wait for it.
    ShownOnceLoader {
        id: searchPanel
        anchors.fill: list
        shown: ConversationSearch.active
        source: Qt.resolvedUrl("SearchPanel.qml")
        // Back closes the search before anything else while it shows; a page opened over the
        // home (a hit's chat) goes back first.
        readonly property bool onTop: ConversationSearch.active && page.visible
        function close() {
            ConversationSearch.close()
            page.forceActiveFocus()
        }
        onOnTopChanged: onTop ? Navigator.dialogOpened(searchPanel) : Navigator.dialogClosed(searchPanel)
        Component.onDestruction: Navigator.dialogClosed(searchPanel)
    }

    DialogLoader {
        id: groupDialog
        host: page
        component: GroupDialog {}
    }
    DialogLoader {
        id: entryDialog
        host: page
        component: EntryDialog {}
    }
}
