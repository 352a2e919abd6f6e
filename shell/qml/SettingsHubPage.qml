// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

// The settings page of the home: banner with the account row, the rows, the window sliders.
Page {
    id: hub
    objectName: "settingsHub"
    background: Rectangle { color: AppTheme.surface }

    Component.onCompleted: SettingsHub.hubCreated()

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                Image {
                    id: banner
                    objectName: "hubBanner"
                    anchors.fill: parent
                    source: "qrc:/assets/images/icon/banner.jpg"
                    // Decoded no larger than drawn: the crop needs the height that covers the
                    // width (the picture is 10 : 3), rounded up so a resize does not decode it
                    // again at every pixel, and never 0, which would decode it whole.
                    sourceSize.height: Math.max(1, Math.ceil(Math.max(height, width * 0.3) / 50)) * 50 * Screen.devicePixelRatio
                    fillMode: Image.PreserveAspectCrop
                    opacity: AppTheme.dark ? 0.5 : 1
                }
                Rectangle {
                    anchors.fill: parent
                    visible: banner.status !== Image.Ready
                    opacity: AppTheme.dark ? 0.5 : 1
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: AppTheme.primaryContainer }
                        GradientStop { position: 1; color: AppTheme.appBarBackground }
                    }
                }
                ItemDelegate {
                    objectName: "accountRow"
                    Accessible.name: SettingsHub.accountTitle
                    Accessible.description: SettingsHub.accountSubtitle
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 30
                    height: AppTheme.size.rowWithSubtitle
                    onClicked: Navigator.navigate(Routes.account)
                    contentItem: RowLayout {
                        spacing: AppTheme.spacing.medium
                        Rectangle {
                            Layout.preferredWidth: AppTheme.icon.avatar
                            Layout.preferredHeight: AppTheme.icon.avatar
                            radius: width / 2
                            color: AppTheme.surface
                            AvatarView {
                                objectName: "hubAccountAvatar"
                                anchors.fill: parent
                                size: AppTheme.icon.avatar
                                source: SettingsHub.accountAvatar
                                visible: SettingsHub.accountAvatar !== ""
                            }
                            Icon {
                                anchors.centerIn: parent
                                visible: SettingsHub.accountAvatar === ""
                                name: "person"
                                size: AppTheme.icon.small
                                color: AppTheme.primary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            PlainLabel { objectName: "accountTitle"; Layout.fillWidth: true; text: SettingsHub.accountTitle; font.bold: true; color: "white"; font.pixelSize: AppTheme.bodyLarge }
                            PlainLabel { objectName: "accountSubtitle"; Layout.fillWidth: true; text: SettingsHub.accountSubtitle; color: "white" }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "hubPanel"
                Layout.fillWidth: true
                Layout.topMargin: -AppTheme.radius.panel
                implicitHeight: rows.implicitHeight + 32
                color: AppTheme.card
                radius: AppTheme.radius.panel
                // Only the top corners are rounded.
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: AppTheme.radius.panel; color: parent.color }

                ColumnLayout {
                    id: rows
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: AppTheme.spacing.large
                    spacing: AppTheme.expressive ? AppTheme.spacing.medium : 0

                    // Expressive: two rounded cards; otherwise one list with a line before the links.
                    Repeater {
                        model: [HubRowModel.Screens, HubRowModel.Links]
                        delegate: Rectangle {
                            id: card
                            required property int modelData
                            Layout.fillWidth: true
                            implicitHeight: group.implicitHeight + (AppTheme.expressive ? 2 * AppTheme.spacing.small : 0)
                            radius: AppTheme.expressive ? AppTheme.cardRadius : 0
                            color: AppTheme.expressive ? AppTheme.surfaceContainerLow : "transparent"
                            ColumnLayout {
                                id: group
                                anchors.fill: parent
                                anchors.margins: AppTheme.expressive ? AppTheme.spacing.small : 0
                                spacing: 0
                                Rectangle {
                                    Layout.fillWidth: true
                                    implicitHeight: 1
                                    visible: !AppTheme.expressive && card.modelData === HubRowModel.Links
                                    color: AppTheme.outlineVariant
                                }
                                Repeater {
                                    model: HubRowModel { section: card.modelData }
                                    delegate: SettingsRow {
                                        required title
                                        required property string route
                                        required property string link
                                        required property bool countsProviders
                                        objectName: "hubRow_" + title
                                        trailing: countsProviders ? SettingsHub.providerTrailing : ""
                                        onClicked: SettingsHub.activate(route, link)
                                    }
                                }
                            }
                        }
                    }

                    PlainLabel {
                        Layout.topMargin: AppTheme.spacing.medium
                        text: "PC端尺寸调整（高 * 宽）"
                        color: AppTheme.onSurfaceVariant
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "heightSlider"
                            Accessible.name: "窗口高度"
                            Layout.fillWidth: true
                            from: 486
                            to: 810
                            value: Math.ceil(SettingsHub.heightValue)
                            onMoved: SettingsHub.dragHeight(value)
                            onPressedChanged: if (!pressed) SettingsHub.releaseHeight(hub.Window.window)
                        }
                        Slider {
                            objectName: "widthSlider"
                            Accessible.name: "窗口宽度"
                            Layout.fillWidth: true
                            from: 921
                            to: 1535
                            value: Math.ceil(SettingsHub.widthValue)
                            onMoved: SettingsHub.dragWidth(value)
                            onPressedChanged: if (!pressed) SettingsHub.releaseWidth(hub.Window.window)
                        }
                    }
                }
            }
        }
    }
}
