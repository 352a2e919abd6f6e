#include "ui/Routes.h"

#include <utility>

namespace quillo::routes {

QStringList all() {
    QStringList out;
    for (const char* route : {startGate, homeWide, homeNarrow, chatList, aiChat, studentPicker, customStudents,
                              customExpressions, nicknames, studentSettings, appearance, dataManagement, providers,
                              account, devices, chatStyle, about, thanks})
        out << QString::fromLatin1(route);
    return out;
}

QString canonical(const QString& route) {
    // The AI chat was once named two ways; flows written before the names were unified still
    // use the old ones.
    if (route == QLatin1String("/aichat") || route == QLatin1String("aichat")) return QString::fromLatin1(aiChat);
    return route;
}

QString title(const QString& route) {
    static const std::pair<const char*, const char*> names[] = {{customStudents, "自定义学生/角色"},
                                                                {customExpressions, "管理自定义差分"},
                                                                {nicknames, "学生备注"},
                                                                {devices, "登录设备"},
                                                                {studentSettings, "学生设置"},
                                                                {appearance, "软件设置"},
                                                                {dataManagement, "消息管理"},
                                                                {providers, "模型供应商"},
                                                                {account, "账号与备份"},
                                                                {chatStyle, "自定义对话框"},
                                                                {studentPicker, "请选择学生"},
                                                                {aiChat, "AI聊天"},
                                                                {chatList, "消息"},
                                                                {about, "关于软件"},
                                                                {thanks, "感谢名单"}};
    const QString name = canonical(route);
    for (const auto& [key, text] : names) {
        if (name == QLatin1String(key)) return QString::fromUtf8(text);
    }
    return route;
}

}  // namespace quillo::routes
