pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Account
import Quillo.Ui

// "备份": back up, restore, refresh the summary and the automatic-backup switch. Its rows follow
// the backup summary, which it refreshes when it opens.
BaseDialog {
    id: dialog
    objectName: "backupDialog"
    required property AccountScreen screen

    width: Math.min(AppTheme.size.dialogWidth + 60, parent ? parent.width * 0.95 : 420)
    title: "备份"
    onAboutToShow: dialog.screen.backupDialogOpened()

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 0

        SettingsRow {
            objectName: "backupNowRow"
            wrapSubtitle: true
            tiled: false
            iconName: "upload"
            title: "备份"
            subtitle: dialog.screen.backupSubtitle
            onClicked: {
                dialog.close()
                dialog.screen.backUpNow()
            }
        }
        SettingsRow {
            objectName: "restoreRow"
            wrapSubtitle: true
            tiled: false
            iconName: "download"
            title: "恢复备份"
            subtitle: dialog.screen.restoreSubtitle
            enabled: dialog.screen.restoreEnabled
            // The download symbol gives way to a spinner while the summary loads.
            leadingItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon {
                    anchors.fill: parent
                    visible: !dialog.screen.summaryLoading
                    name: "download"
                    color: AppTheme.primary
                }
                BusyIndicator {
                    objectName: "restoreSpinner"
                    anchors.fill: parent
                    running: dialog.screen.summaryLoading
                    visible: running
                }
            }
            onClicked: {
                dialog.close()
                dialog.screen.restore()
            }
        }
        SettingsRow {
            objectName: "refreshBackupRow"
            wrapSubtitle: true
            tiled: false
            iconName: "refresh"
            title: "刷新备份信息"
            subtitle: dialog.screen.refreshSubtitle
            // The flow closes this dialog itself.
            onClicked: dialog.screen.refreshNow()
        }
        SettingsRow {
            objectName: "autoBackupRow"
            wrapSubtitle: true
            tiled: false
            iconName: "schedule"
            title: "自动备份"
            subtitle: dialog.screen.autoBackupSubtitle
            onClicked: dialog.screen.setAutoBackup(!dialog.screen.autoBackupOn)
            trailingItem: ThemedSwitch {
                objectName: "autoBackupSwitch"
                Accessible.name: "自动备份"
                checked: dialog.screen.autoBackupOn
                // The stored value decides what the switch shows.
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => dialog.screen.autoBackupOn)
                    dialog.screen.setAutoBackup(wanted)
                }
            }
        }
        PlainLabel {
            objectName: "backupSmallPrint"
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacing.medium
            text: "每个账号只有 1 个备份额度，再次备份会直接删除并替换上一次备份。"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "backupDialogCancel"
            text: "取消"
            Accessible.name: text
            flat: true
            onClicked: dialog.close()
        }
    }
}
