import QtQuick

// Which page file draws which route. Screens that later parts of the application bring show
// a page naming what will be there until then.
QtObject {
    function pageFor(route) {
        const pages = {
            homeWide: "HomeWide.qml",
            homeNarrow: "HomeNarrow.qml",
            appearance: "AppearancePage.qml",
            about: "AboutPage.qml",
            thanks: "ThanksPage.qml",
        }
        return Qt.resolvedUrl(pages[route] || "PlaceholderPage.qml")
    }
}
