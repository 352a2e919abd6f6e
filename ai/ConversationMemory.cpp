/*
 * Rebuilds a list of role and content messages for a model from stored conversation messages, and
 * cuts such a list to length. historyFromMessages gathers neighbouring items of one speaker into a
 * turn, skips the student texts that isApplicationNote recognises by their opening words, and
 * hands the list to trimHistory. That one works in place and relies on the system message being
 * the first element.
 */
#include "ai/ConversationMemory.h"

#include "chat/ChatMessage.h"
#include "chat/ImageReference.h"
#include "chat/MessageListModel.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace quillo {

using Json = nlohmann::ordered_json;

bool isApplicationNote(const QString& text) {
    static const std::array<QString, 6> prefixes = {
        QStringLiteral("【工具调用记录】"), QStringLiteral("请求失败："),   QStringLiteral("请求错误 ("),
        QStringLiteral("响应异常："),       QStringLiteral("响应格式异常"), QStringLiteral("图片发送失败："),
    };
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&text](const QString& prefix) { return text.startsWith(prefix); });
}

Json historyFromMessages(const Json& messages, int from, int to, const QString& systemPrompt, int keep) {
    Json history = Json::array();
    history.push_back(Json{{"role", "system"}, {"content", systemPrompt.toStdString()}});
    // Messages that are not an array still give a usable history, holding the system message
    // alone.
    if (!messages.is_array()) return history;
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(messages.size()));

    QString role;
    QStringList parts;
    // Closes the turn under the role its items were gathered with. With nothing collected it adds
    // nothing, so the first change of speaker leaves no empty turn.
    auto flush = [&] {
        if (!parts.isEmpty())
            history.push_back(
                Json{{"role", role.toStdString()}, {"content", parts.join(QLatin1Char('\n')).toStdString()}});
        parts.clear();
    };
    for (int i = from; i < to; ++i) {
        ChatMessage message;
        try {
            message = ChatMessage::fromJson(messages[static_cast<size_t>(i)]);
        } catch (const ChatMessageReadError&) {
            continue;
        }
        // Centre lines, reply choices and picture messages are the story's frame, not a turn.
        const QString kind = MessageListModel::kindOf(message.senderId);
        const bool teacher = kind == QLatin1String("teacher");
        if (!teacher && kind != QLatin1String("student")) continue;
        const QString messageRole = teacher ? QStringLiteral("user") : QStringLiteral("assistant");
        for (const QString& item : message.messageContentList) {
            QString text;
            if (imageref::isImageReference(item)) {
                text = QStringLiteral("[图片]");
            } else {
                if (!teacher && isApplicationNote(item)) continue;
                text = item;
            }
            if (text.trimmed().isEmpty()) continue;
            // Tested only for an item that is kept, so a skipped message between two of one
            // speaker does not split their turn.
            if (messageRole != role) flush();
            role = messageRole;
            parts << text;
        }
    }
    flush();
    trimHistory(history, keep);
    return history;
}

void trimHistory(Json& history, int keep) {
    if (history.size() <= size_t(keep) + 1) return;
    // With keep 2, a history of five loses the elements at 1 and 2 and keeps the system message
    // and the last two.
    history.erase(history.begin() + 1, history.begin() + static_cast<std::ptrdiff_t>(history.size() - size_t(keep)));
    // The cut may fall inside a tool group: results whose call is gone go with it.
    auto first = history.begin() + 1;
    auto orphansEnd = first;
    // The scan stops at the first message of another role, so tool results further on stay.
    while (orphansEnd != history.end() && orphansEnd->is_object() && orphansEnd->value("role", Json()) == "tool")
        ++orphansEnd;
    history.erase(first, orphansEnd);
}

}  // namespace quillo
