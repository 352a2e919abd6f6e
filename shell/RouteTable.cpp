/*
 * Maps a route to the QML page that shows it and to whether that page may sit in the pane. Both
 * answers come from entryFor, a linear search of one constant table by canonical name, so they
 * rest on the same entry. A route the table lacks gets the placeholder entry instead of an error.
 */
#include "shell/RouteTable.h"

#include "ui/Routes.h"

namespace quillo {

namespace {

enum class Place { Page, Pane };

struct Entry {
    const char* route;
    const char* module;  // the path of the module's URI below qrc:/Quillo/
    const char* file;
    Place place;
};

// Kept out of the table below, so routes() does not list it; as it is a Page, opensInPane is false
// for an unknown route in either layout.
constexpr Entry placeholder{"", "Ui", "PlaceholderPage", Place::Page};

// The screens behind the settings hub's rows and the open chats share the right-hand pane;
// what is opened from inside such a screen (the chat style, the account) goes over the home.
constexpr Entry entries[] = {
    {routes::startGate, "Shell", "StartGatePage", Place::Page},
    {routes::homeWide, "Shell", "HomeWide", Place::Page},
    {routes::homeNarrow, "Shell", "HomeNarrow", Place::Page},
    {routes::appearance, "Shell", "AppearancePage", Place::Pane},
    {routes::about, "Shell", "AboutPage", Place::Pane},
    {routes::thanks, "Shell", "ThanksPage", Place::Pane},
    {routes::chatList, "Chat", "ChatListPage", Place::Page},
    {routes::aiChat, "Ai", "AiChatPage", Place::Pane},
    {routes::customStudents, "Students", "CustomStudentListPage", Place::Pane},
    {routes::customExpressions, "Students", "CustomExpressionPage", Place::Page},
    {routes::nicknames, "Students", "NicknamePage", Place::Pane},
    {routes::studentSettings, "Students", "StudentSettingsPage", Place::Pane},
    {routes::dataManagement, "Chat", "DataManagementPage", Place::Pane},
    {routes::providers, "Ai", "ProviderSettingsPage", Place::Pane},
    {routes::studentPicker, "Students", "StudentPickerPage", Place::Page},
    {routes::account, "Account", "AccountPage", Place::Page},
    {routes::devices, "Account", "DevicesPage", Place::Page},
    {routes::chatStyle, "Chat", "ChatStylePage", Place::Page},
};

// The reference points to a constant with static lifetime, a table entry or the placeholder, so it
// stays valid after the call.
const Entry& entryFor(const QString& route) {
    const QString name = routes::canonical(route);
    for (const Entry& entry : entries) {
        if (name == QLatin1String(entry.route)) return entry;
    }
    return placeholder;
}

}  // namespace

QStringList RouteTable::routes() {
    QStringList out;
    for (const Entry& entry : entries) out << QString::fromLatin1(entry.route);
    return out;
}

QUrl RouteTable::pageFor(const QString& route) {
    const Entry& entry = entryFor(route);
    // Module "Chat" with file "ChatListPage" gives qrc:/Quillo/Chat/qml/ChatListPage.qml, so both
    // fields must match the resource path exactly, case included.
    return QUrl(
        QStringLiteral("qrc:/Quillo/%1/qml/%2.qml").arg(QLatin1String(entry.module), QLatin1String(entry.file)));
}

bool RouteTable::opensInPane(const QString& route, bool wideLayout) {
    return wideLayout && entryFor(route).place == Place::Pane;
}

}  // namespace quillo
