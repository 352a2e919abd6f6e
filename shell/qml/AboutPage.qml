import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Shell
import Quillo.Ui

// "关于软件".
AppPage {
    id: page
    routeName: Routes.about
    objectName: "aboutPage"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.spacing.large
        spacing: 0
        SettingsRow { title: "软件教程"; onClicked: SettingsHub.openLink("docs") }
        SettingsRow { title: "项目维护者"; subtitle: "点击输入文本-__-（Quillo-AI 维护者）"; onClicked: SettingsHub.openLink("maintainer") }
        SettingsRow { objectName: "versionRow"; title: "当前版本"; trailing: SettingsHub.version }
        SettingsRow { objectName: "permissionRow"; title: "权限申请"; subtitle: "用于部分情况下，软件未成功申请权限的问题"; onClicked: SettingsHub.requestPermissions() }
    }
}
