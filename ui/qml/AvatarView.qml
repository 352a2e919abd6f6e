import QtQuick
import QtQuick.Controls
import Quillo.Ui

// The round picture of a student or of the teacher. Give a student id (and skin) and the address
// comes from the catalogue's rule; or give `source` directly. While a download runs a ring shows
// how far it got (a spinner when the size is not known); a picture that cannot be loaded shows the
// lost-image picture. Without any address the initial of `fallbackText` stands in.
Item {
    id: avatar
    property int size: 50
    // 0: no student; `source` is used as given.
    property int studentId: 0
    property int skinIndex: 0
    // Picked in the student picker: tinted red.
    property bool highlight: false
    property url source
    // Usually the first character of the name.
    property string fallbackText
    readonly property bool showsPicture: image.status === Image.Ready
    readonly property bool lost: image.status === Image.Error
    readonly property url address: {
        // Asked again whenever the students change.
        const revision = AvatarAddresses.revision
        return studentId !== 0 && revision >= 0 ? AvatarAddresses.address(studentId, skinIndex) : source
    }

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.secondaryContainer

        // Loads the picture and hands its texture to the round picture, which draws it: a square
        // picture is cut to the disc in the round picture's own material, without a clip node or
        // a second picture per avatar.
        Image {
            id: image
            objectName: "avatarPicture"
            anchors.fill: parent
            source: avatar.address
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: avatar.size * 2
            sourceSize.height: avatar.size * 2
            asynchronous: true
            visible: false
        }
        RoundPicture {
            objectName: "avatarRound"
            anchors.fill: parent
            source: image
            visible: avatar.showsPicture
        }
        Loader {
            anchors.fill: parent
            active: avatar.lost
            sourceComponent: Image {
                objectName: "avatarLost"
                source: "qrc:/assets/images/icon/IMAGELOST.png"
                fillMode: Image.PreserveAspectCrop
            }
        }
        // Made only without an address: a list of pictures would otherwise lay out a bold
        // initial per row that nobody sees.
        Loader {
            id: initialLoader
            anchors.fill: parent
            active: String(avatar.address) === ""
            sourceComponent: Item {
                id: initialBox
                property string initial
                Label {
                    // Made for every row of a long list: a Label kept plain here, without a wrapper type.
                    textFormat: Text.PlainText
                    objectName: "avatarInitial"
                    anchors.centerIn: parent
                    text: initialBox.initial
                    color: AppTheme.onSecondaryContainer
                    font.bold: true
                    font.pixelSize: initialBox.height * 0.45
                }
            }
        }
        Binding {
            target: initialLoader.item
            property: "initial"
            value: avatar.fallbackText.slice(0, 1)
            when: initialLoader.item !== null
        }
        Loader {
            anchors.fill: parent
            active: avatar.highlight
            sourceComponent: Rectangle {
                objectName: "avatarHighlight"
                radius: width / 2
                color: Qt.rgba(255 / 255, 82 / 255, 82 / 255, 0.55)
            }
        }
    }

    // The size of a download is known once its first bytes arrived; until then, and when the
    // server never says, the spinner runs. Both are made only while a download runs: a list of
    // avatars from the disk would otherwise build a spinner and a canvas per row for nothing.
    Loader {
        anchors.fill: parent
        active: image.status === Image.Loading && image.progress <= 0
        sourceComponent: BusyIndicator {
            objectName: "avatarSpinner"
            running: true
        }
    }
    Loader {
        id: ringLoader
        anchors.fill: parent
        active: image.status === Image.Loading && image.progress > 0
        sourceComponent: ProgressRing { objectName: "avatarProgress" }
    }
    Binding {
        target: ringLoader.item
        property: "fraction"
        value: image.progress
        when: ringLoader.item !== null
    }
}
