import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Shell
import Quillo.Ui

// "软件设置": theme, dark mode, expressive style, automatic saving, reply notifications, chat background,
// text size, font.
AppPage {
    id: page
    routeName: Routes.appearance
    objectName: "appearancePage"

    Component.onCompleted: Appearance.open()

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * AppTheme.spacing.large
        clip: true

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: AppTheme.spacing.large
            spacing: AppTheme.spacing.medium

            // Group 1
            SettingsCard {
                SettingsRow {
                    objectName: "themeRow"
                    title: "主题模式"
                    trailingItem: PlainComboBox {
                        objectName: "themeSelector"
                        width: AppTheme.size.selectorWidth
                        model: [{ text: "Quillo", value: 0 }, { text: "自定义", value: 99 }]
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: Appearance.themeIndex === 99 ? 1 : (Appearance.themeIndex === 0 ? 0 : -1)
                        displayText: currentIndex < 0 ? "Quillo" : currentText
                        onActivated: Appearance.setTheme(currentValue)
                    }
                }
                SettingsRow {
                    objectName: "darkModeRow"
                    title: "深色模式"
                    subtitle: "当主题模式为Quillo时不可用"
                    enabled: Appearance.darkModeEnabled
                    trailingItem: PlainComboBox {
                        objectName: "darkModeSelector"
                        width: AppTheme.size.selectorWidth
                        model: ["亮色模式", "深色模式", "跟随系统"]
                        currentIndex: Math.max(0, Math.min(2, Appearance.darkModeOption))
                        onActivated: (index) => Appearance.setDarkMode(index)
                    }
                }
                SettingsRow {
                    objectName: "customColourRow"
                    title: "自定义主题颜色"
                    enabled: Appearance.customColourEnabled
                    onClicked: {
                        themePicker.openWith(Appearance.customColour)
                    }
                    trailingItem: Rectangle {
                        visible: !Appearance.backgroundFollowsTheme
                        width: 10; height: 10
                        color: Appearance.customColour
                        border.color: AppTheme.outline
                    }
                }
                SettingsRow {
                    objectName: "expressiveRow"
                    title: "Material Design 3 Expressive"
                    subtitle: "更鲜明的Material3风格"
                    trailingItem: ThemedSwitch {
                        objectName: "expressiveSwitch"
                        checked: Appearance.expressive
                        onToggled: Appearance.setExpressive(checked)
                    }
                }
                SettingsRow {
                    objectName: "autoSaveRow"
                    title: "自动保存聊天"
                    trailingItem: ThemedSwitch {
                        objectName: "autoSaveSwitch"
                        checked: Appearance.autoSave
                        // The stored value decides; a cancelled warning leaves it off.
                        onToggled: { const wanted = checked; checked = Qt.binding(() => Appearance.autoSave); Appearance.setAutoSave(wanted) }
                    }
                }
                SettingsRow {
                    objectName: "replyNotificationsRow"
                    title: "新消息通知"
                    subtitle: "收到回复而未在查看该聊天时，发送桌面通知"
                    trailingItem: ThemedSwitch {
                        objectName: "replyNotificationsSwitch"
                        checked: Appearance.replyNotifications
                        onToggled: Appearance.setReplyNotifications(checked)
                    }
                }
            }

            // Group 2
            SettingsCard {
                SettingsRow {
                    objectName: "backgroundFollowsThemeRow"
                    title: "背景跟随主题"
                    trailingItem: ThemedSwitch {
                        objectName: "backgroundFollowsThemeSwitch"
                        checked: Appearance.backgroundFollowsTheme
                        onToggled: Appearance.setBackgroundFollowsTheme(checked)
                    }
                }
                SettingsRow {
                    objectName: "chatBackgroundRow"
                    title: "聊天背景颜色"
                    enabled: !Appearance.backgroundFollowsTheme
                    onClicked: backgroundPicker.openWith(Appearance.chatBackground)
                    trailingItem: Rectangle {
                        visible: !Appearance.backgroundFollowsTheme
                        width: 10; height: 10
                        color: Appearance.chatBackground
                        border.color: AppTheme.outline
                    }
                }
                SettingsRow {
                    objectName: "chatStyleRow"
                    title: "自定义对话框"
                    onClicked: Appearance.openChatStyle()
                }
                SettingsRow {
                    objectName: "fontSizeRow"
                    title: Appearance.fontSizeTitle
                }
                Slider {
                    objectName: "fontSizeSlider"
                    Accessible.name: "软件字号"
                    Layout.fillWidth: true
                    from: 10
                    to: 20
                    value: Appearance.fontSize
                    onMoved: Appearance.dragFontSize(value)
                    onPressedChanged: if (!pressed) Appearance.releaseFontSize()
                }
                SettingsRow {
                    objectName: "fontRow"
                    title: "软件字体"
                    trailing: Appearance.fontTrailing
                    onClicked: Appearance.chooseFont()
                }
            }
        }
    }

    ColourPickerDialog {
        id: themePicker
        onColourEdited: (colour) => Appearance.previewCustomColour(colour)
        onClosed: Appearance.commitCustomColour()
    }
    ColourPickerDialog {
        id: backgroundPicker
        onColourEdited: (colour) => Appearance.previewChatBackground(colour)
        onClosed: Appearance.commitChatBackground()
    }
}
