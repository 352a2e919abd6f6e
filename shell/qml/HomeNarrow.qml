// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Quillo.Platform
import Quillo.Chat
import Quillo.Shell
import Quillo.Ui

// The narrow home: top bar on the messages tab, bottom navigation, the unfolding action
// button, the greeting card and the hidden dialog.
Page {
    id: home
    property string routeName: Routes.homeNarrow
    property int tab: 0
    property bool fabOpen: false

    objectName: "homeNarrow"
    background: Rectangle { color: AppTheme.surface }

    // The root builds the home hidden while the start gate shows: it takes over and greets
    // when it is first shown.
    property bool welcomed: false
    function welcome() {
        if (welcomed || !visible) return
        welcomed = true
        Navigator.wideLayout = false
        HomeScreen.homeCreated()
        const greeting = HomeScreen.greeting()
        // A map whose keys qmllint cannot see: title, text, avatar.
        greetingCard.show(greeting.title, greeting.text, greeting.avatar) // qmllint disable type
    }
    Component.onCompleted: welcome()
    onVisibleChanged: welcome()

    // Ctrl+F on the settings tab goes to the chats' search.
    Shortcut {
        sequence: "Ctrl+F"
        enabled: home.visible && home.tab !== 0
        onActivated: {
            home.tab = 0
            focusSearchLater.restart()
        }
    }

    // Once the messages tab is shown again.
    Timer {
        id: focusSearchLater
        interval: 0
        onTriggered: chatListPage.focusSearch()
    }

    function tapPicture() { if (HomeScreen.tapPicture()) hiddenDialog.open() }

    // Started when the hidden dialog unlocks the home.
    SequentialAnimation {
        id: unlockAnimation
        NumberAnimation { target: topPicture; property: "rotation"; from: 0; to: 360; duration: 600 }
    }

    header: Rectangle {
        objectName: "narrowTopBar"
        visible: home.tab === 0
        height: visible ? AppTheme.size.topBar : 0
        color: AppTheme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacing.medium
            spacing: AppTheme.spacing.medium
            AppPicture {
                id: topPicture
                objectName: "topPicture"
                Layout.preferredWidth: AppTheme.icon.small
                Layout.preferredHeight: AppTheme.icon.small
                source: "qrc:/assets/images/icon/quillo.png"
                fallbackText: "Q"
                Accessible.role: Accessible.Button
                Accessible.name: "Quillo-AI 图标"
                Accessible.onPressAction: home.tapPicture()
                TapHandler {
                    onTapped: home.tapPicture()
                }
            }
            PlainLabel {
                text: "Quillo-AI"
                font.pixelSize: AppTheme.text.title
                color: AppTheme.appBarTitle
                maximumLineCount: 1
            }
            SyncBadge {}
            Item { Layout.fillWidth: true }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: home.tab
        ChatListPage {
            id: chatListPage
            inPane: true
        }
        ShownOnceLoader {
            shown: home.tab === 1
            source: Qt.resolvedUrl("SettingsHubPage.qml")
        }
    }

    footer: Rectangle {
        objectName: "bottomNavigation"
        height: AppTheme.size.navigationBar
        color: AppTheme.expressive ? AppTheme.surfaceContainerLow : AppTheme.card
        Rectangle { width: parent.width; height: 1; color: AppTheme.outlineVariant; visible: !AppTheme.expressive }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: HomeTabModel {}
                delegate: AbstractButton {
                    id: navButton
                    required property string label
                    required property string iconName
                    required property int index
                    objectName: "nav_" + label
                    Accessible.name: label
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onClicked: home.tab = navButton.index
                    contentItem: Column {
                        spacing: AppTheme.spacing.tiny
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: AppTheme.size.navigationIndicatorWidth
                            height: AppTheme.size.navigationIndicatorHeight
                            radius: AppTheme.indicatorRadius
                            color: AppTheme.expressive && home.tab === navButton.index ? AppTheme.secondaryContainer : "transparent"
                            Icon {
                                anchors.centerIn: parent
                                name: navButton.iconName
                                color: home.tab === navButton.index ? AppTheme.primary : AppTheme.onSurfaceVariant
                                opacity: AppTheme.expressive && home.tab !== navButton.index ? 0.7 : 1
                            }
                        }
                        PlainLabel {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: navButton.label
                            color: home.tab === navButton.index ? AppTheme.primary : AppTheme.onSurfaceVariant
                            font.bold: home.tab === navButton.index
                        }
                    }
                }
            }
        }
    }

    HomeActionModel { id: actions; wideLayout: false }
    Connections {
        target: HomeScreen
        // Both homes hear it; the one in use opens its dialog.
        function onAddGroupRequested() { if (home.visible) addGroup.open() }
    }

    // The action button unfolds into the home's actions; hidden after a forced entry.
    Column {
        objectName: "fab"
        visible: !StartGate.forcedEntry && home.tab === 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: AppTheme.spacing.large
        spacing: AppTheme.spacing.medium
        Repeater {
            model: home.fabOpen ? actions : null
            delegate: Button {
                id: fabAction
                required property string actionName
                required property string label
                objectName: "fabAction_" + label
                anchors.right: parent ? parent.right : undefined
                text: label
                Accessible.name: text
                Material.background: AppTheme.secondaryContainer
                Material.foreground: AppTheme.onSecondaryContainer
                contentItem: PlainLabel {
                    text: fabAction.text
                    font: fabAction.font
                    color: fabAction.Material.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    // Folding the menu destroys this button: act first.
                    HomeScreen.runAction(fabAction.actionName)
                    home.fabOpen = false
                }
            }
        }
        RoundButton {
            objectName: "fabButton"
            anchors.right: parent.right
            width: AppTheme.size.fab
            height: AppTheme.size.fab
            radius: AppTheme.fabRadius
            contentItem: Icon { name: home.fabOpen ? "close" : "add"; color: AppTheme.onPrimaryContainer }
            Accessible.name: home.fabOpen ? "收起" : "更多"
            Material.background: AppTheme.primaryContainer
            Material.foreground: AppTheme.onPrimaryContainer
            Material.elevation: 6
            onClicked: home.fabOpen = !home.fabOpen
        }
    }

    BaseDialog {
        id: hiddenDialog
        objectName: "hiddenDialog"
        header: Item {
            implicitHeight: celebration.height + AppTheme.spacing.huge
            Icon {
                id: celebration
                objectName: "hiddenDialogIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                name: "celebration"
                size: AppTheme.icon.small
                color: AppTheme.primary
            }
        }
        onAboutToShow: codeField.text = ""
        TextField {
            id: codeField
            objectName: "accessCodeField"
            width: AppTheme.size.dialogWidth * 2 / 3
            echoMode: TextInput.Password
            placeholderText: "输入密码..."
            Accessible.name: "密码"
        }
        footer: DialogButtonBox {
            Button {
                objectName: "accessCodeConfirm"
                text: "确认"
                Accessible.name: text
                flat: true
                onClicked: if (HomeScreen.checkAccessCode(codeField.text)) {
                    hiddenDialog.close()
                    unlockAnimation.restart()
                }
            }
        }
    }

    AddGroupDialog { id: addGroup }

    NotificationCard {
        id: greetingCard
        parent: home.Overlay.overlay
        cardColour: AppTheme.card
        textColour: AppTheme.onSurface
        ownAvatar: true
    }
    AvatarView {
        parent: greetingCard.avatarSlot
        anchors.fill: parent
        size: 48
        source: greetingCard.avatar
    }
}
