import QtQuick
import Quillo.Platform

// The transient notice. A new text replaces the one on screen and starts the two seconds again.
Item {
    id: toast
    anchors.fill: parent
    // Above every popup in the overlay; takes no input.
    z: 1000000
    enabled: false
    visible: box.opacity > 0

    Rectangle {
        id: box
        objectName: "toastBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        // 80 % of the way from the window's centre to its bottom edge.
        anchors.verticalCenterOffset: parent.height * 0.4
        width: label.width + 32
        height: label.height + 20
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.54)
        opacity: 0

        Text {
            id: label
            textFormat: Text.PlainText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.width * 0.8)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pointSize: 17
            text: QmlInteraction.toastText
        }
    }

    SequentialAnimation {
        id: showing
        NumberAnimation { target: box; property: "opacity"; to: 1; duration: 150 }
        PauseAnimation { duration: 1700 }
        NumberAnimation { target: box; property: "opacity"; to: 0; duration: 150 }
    }

    Connections {
        target: QmlInteraction
        function onToastRequested() { showing.restart() }
    }
}
