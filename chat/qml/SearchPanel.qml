pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Quillo.Chat
import Quillo.Ui

// Search over every conversation, drawn over the chat list while it is in use: the filters, how
// far the index is, the count, and the hits grouped by chat. The field that drives it is the
// chat list's (SearchField); Escape there closes it.
Rectangle {
    id: panel
    objectName: "searchPanel"
    color: AppTheme.surface
    visible: ConversationSearch.active
    // Hidden is not enough in this Qt: its rows' handlers would still take the chat list's taps.
    enabled: visible

    // The matches in the theme's colour, also after the theme changes.
    readonly property color matchColour: AppTheme.primary
    onMatchColourChanged: ConversationSearch.results.highlight = matchColour
    Component.onCompleted: ConversationSearch.results.highlight = matchColour

    // A chip of the filter row; its text may be a student's name, so it is drawn as characters.
    // A chip that a tap clears shows a close icon after its text.
    component Chip: ListRow {
        id: chip
        property string label
        property bool checked
        property bool clears: false
        implicitWidth: chipText.implicitWidth + (clears ? clearIcon.width : 0) + leftPadding + rightPadding
        height: AppTheme.size.chip
        radius: height / 2
        leftPadding: AppTheme.spacing.medium
        rightPadding: AppTheme.spacing.medium
        verticalPadding: 0
        restColour: checked ? AppTheme.secondaryContainer : "transparent"
        border.width: checked ? 0 : 1
        border.color: AppTheme.outlineVariant
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: checked
        Text {
            id: chipText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: chip.clears ? -clearIcon.width / 2 : 0
            text: chip.label
            color: chip.checked ? AppTheme.onSecondaryContainer : AppTheme.onSurfaceVariant
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.text.caption
        }
        Icon {
            id: clearIcon
            visible: chip.clears
            anchors.left: chipText.right
            anchors.verticalCenter: parent.verticalCenter
            name: "close"
            size: AppTheme.icon.tiny
            color: chipText.color
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: AppTheme.spacing.small

        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacing.medium
            Layout.rightMargin: AppTheme.spacing.medium
            spacing: AppTheme.spacing.small
            Chip {
                objectName: "searchThinkingChip"
                label: "含思考过程"
                checked: ConversationSearch.includeThinking
                onClicked: ConversationSearch.includeThinking = !ConversationSearch.includeThinking
            }
            Chip {
                objectName: "searchStudentChip"
                label: ConversationSearch.studentFilter !== "" ? "学生：" + ConversationSearch.studentFilter : "按学生"
                checked: ConversationSearch.studentFilter !== ""
                clears: checked
                onClicked: checked ? ConversationSearch.clearStudent() : ConversationSearch.pickStudent()
            }
            Chip {
                objectName: "searchGroupChip"
                label: ConversationSearch.groupFilter !== "" ? "分组：" + ConversationSearch.groupFilter : "按分组"
                checked: ConversationSearch.groupFilter !== ""
                clears: checked
                onClicked: {
                    if (checked) {
                        ConversationSearch.clearGroup()
                        return
                    }
                    const dialog = groupChooser.dialog()
                    dialog.groupNames = ChatListStore.groupNames()
                    dialog.open()
                }
            }
        }

        // The index catching up: how far, and that the answers may be short meanwhile.
        ColumnLayout {
            objectName: "searchIndexing"
            visible: ConversationSearch.indexing
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacing.medium
            Layout.rightMargin: AppTheme.spacing.medium
            spacing: AppTheme.spacing.tiny
            PlainLabel {
                text: "正在建立索引…"
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.text.caption
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 1
                value: ConversationSearch.indexProgress
                indeterminate: ConversationSearch.indexProgress === 0
                Accessible.name: "索引进度"
            }
        }
        PlainLabel {
            objectName: "searchIncomplete"
            visible: ConversationSearch.incomplete && ConversationSearch.countText !== ""
            Layout.leftMargin: AppTheme.spacing.medium
            text: "索引尚未完成，结果可能不全"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }
        PlainLabel {
            objectName: "searchCount"
            visible: ConversationSearch.total > 0
            Layout.leftMargin: AppTheme.spacing.medium
            text: ConversationSearch.countText
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }

        // Nothing typed yet: the searches used before, to take up again.
        PlainLabel {
            visible: recent.visible
            Layout.leftMargin: AppTheme.spacing.medium
            text: "最近搜索"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }
        ListView {
            id: recent
            objectName: "recentSearches"
            visible: ConversationSearch.query.trim() === "" && count > 0
            Layout.fillWidth: true
            Layout.fillHeight: visible
            clip: true
            model: ConversationSearch.recentSearches
            delegate: ListRow {
                id: recentRow
                required property string display
                objectName: "recentSearch_" + display
                Accessible.name: display
                width: ListView.view.width
                height: AppTheme.size.row
                radius: 0
                onClicked: ConversationSearch.query = recentRow.display
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    text: recentRow.display
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.bodyMedium
                    elide: Text.ElideRight
                }
            }
        }

        ListView {
            id: results
            objectName: "searchResults"
            visible: !recent.visible
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: ConversationSearch.results
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            PlainLabel {
                objectName: "searchEmpty"
                visible: ConversationSearch.countText !== "" && ConversationSearch.total === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 3
                text: ConversationSearch.countText
                color: AppTheme.onSurfaceVariant
            }

            delegate: DelegateChooser {
                role: "rowType"
                DelegateChoice {
                    roleValue: "chat"
                    delegate: ListRow {
                        id: chatRow
                        required property int index
                        required property string chatTileUID
                        required property string title
                        required property string avatar
                        required property int hitCount
                        objectName: "searchChat_" + chatTileUID
                        Accessible.name: title
                        Accessible.description: hitCount + " 条相关消息"
                        width: ListView.view.width
                        height: AppTheme.size.row
                        radius: 0
                        restColour: AppTheme.surfaceContainerLow
                        onClicked: ConversationSearch.openHit(chatRow.index)
                        AvatarView {
                            id: chatAvatar
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            size: AppTheme.icon.small
                            source: chatRow.avatar
                            fallbackText: chatRow.title
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.left: chatAvatar.right
                            anchors.leftMargin: AppTheme.spacing.medium
                            anchors.right: countText.left
                            anchors.rightMargin: AppTheme.spacing.small
                            anchors.verticalCenter: parent.verticalCenter
                            text: chatRow.title
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.bodyMedium
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Text {
                            id: countText
                            textFormat: Text.PlainText
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: chatRow.hitCount + " 条"
                            color: AppTheme.onSurfaceVariant
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                        }
                    }
                }
                DelegateChoice {
                    roleValue: "hit"
                    delegate: ListRow {
                        id: hitRow
                        required property int index
                        required property string snippet
                        required property bool inThinking
                        objectName: "searchHit_" + index
                        Accessible.name: line.text
                        width: ListView.view.width
                        height: AppTheme.size.row
                        radius: 0
                        leftPadding: AppTheme.spacing.large + AppTheme.icon.small + AppTheme.spacing.medium
                        onClicked: ConversationSearch.openHit(hitRow.index)
                        Text {
                            id: thinkingMark
                            textFormat: Text.PlainText
                            visible: hitRow.inThinking
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "思考过程"
                            color: AppTheme.onSurfaceVariant
                            font.family: AppTheme.fontFamily
                            font.pixelSize: AppTheme.text.caption
                        }
                        SearchSnippetText {
                            id: line
                            objectName: "searchHitText"
                            anchors.left: hitRow.inThinking ? thinkingMark.right : parent.left
                            anchors.leftMargin: hitRow.inThinking ? AppTheme.spacing.small : 0
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: hitRow.snippet
                        }
                    }
                }
            }
        }
    }

    DialogLoader {
        id: groupChooser
        host: panel
        component: GroupChooserDialog {
            onChosen: index => ConversationSearch.setGroupFilter(index)
        }
    }
}
