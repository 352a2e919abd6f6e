import QtQuick

// Tells once that a window has shown its first frame: `passed` turns true after the first swap,
// once every listener of that swap has run, so the work it lets start is not counted in it.
QtObject {
    id: watch
    // The window to watch; none until the item holding this is in one.
    property QtObject window
    property bool passed: false

    property Connections swaps: Connections {
        target: watch.window
        enabled: !watch.passed
        function onFrameSwapped() { watch.later.start() }
    }
    property Timer later: Timer {
        interval: 0
        onTriggered: watch.passed = true
    }
}
