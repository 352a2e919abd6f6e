import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

// The page of the initial route: the logo while the data loads, and three ways out.
Page {
    id: gate
    property string routeName: Routes.startGate
    objectName: "startGate"
    background: Rectangle { color: AppTheme.surface }

    AppPicture {
        objectName: "startLogo"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: Math.max(24, (parent.height - 300) / 4)
        width: 300
        height: 300
        source: "image://shipped/icon/start_logo.png"
        fallbackText: "Quillo"
    }

    // The ways out follow a frame after the logo: the window shows sooner, and nobody reaches
    // for them within that frame.
    AfterFirstFrame {
        id: firstFrame
        window: gate.Window.window
    }
    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppTheme.spacing.huge
        active: firstFrame.passed
        sourceComponent: Component {
            RowLayout {
                spacing: AppTheme.spacing.large
                Button {
                    objectName: "rescueButton"
                    flat: true
                    text: "急救模式"
                    Accessible.name: text
                    onClicked: StartGate.rescue()
                }
                Button {
                    objectName: "settingsButton"
                    flat: true
                    text: "进入设置"
                    Accessible.name: text
                    onClicked: StartGate.openSettings()
                }
                Button {
                    objectName: "forceButton"
                    flat: true
                    text: "强制进入"
                    Accessible.name: text
                    onClicked: StartGate.forceEnter()
                }
            }
        }
    }
}
