pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Account
import Quillo.Ui

// "登录设备": the account's device sessions; signs out one other device or all of them.
AppPage {
    id: page
    objectName: "devicesPage"
    routeName: Routes.devices

    titleBarActions: ToolButton {
        objectName: "devicesRefresh"
        enabled: !page.screen.loading
        opacity: enabled ? 1 : 0.45
        Accessible.name: "刷新"
        ToolTip.visible: hovered
        ToolTip.text: "刷新"
        onClicked: page.screen.load()
        contentItem: Icon { name: "refresh"; color: AppTheme.appBarTitle }
    }

    readonly property DevicesScreen screen: AccountPages.newDevicesScreen(page)
    Component.onCompleted: page.screen.open()

    Flickable {
        id: flick
        objectName: "devicesFlick"
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * AppTheme.spacing.large
        clip: true
        // Pulled down past this and let go: load again.
        readonly property real pullDistance: 64
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -pullDistance) page.screen.load()
        ScrollBar.vertical: ScrollBar {}

        PlainLabel {
            objectName: "pullHint"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height - AppTheme.spacing.small
            visible: flick.contentY < 0
            text: flick.contentY < -flick.pullDistance ? "松开刷新" : "下拉刷新"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }

        ColumnLayout {
            id: content
            width: Math.min(flick.width - 2 * AppTheme.spacing.large, 640)
            x: (flick.width - width) / 2
            y: AppTheme.spacing.large
            spacing: AppTheme.spacing.medium

            PlainLabel {
                objectName: "devicesInfo"
                Layout.fillWidth: true
                text: page.screen.infoText
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.bodyMedium - 1
                wrapMode: Text.Wrap
            }

            BusyIndicator {
                objectName: "devicesSpinner"
                Layout.alignment: Qt.AlignHCenter
                running: page.screen.loading
                visible: running
            }

            ColumnLayout {
                objectName: "devicesError"
                visible: !page.screen.loading && page.screen.errorText !== ""
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.spacing.huge
                spacing: AppTheme.spacing.medium
                PlainLabel {
                    objectName: "devicesErrorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.screen.errorText
                    color: AppTheme.onSurface
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "devicesRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: "重试"
                    Accessible.name: text
                    onClicked: page.screen.load()
                }
            }

            ColumnLayout {
                objectName: "devicesContent"
                visible: !page.screen.loading && page.screen.errorText === ""
                Layout.fillWidth: true
                spacing: AppTheme.spacing.medium

                PlainLabel {
                    objectName: "devicesEmpty"
                    visible: page.screen.empty
                    Layout.fillWidth: true
                    text: "当前没有已登记的登录设备。\n若本机是旧版本登录的账号，绑定失败时可退出登录后重新登录。"
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                SettingsCard {
                    objectName: "devicesGroup"
                    visible: !page.screen.empty

                    Repeater {
                        model: page.screen.model
                        delegate: Item {
                            id: device
                            required property int index
                            required property string name
                            required property string subtitle
                            required property bool current
                            required property string icon

                            objectName: "device_" + index
                            Layout.fillWidth: true
                            implicitHeight: deviceRow.implicitHeight + 2 * AppTheme.spacing.medium
                            Accessible.name: name
                            Accessible.description: subtitle

                            RowLayout {
                                id: deviceRow
                                anchors.fill: parent
                                anchors.leftMargin: AppTheme.spacing.medium
                                anchors.rightMargin: AppTheme.spacing.medium
                                spacing: AppTheme.spacing.large
                                Icon {
                                    objectName: "deviceIcon_" + device.index
                                    name: device.icon
                                    size: AppTheme.icon.small
                                    color: device.current ? AppTheme.primary : AppTheme.onSurfaceVariant
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: AppTheme.spacing.tiny
                                    RowLayout {
                                        spacing: AppTheme.spacing.small
                                        PlainLabel {
                                            objectName: "deviceName_" + device.index
                                            Layout.fillWidth: true
                                            Layout.maximumWidth: implicitWidth
                                            text: device.name
                                            color: AppTheme.onSurface
                                            font.pixelSize: AppTheme.bodyLarge
                                            elide: Text.ElideRight
                                        }
                                        Rectangle {
                                            objectName: "deviceBadge_" + device.index
                                            visible: device.current
                                            implicitWidth: badge.implicitWidth + 2 * AppTheme.spacing.small
                                            implicitHeight: badge.implicitHeight + AppTheme.spacing.tiny * 2
                                            radius: height / 2
                                            color: AppTheme.primaryContainer
                                            PlainLabel {
                                                id: badge
                                                anchors.centerIn: parent
                                                text: "本机"
                                                color: AppTheme.onPrimaryContainer
                                                font.pixelSize: AppTheme.text.caption
                                            }
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    PlainLabel {
                                        objectName: "deviceSubtitle_" + device.index
                                        Layout.fillWidth: true
                                        text: device.subtitle
                                        color: AppTheme.onSurfaceVariant
                                        font.pixelSize: AppTheme.bodyMedium - 1
                                        wrapMode: Text.Wrap
                                    }
                                }
                                Button {
                                    objectName: "deviceRevoke_" + device.index
                                    visible: !device.current
                                    text: "退出该设备"
                                    Accessible.name: text + " " + device.name
                                    flat: true
                                    onClicked: page.screen.revokeOne(device.index)
                                }
                            }
                        }
                    }
                }

                Button {
                    objectName: "revokeOthersButton"
                    Layout.fillWidth: true
                    Accessible.name: "退出其它所有设备"
                    onClicked: page.screen.revokeOthers()
                    contentItem: RowLayout {
                        spacing: AppTheme.spacing.small
                        Item { Layout.fillWidth: true }
                        Icon { name: "logout"; size: AppTheme.icon.compact; color: AppTheme.error }
                        PlainLabel { text: "退出其它所有设备"; color: AppTheme.error; font.pixelSize: AppTheme.bodyLarge }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }
    }
}
