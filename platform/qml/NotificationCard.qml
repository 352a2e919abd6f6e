import QtQuick
import QtQuick.Controls

// A card at the top centre of the window, over the current screen, for a few seconds. The
// user can swipe it away sideways or upwards.
Item {
    id: card
    property string title
    property string text
    // A picture address; empty shows no picture.
    property string avatar
    // The place of the picture, for a screen that draws it itself (the shell puts its round
    // avatar there, which this layer cannot reach); the plain image stands back then.
    readonly property alias avatarSlot: slot
    property bool ownAvatar: false
    property int duration: 3000
    property color cardColour: "white"
    property color textColour: "#DD000000"

    objectName: "notificationCard"
    anchors.fill: parent
    z: 900000
    visible: box.opacity > 0

    function show(newTitle, newText, newAvatar) {
        title = newTitle
        text = newText
        avatar = newAvatar || ""
        // A swipe moved the box by hand; centred again as a binding, so a resized window keeps
        // it in the middle.
        box.x = Qt.binding(() => (card.width - box.width) / 2)
        box.y = 12
        showing.restart()
    }

    Rectangle {
        id: box
        objectName: "notificationBox"
        width: Math.min(420, card.width - 32)
        height: 72
        x: (card.width - width) / 2
        y: 12
        radius: 16
        color: card.cardColour
        opacity: 0
        border.color: Qt.rgba(0, 0, 0, 0.08)

        Row {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Image {
                width: 48
                height: 48
                source: card.ownAvatar ? "" : card.avatar
                fillMode: Image.PreserveAspectCrop
                visible: card.avatar !== "" && !card.ownAvatar
            }
            Item {
                id: slot
                objectName: "notificationAvatar"
                width: 48
                height: 48
                visible: card.avatar !== "" && card.ownAvatar
            }
            Column {
                width: parent.width - 60
                spacing: 4
                Label { textFormat: Text.PlainText; objectName: "notificationTitle"; text: card.title; font.bold: true; color: card.textColour; elide: Text.ElideRight; width: parent.width }
                Label { textFormat: Text.PlainText; objectName: "notificationText"; text: card.text; color: card.textColour; elide: Text.ElideRight; width: parent.width }
            }
        }

        DragHandler {
            id: swipe
            xAxis.enabled: true
            yAxis.enabled: true
            yAxis.maximum: 12
            onActiveChanged: {
                if (active) return
                const away = Math.abs(box.x - (card.width - box.width) / 2) > box.width / 3 || box.y < -box.height / 3
                if (away) {
                    showing.stop()
                    box.opacity = 0
                } else {
                    box.x = (card.width - box.width) / 2
                    box.y = 12
                }
            }
        }
    }

    SequentialAnimation {
        id: showing
        NumberAnimation { target: box; property: "opacity"; to: 1; duration: 150 }
        PauseAnimation { duration: card.duration - 300 }
        NumberAnimation { target: box; property: "opacity"; to: 0; duration: 150 }
    }
}
