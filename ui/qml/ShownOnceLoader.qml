import QtQuick

// A page of a stack that is made the first time it is shown and kept from then on, so a screen
// opens without the pages behind it. Give it the page's `source`: a component declared in a file
// with bound components cannot be made by another file's loader.
Loader {
    // Whether the page is the one showing; it stays made when this turns false again.
    required property bool shown

    active: false
    onShownChanged: if (shown) active = true
    Component.onCompleted: if (shown) active = true
}
