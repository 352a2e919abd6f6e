import QtQuick
import Quillo.Ui

// One icon of the application's icon set, the Material Design icons font the application carries
// (ui/IconNames.h): `name` is the icon's Material name ("settings", "close", "chevron_left",
// "cake"…). A name the set does not have draws nothing in a box of the same size, and the debug
// log names it once. The control it sits in names it for a screen reader.
Item {
    id: icon
    property string name
    property int size: AppTheme.icon.standard
    property color color: AppTheme.onSurface
    // The character drawn, "" for an unknown name.
    readonly property string glyph: IconNames.glyph(name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        objectName: "iconGlyph"
        anchors.fill: parent
        textFormat: Text.PlainText
        text: icon.glyph
        color: icon.color
        font.family: IconNames.fontFamily
        font.pixelSize: icon.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
