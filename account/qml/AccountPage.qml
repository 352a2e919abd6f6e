pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Account
import Quillo.Ui

// "账户设置": the login and register forms and the server while signed out; the account, its
// devices, the server, signing out and the backup row while signed in.
AppPage {
    id: page
    objectName: "accountPage"
    routeName: Routes.account

    readonly property AccountScreen screen: AccountPages.newAccountScreen(page)
    Component.onCompleted: page.screen.open()

    // "服务器", in both layouts: the address requests go to, and the way to the server dialog.
    component ServerRow: SettingsRow {
        objectName: "serverRow"
        wrapSubtitle: true
        tiled: false
        iconName: "dns"
        title: "服务器"
        showArrow: true
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * AppTheme.spacing.large
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            // Centred, no wider than a comfortable form.
            width: Math.min(flick.width - 2 * AppTheme.spacing.large, 640)
            x: (flick.width - width) / 2
            y: AppTheme.spacing.large
            spacing: AppTheme.spacing.medium

            // --- signed out
            ColumnLayout {
                objectName: "signedOutForms"
                visible: !page.screen.signedIn
                Layout.fillWidth: true
                spacing: 0

                TabBar {
                    id: tabs
                    objectName: "accountTabs"
                    Layout.fillWidth: true
                    background: Rectangle { color: "transparent" }
                    TabButton { objectName: "tab_登录"; text: "登录"; Accessible.name: text }
                    TabButton { objectName: "tab_注册"; text: "注册"; Accessible.name: text }
                }
                // As tall as the form shown: the rows below stay close under the shorter one.
                StackLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: currentIndex === 0 ? loginForm.implicitHeight : registerForm.implicitHeight
                    currentIndex: tabs.currentIndex

                    ColumnLayout {
                        id: loginForm
                        objectName: "loginForm"
                        spacing: AppTheme.spacing.medium
                        FormField {
                            objectName: "loginUsername"
                            Layout.topMargin: AppTheme.spacing.large
                            label: "用户名"
                            text: page.screen.loginUsername
                            onEdited: text => page.screen.loginUsername = text
                        }
                        FormField {
                            objectName: "loginPassword"
                            label: "密码"
                            password: true
                            hidden: page.screen.loginPasswordHidden
                            text: page.screen.loginPassword
                            onEdited: text => page.screen.loginPassword = text
                            onEyeToggled: page.screen.loginPasswordHidden = !page.screen.loginPasswordHidden
                        }
                        BusyButton {
                            objectName: "loginButton"
                            text: "登录"
                            busy: page.screen.busy
                            onClicked: page.screen.login()
                        }
                        Item { Layout.fillHeight: true }
                    }

                    ColumnLayout {
                        id: registerForm
                        objectName: "registerForm"
                        spacing: AppTheme.spacing.small
                        FormField {
                            objectName: "registerUsername"
                            Layout.topMargin: AppTheme.spacing.large
                            label: "用户名"
                            hint: "3-20 位字母/数字/下划线/中文"
                            text: page.screen.registerUsername
                            onEdited: text => page.screen.registerUsername = text
                        }
                        FormField {
                            objectName: "registerEmail"
                            label: "邮箱（默认绑定）"
                            hint: "注册后自动绑定，不做验证码校验"
                            extraHints: Qt.ImhEmailCharactersOnly
                            text: page.screen.registerEmail
                            onEdited: text => page.screen.registerEmail = text
                        }
                        FormField {
                            objectName: "registerPassword"
                            label: "密码"
                            hint: "6-64 位"
                            password: true
                            hidden: page.screen.registerPasswordHidden
                            text: page.screen.registerPassword
                            onEdited: text => page.screen.registerPassword = text
                            onEyeToggled: page.screen.registerPasswordHidden = !page.screen.registerPasswordHidden
                        }
                        FormField {
                            objectName: "registerConfirmation"
                            label: "确认密码"
                            password: true
                            hidden: page.screen.confirmationHidden
                            text: page.screen.registerConfirmation
                            onEdited: text => page.screen.registerConfirmation = text
                            onEyeToggled: page.screen.confirmationHidden = !page.screen.confirmationHidden
                        }
                        FormField {
                            objectName: "registerInvitation"
                            label: "邀请码（选填）"
                            hint: "仅邀请注册的服务器需要"
                            text: page.screen.registerInvitation
                            onEdited: text => page.screen.registerInvitation = text
                        }
                        BusyButton {
                            objectName: "registerButton"
                            text: "注册并登录"
                            busy: page.screen.busy
                            onClicked: page.screen.registerAccount()
                        }
                        Item { Layout.fillHeight: true }
                    }
                }

                SettingsCard {
                    objectName: "signedOutServerGroup"
                    Layout.topMargin: AppTheme.spacing.medium
                    ServerRow {
                        subtitle: page.screen.serverAddress
                        // Not while a sign-in waits: its answer belongs to the server it went to.
                        enabled: !page.screen.busy
                        onClicked: serverDialog.open()
                    }
                }
            }

            // --- signed in
            SettingsCard {
                objectName: "accountGroup"
                visible: page.screen.signedIn

                SettingsRow {
                    id: accountRow
                    objectName: "accountInfoRow"
                    wrapSubtitle: true
                    tiled: false
                    title: page.screen.username
                    subtitle: page.screen.accountSubtitle
                    Accessible.name: "设置账号头像"
                    onClicked: page.screen.setAvatar()
                    leadingItem: Item {
                        implicitWidth: 48
                        implicitHeight: 48
                        AvatarView {
                            objectName: "accountAvatarPicture"
                            anchors.fill: parent
                            size: 48
                            source: page.screen.avatarSource
                            visible: page.screen.avatarSource !== ""
                        }
                        Icon {
                            objectName: "accountAvatarIcon"
                            anchors.centerIn: parent
                            visible: page.screen.avatarSource === ""
                            name: "person"
                            size: AppTheme.icon.avatar
                            color: AppTheme.primary
                        }
                        MouseArea {
                            objectName: "accountAvatar"
                            anchors.fill: parent
                            Accessible.role: Accessible.Button
                            Accessible.name: "账号头像（长按删除）"
                            onClicked: page.screen.setAvatar()
                            onPressAndHold: page.screen.deleteAvatar()
                        }
                    }
                    trailingItem: Icon { name: "edit"; size: AppTheme.icon.compact; color: AppTheme.onSurfaceVariant }
                }
                SettingsRow {
                    objectName: "devicesRow"
                    wrapSubtitle: true
                    tiled: false
                    iconName: "devices"
                    title: "登录设备"
                    subtitle: "查看账号登录过的设备，可让其它设备退出登录"
                    showArrow: true
                    onClicked: page.screen.openDevices()
                }
                ServerRow {
                    subtitle: page.screen.serverAddress
                    enabled: !page.screen.busy
                    onClicked: serverDialog.open()
                }
            }

            Button {
                objectName: "logoutButton"
                visible: page.screen.signedIn
                Layout.fillWidth: true
                text: "退出登录"
                Accessible.name: text
                enabled: !page.screen.busy
                onClicked: page.screen.logout()
            }

            SettingsCard {
                objectName: "backupGroup"
                visible: page.screen.signedIn
                Layout.topMargin: AppTheme.spacing.medium

                SettingsRow {
                    objectName: "backupRow"
                    wrapSubtitle: true
                    tiled: false
                    iconName: "backup"
                    title: "备份"
                    subtitle: page.screen.backupRowSubtitle
                    showArrow: true
                    onClicked: backupDialog.open()
                }
            }
        }
    }

    BackupDialog {
        id: backupDialog
        screen: page.screen
    }

    ServerDialog { id: serverDialog }
}
