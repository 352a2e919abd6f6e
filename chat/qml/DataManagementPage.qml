// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Quillo.Chat
import Quillo.Students
import Quillo.Ui

// "数据管理": statistics, every chat with its message count and a delete button, export and
// import, and the two operations that destroy data.
AppPage {
    id: page
    objectName: "dataManagementPage"
    routeName: Routes.dataManagement

    Component.onCompleted: DataManagement.screenOpened()
    Component.onDestruction: DataManagement.screenClosed()

    // A figure read from the message files, "…" until the first count has finished.
    function figure(value) { return DataManagement.counted ? String(value) : "…" }

    DataChatListModel {
        id: chats
        store: ChatListStore
        catalogue: StudentCatalogue
        manager: DataManagement
    }

    component Heading: PlainLabel {
        Layout.fillWidth: true
        Layout.topMargin: AppTheme.spacing.medium
        Layout.leftMargin: AppTheme.spacing.small
        font.pixelSize: AppTheme.bodyMedium
        font.bold: true
        color: AppTheme.primary
    }

    component Figure: ColumnLayout {
        id: figure
        property string value
        property string label
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: AppTheme.spacing.tiny
        // Filling, so the three figures share the card's width evenly.
        PlainLabel {
            objectName: figure.objectName + "Value"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: figure.value
            color: AppTheme.primary
            font.pixelSize: AppTheme.text.headline
            font.bold: true
        }
        PlainLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: figure.label
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }
    }

    Flickable {
        id: flick
        objectName: "dataManagementList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * AppTheme.spacing.large
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: AppTheme.spacing.large
            y: AppTheme.spacing.large
            width: flick.width - 2 * AppTheme.spacing.large
            spacing: AppTheme.spacing.small

            SettingsCard {
                objectName: "statisticsCard"
                padding: AppTheme.spacing.large
                spacing: AppTheme.spacing.medium
                PlainLabel {
                    text: "数据统计"
                    color: AppTheme.onSurface
                    font.pixelSize: AppTheme.bodyLarge
                    font.bold: true
                }
                RowLayout {
                    Layout.fillWidth: true
                    Figure { objectName: "chatCount"; value: String(DataManagement.chatCount); label: "聊天数" }
                    Figure { objectName: "messageCount"; value: page.figure(DataManagement.messageCount); label: "消息数" }
                    Figure { objectName: "dataSize"; value: DataManagement.counted ? DataManagement.dataSizeText : "…"; label: "数据大小" }
                }
            }

            SettingsCard {
                padding: 0
                ItemDelegate {
                    id: sectionHeader
                    objectName: "chatSectionHeader"
                    property bool expanded: false
                    Layout.fillWidth: true
                    implicitHeight: AppTheme.size.rowWithSubtitle
                    Accessible.name: "聊天列表"
                    Accessible.description: "共 " + DataManagement.chatCount + " 个聊天"
                    onClicked: expanded = !expanded
                    background: Rectangle {
                        color: sectionHeader.down ? AppTheme.secondaryContainer : "transparent"
                        radius: AppTheme.cardRadius
                    }
                    contentItem: RowLayout {
                        spacing: AppTheme.spacing.medium
                        Icon { name: "chat"; color: AppTheme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: AppTheme.spacing.tiny
                            PlainLabel {
                                Layout.fillWidth: true
                                text: "聊天列表"
                                color: AppTheme.onSurface
                                font.pixelSize: AppTheme.bodyLarge
                            }
                            PlainLabel {
                                objectName: "chatSectionSubtitle"
                                Layout.fillWidth: true
                                text: "共 " + DataManagement.chatCount + " 个聊天"
                                color: AppTheme.onSurfaceVariant
                                font.pixelSize: AppTheme.bodyMedium - 1
                            }
                        }
                        Icon {
                            name: sectionHeader.expanded ? "expand_more" : "chevron_right"
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }

                ColumnLayout {
                    objectName: "chatSectionBody"
                    Layout.fillWidth: true
                    Layout.leftMargin: AppTheme.spacing.medium
                    Layout.rightMargin: AppTheme.spacing.small
                    Layout.bottomMargin: AppTheme.spacing.small
                    visible: sectionHeader.expanded
                    spacing: 0

                    PlainLabel {
                        objectName: "noChats"
                        visible: chats.count === 0
                        Layout.fillWidth: true
                        Layout.margins: AppTheme.spacing.medium
                        text: "暂无聊天记录"
                        color: AppTheme.onSurfaceVariant
                    }

                    Repeater {
                        objectName: "dataChatRows"
                        // Rows are made only while the section is open: a thousand chats
                        // would hold up the screen's first frame for most of a second.
                        model: sectionHeader.expanded ? chats : null
                        delegate: DelegateChooser {
                            role: "rowType"

                            DelegateChoice {
                                roleValue: "group"
                                delegate: PlainLabel {
                                    required property string title
                                    objectName: "dataGroup_" + title
                                    Layout.fillWidth: true
                                    Layout.topMargin: AppTheme.spacing.small
                                    leftPadding: AppTheme.spacing.small
                                    text: title
                                    color: AppTheme.onSurfaceVariant
                                    font.pixelSize: AppTheme.text.caption
                                    font.bold: true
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
                                    required property string avatarLetter
                                    required property int messageCount
                                    objectName: "dataChat_" + chatTileUID
                                    Layout.fillWidth: true
                                    implicitHeight: AppTheme.size.rowWithSubtitle
                                    Accessible.name: title
                                    Accessible.description: "消息数: " + (messageCount < 0 ? "…" : messageCount)
                                    background: null
                                    contentItem: RowLayout {
                                        spacing: AppTheme.spacing.medium
                                        AvatarView {
                                            size: AppTheme.icon.avatar
                                            fallbackText: chatRow.avatarLetter
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 0
                                            PlainLabel {
                                                Layout.fillWidth: true
                                                text: chatRow.title
                                                color: AppTheme.onSurface
                                                elide: Text.ElideRight
                                            }
                                            PlainLabel {
                                                objectName: "dataChatCount_" + chatRow.chatTileUID
                                                Layout.fillWidth: true
                                                text: "消息数: " + (chatRow.messageCount < 0 ? "…" : chatRow.messageCount)
                                                color: AppTheme.onSurfaceVariant
                                                font.pixelSize: AppTheme.text.caption
                                            }
                                        }
                                        // No ids in here: the row's content item is built deferred.
                                        ToolButton {
                                            objectName: "dataChatDelete_" + chatRow.chatTileUID
                                            Accessible.name: "删除聊天 " + chatRow.title
                                            onClicked: DataManagement.startDeleteChat(chatRow.groupIndex, chatRow.chatIndex)
                                            contentItem: Icon {
                                                name: "close"
                                                size: AppTheme.icon.compact
                                                color: AppTheme.error
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Heading { text: "备份操作" }
            SettingsCard {
                SettingsRow {
                    objectName: "exportRow"
                    showArrow: true
                    tiled: false
                    title: "数据导出"
                    onClicked: DataManagement.startExport()
                }
                SettingsRow {
                    objectName: "importRow"
                    showArrow: true
                    tiled: false
                    title: "数据导入"
                    subtitle: "完全替换现有数据"
                    onClicked: DataManagement.startImport()
                }
            }

            Heading { objectName: "dangerHeading"; text: "危险操作"; color: AppTheme.error }
            SettingsCard {
                SettingsRow {
                    objectName: "clearMessagesRow"
                    showArrow: true
                    tiled: false
                    title: "清空所有消息"
                    subtitle: "删除所有聊天记录和图片缓存"
                    danger: true
                    onClicked: DataManagement.startClearAllMessages()
                }
                SettingsRow {
                    objectName: "resetSettingsRow"
                    showArrow: true
                    tiled: false
                    title: "重置配置文件"
                    danger: true
                    onClicked: DataManagement.startResetSettings()
                }
            }
        }
    }
}
