import QtQuick
import QtQuick.Controls
import Quillo.Students
import Quillo.Ui

// "同步 n%" while the wiki synchronisation runs; nothing otherwise.
Rectangle {
    objectName: "syncBadge"
    visible: WikiSync.running
    width: badgeText.implicitWidth + 12
    height: badgeText.implicitHeight + 4
    radius: height / 2
    // A shade of whatever bar it sits on: the primary colour can be the bar's own colour
    // (dark and custom themes), which would hide the label.
    color: Qt.rgba(0, 0, 0, 0.28)

    PlainLabel {
        id: badgeText
        objectName: "syncBadgeText"
        anchors.centerIn: parent
        text: "同步 " + WikiSync.progress + "%"
        color: "white"
        font.pixelSize: AppTheme.text.caption
    }
}
