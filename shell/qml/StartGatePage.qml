import QtQuick
import QtQuick.Controls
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
        asynchronous: true
        source: "StartGateActions.qml"
    }
}
