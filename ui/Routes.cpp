#include "ui/Routes.h"

namespace quillo::routes {

namespace {

enum class Place { Page, Pane };

struct Entry {
    const char* route;
    const char* title;     // the title bar text of its screen, UTF-8
    const char* linkText;  // where a link names the screen otherwise, else nullptr
    const char* module;    // the path of the module's URI below qrc:/Quillo/
    const char* file;
    Place place;
};

constexpr Entry unknown{"", "", nullptr, "Ui", "PlaceholderPage", Place::Page};

// The screens behind the settings hub's rows and the open chats share the wide home's right-hand
// pane; what is opened from inside such a screen (the chat style, the account) goes over the home.
// A screen whose title bar shows live data (an AI chat's name, whose expressions they are) shows
// that instead of its title here.
constexpr Entry entries[] = {
    {startGate, "", nullptr, "Shell", "StartGatePage", Place::Page},
    {homeWide, "", nullptr, "Shell", "HomeWide", Place::Page},
    {homeNarrow, "", nullptr, "Shell", "HomeNarrow", Place::Page},
    {chatList, "消息", nullptr, "Chat", "ChatListPage", Place::Page},
    {aiChat, "AI聊天", nullptr, "Ai", "AiChatPage", Place::Pane},
    {studentPicker, "请选择学生", nullptr, "Students", "StudentPickerPage", Place::Page},
    {customStudents, "自定义学生列表", "自定义学生/角色", "Students", "CustomStudentListPage", Place::Pane},
    {customExpressions, "管理自定义差分", nullptr, "Students", "CustomExpressionPage", Place::Page},
    {nicknames, "学生备注", nullptr, "Students", "NicknamePage", Place::Pane},
    {studentMemory, "学生记忆", nullptr, "Ai", "StudentMemoryPage", Place::Page},
    {studentSettings, "学生设置", nullptr, "Students", "StudentSettingsPage", Place::Pane},
    {appearance, "软件设置", nullptr, "Shell", "AppearancePage", Place::Pane},
    {dataManagement, "数据管理", "消息管理", "Chat", "DataManagementPage", Place::Pane},
    {providers, "模型供应商", nullptr, "Ai", "ProviderSettingsPage", Place::Pane},
    {account, "账户设置", nullptr, "Account", "AccountPage", Place::Page},
    {devices, "登录设备", nullptr, "Account", "DevicesPage", Place::Page},
    {chatStyle, "自定义对话框", nullptr, "Chat", "ChatStylePage", Place::Page},
    {about, "关于软件", nullptr, "Shell", "AboutPage", Place::Pane},
    {thanks, "感谢名单", nullptr, "Shell", "ThanksPage", Place::Pane},
};

const Entry& entryFor(const QString& route) {
    for (const Entry& entry : entries) {
        if (route == QLatin1String(entry.route)) return entry;
    }
    return unknown;
}

}  // namespace

QStringList all() {
    QStringList out;
    for (const Entry& entry : entries) out << QString::fromLatin1(entry.route);
    return out;
}

QString title(const QString& route) {
    const Entry& entry = entryFor(route);
    return &entry == &unknown ? route : QString::fromUtf8(entry.title);
}

QString linkText(const QString& route) {
    const Entry& entry = entryFor(route);
    return entry.linkText ? QString::fromUtf8(entry.linkText) : title(route);
}

QUrl pageFor(const QString& route) {
    const Entry& entry = entryFor(route);
    return QUrl(
        QStringLiteral("qrc:/Quillo/%1/qml/%2.qml").arg(QLatin1String(entry.module), QLatin1String(entry.file)));
}

bool paneScreen(const QString& route) { return entryFor(route).place == Place::Pane; }

}  // namespace quillo::routes
