import QtQuick
import QtQuick.Controls
import Quillo.Students
import Quillo.Shell

// "同步 n%" while the wiki synchronisation runs; nothing otherwise.
Rectangle {
    objectName: "syncBadge"
    visible: WikiSync.running
    width: badgeText.implicitWidth + 12
    height: badgeText.implicitHeight + 4
    radius: height / 2
    color: AppTheme.primary

    Label {
        id: badgeText
        objectName: "syncBadgeText"
        anchors.centerIn: parent
        text: "同步 " + WikiSync.progress + "%"
        color: "white"
        font.pixelSize: 11
    }
}
