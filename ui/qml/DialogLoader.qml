import QtQuick

// Holds a dialog that is made on its first use, so a page's first frame does not pay for dialogs
// the user may never open. `dialog()` makes it if needed and returns it. Made from the page's own
// component rather than through a Loader, which cannot make a page-bound component.
QtObject {
    // The dialog, declared in place: `component: SomeDialog {}`.
    required property Component component
    // The item the dialog belongs to (its page).
    required property Item host
    property QtObject made: null

    function dialog() {
        if (!made) made = component.createObject(host)
        return made
    }
}
