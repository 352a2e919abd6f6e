import QtQuick
import Quillo.Platform

// The transient notice. A new text replaces the one on screen and starts the two seconds again.
// Only a notice that opens something takes a tap, on its box alone.
Item {
    id: toast
    anchors.fill: parent
    // Above every popup in the overlay.
    z: 1000000
    visible: box.opacity > 0

    Rectangle {
        id: box
        objectName: "toastBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        // 80 % of the way from the window's centre to its bottom edge.
        anchors.verticalCenterOffset: parent.height * 0.4
        width: Math.max(label.width, hint.visible ? hint.width : 0) + 32
        height: label.height + (hint.visible ? hint.height + 2 : 0) + 20
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.54)
        opacity: 0

        Text {
            id: label
            textFormat: Text.PlainText
            objectName: "toastText"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: Math.min(implicitWidth, toast.width * 0.8)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pointSize: 17
            text: QmlInteraction.toastText
        }
        Text {
            id: hint
            objectName: "toastHint"
            textFormat: Text.PlainText
            visible: QmlInteraction.toastOpens
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: label.bottom
            anchors.topMargin: 2
            color: Qt.rgba(1, 1, 1, 0.75)
            font.pointSize: 12
            text: "点按查看"
        }
        MouseArea {
            objectName: "toastTap"
            anchors.fill: parent
            enabled: QmlInteraction.toastOpens && box.opacity > 0
            visible: enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                QmlInteraction.openToast()
                box.opacity = 0
                showing.stop()
            }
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
