import QtQuick
import Quillo.Chat
import Quillo.Students

// The chat module's C++ types lean on other modules: its list models derive from Qt's item
// models and hand out the student catalogue. A screen using them the way this one does is only
// checked for real when the module's qmldir names those modules as dependencies.
ListView {
    model: ChatListModel {
        id: chats
        store: ChatListStore
        catalogue: StudentCatalogue
    }
    enabled: chats.catalogue.loaded && chats.rowCount() > 0
}
