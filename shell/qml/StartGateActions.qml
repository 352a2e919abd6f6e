import QtQuick
import QtQuick.Controls
import Quillo.Shell
import Quillo.Ui

// The start gate's three ways out. A file of its own, made after the gate's first frame: its
// buttons bring the style's button and the libraries behind it, which that frame need not wait for.
Row {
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
