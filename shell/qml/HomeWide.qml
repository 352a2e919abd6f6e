// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quillo.Platform
import Quillo.Chat
import Quillo.Shell
import Quillo.Ui

// The desktop home: custom title bar, left rail, middle pane and the right-hand pane for the
// open chat, sharing the width 1 : 5 : 6.
Page {
    id: home
    property string routeName: Routes.homeWide
    property int railIndex: 0
    // The three chat tools show while the chat list is in the middle pane.
    property bool chatTools: true
    readonly property bool fullScreen: Window.window !== null && Window.window.visibility === Window.FullScreen

    objectName: "homeWide"
    background: Rectangle { color: AppTheme.surface }

    // Replaces what the right-hand pane shows; the navigator keeps which route and chat that is.
    function showInRightPane(route, args) {
        rightPane.setSource(Routes.pageFor(route), Object.assign({ routeName: route, inPane: true }, args))
    }

    function selectRail(index) {
        railIndex = index
        chatTools = index === 0
    }

    // Ctrl+F on the settings rail goes to the chats' search.
    Shortcut {
        sequence: "Ctrl+F"
        enabled: home.visible && home.railIndex !== 0
        onActivated: {
            home.selectRail(0)
            focusSearchLater.restart()
        }
    }

    // Once the chats' pane is shown again.
    Timer {
        id: focusSearchLater
        interval: 0
        onTriggered: chatListPage.focusSearch()
    }

    // Built hidden while the start gate shows: it frames the routes once it is shown.
    function takeOver() { if (visible) Navigator.wideLayout = true }
    Component.onCompleted: takeOver()
    onVisibleChanged: takeOver()

    Connections {
        target: Router
        function onPaneRequested(route, args) { home.showInRightPane(route, args) }
    }
    // A deleted chat does not stay open in the pane.
    Connections {
        target: Navigator
        function onPaneCleared() { rightPane.source = "" }
    }
    Connections {
        target: HomeScreen
        function onCloseRequested() { home.Window.window.close() }
        // Both homes hear it; the one in use opens its dialog.
        function onAddGroupRequested() { if (home.visible) addGroup.open() }
    }

    header: Rectangle {
        objectName: "wideTitleBar"
        height: AppTheme.size.titleBar
        color: AppTheme.appBarBackground

        DragHandler {
            target: null
            enabled: !home.fullScreen
            onActiveChanged: if (active) home.Window.window.startSystemMove()
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacing.medium
            spacing: AppTheme.spacing.medium
            AppPicture {
                Layout.preferredWidth: AppTheme.icon.small
                Layout.preferredHeight: AppTheme.icon.small
                source: "qrc:/assets/images/icon/quillo.png"
                fallbackText: "Q"
            }
            PlainLabel {
                text: "Quillo-AI"
                font.bold: true
                font.pixelSize: AppTheme.text.headline
                color: AppTheme.appBarTitle
            }
            SyncBadge {}
            Item { Layout.fillWidth: true }
            WindowButton {
                objectName: "minimiseButton"
                iconName: "remove"
                Accessible.name: "最小化"
                onClicked: home.Window.window.showMinimized()
            }
            WindowButton {
                objectName: "fullScreenButton"
                iconName: home.fullScreen ? "fullscreen_exit" : "fullscreen"
                Accessible.name: home.fullScreen ? "退出全屏" : "全屏"
                onClicked: home.fullScreen ? home.Window.window.showNormal() : home.Window.window.showFullScreen()
            }
            WindowButton {
                objectName: "closeButton"
                iconName: "close"
                Accessible.name: "关闭"
                onClicked: HomeScreen.closeWindow()
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Rail
        Rectangle {
            objectName: "homeRail"
            Layout.fillHeight: true
            Layout.preferredWidth: home.width / 12
            Layout.maximumWidth: home.width / 12
            color: AppTheme.surfaceContainerLow
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: AppTheme.spacing.large
                spacing: AppTheme.spacing.medium
                Repeater {
                    model: HomeTabModel {}
                    delegate: Rectangle {
                        id: railButton
                        required property string label
                        required property string picture
                        required property string iconName
                        required property string railName
                        required property int index
                        objectName: railName
                        width: AppTheme.size.railButton
                        height: AppTheme.size.railButton
                        radius: AppTheme.radius.medium
                        color: home.railIndex === railButton.index ? AppTheme.secondaryContainer : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: railButton.label
                        Accessible.onPressAction: home.selectRail(railButton.index)
                        AppPicture {
                            anchors.centerIn: parent
                            width: AppTheme.icon.medium
                            height: AppTheme.icon.medium
                            source: railButton.picture
                            fallbackIcon: railButton.iconName
                        }
                        TapHandler { onTapped: home.selectRail(railButton.index) }
                    }
                }
            }
        }

        // Middle column
        ColumnLayout {
            Layout.fillHeight: true
            Layout.preferredWidth: home.width * 5 / 12
            Layout.maximumWidth: home.width * 5 / 12
            Layout.fillWidth: false
            spacing: 0
            RowLayout {
                objectName: "chatTools"
                visible: home.chatTools
                Layout.alignment: Qt.AlignRight
                Layout.margins: AppTheme.spacing.small
                spacing: AppTheme.spacing.small
                Repeater {
                    model: HomeActionModel { wideLayout: true }
                    delegate: AbstractButton {
                        id: tool
                        required property string actionName
                        required property string label
                        required property string picture
                        required property string iconName
                        required property string buttonName
                        objectName: buttonName
                        Accessible.name: label
                        implicitWidth: AppTheme.size.toolButton
                        implicitHeight: AppTheme.size.toolButton
                        contentItem: AppPicture { source: tool.picture; fallbackIcon: tool.iconName }
                        onClicked: HomeScreen.runAction(tool.actionName)
                    }
                }
            }
            StackLayout {
                objectName: "middlePane"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: home.railIndex
                ChatListPage {
                    id: chatListPage
                    inPane: true
                }
                ShownOnceLoader {
                    shown: home.railIndex === 1
                    source: Qt.resolvedUrl("SettingsHubPage.qml")
                }
            }
        }

        // Right-hand pane
        Rectangle {
            Layout.fillHeight: true
            Layout.fillWidth: true
            color: AppTheme.surface
            border.color: AppTheme.outlineVariant
            border.width: 0
            Rectangle { width: 1; height: parent.height; color: AppTheme.outlineVariant }
            PlainLabel {
                objectName: "rightPaneEmpty"
                anchors.centerIn: parent
                visible: rightPane.status !== Loader.Ready
                text: "请选择学生"
                color: AppTheme.onSurfaceVariant
            }
            Loader {
                id: rightPane
                objectName: "rightPane"
                anchors.fill: parent
                anchors.leftMargin: 1
            }
        }
    }

    AddGroupDialog { id: addGroup }
}
