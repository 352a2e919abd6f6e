/*
 * Decides which corrections a message row offers and carries them out on the conversation held by
 * the session core. Each flow first gives up when a reply is running or the row does not fit, then
 * removes messages, brings the core's remembered state into line with the shorter conversation,
 * and finishes by saving, running a completion or sending text. The removal has to come before the
 * remembering, because the row counts handed over are those of the shortened conversation.
 */
#include "ai/MessageCorrections.h"

#include "ai/AiChatSessionCore.h"
#include "ai/ToolLoop.h"
#include "chat/ChatMessage.h"
#include "chat/ImageReference.h"
#include "chat/MessageListModel.h"
#include "chat/OpenConversation.h"
#include "platform/Interaction.h"

#include <optional>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

using Core = std::shared_ptr<AiChatSessionCore>;

// An unreadable message gets a kind of its own instead of an exception, so a scan over the
// conversation can pass it while it still matches neither "teacher" nor "student".
QString messageKind(const Json& message) {
    try {
        return MessageListModel::kindOf(ChatMessage::fromJson(message).senderId);
    } catch (const ChatMessageReadError&) {
        return QStringLiteral("unreadable");
    }
}

// The teacher's text of a message, or nothing when it is not one (or a picture).
std::optional<QString> teacherText(const Json& message) {
    try {
        const ChatMessage read = ChatMessage::fromJson(message);
        if (read.senderId != ChatMessage::teacherId || read.messageContentList.isEmpty()) return std::nullopt;
        // Just the first item counts as the text. A picture reference there gives nothing, which
        // is also what withholds "edit" from picture messages.
        const QString& item = read.messageContentList.first();
        if (imageref::isImageReference(item)) return std::nullopt;
        return item;
    } catch (const ChatMessageReadError&) {
        return std::nullopt;
    }
}

// The row is a reply of the last run; `lastTeacher` is set to the message before that reply.
bool isLastReply(const Conversation& conversation, int row, int* lastTeacher = nullptr) {
    const Json& messages = conversation.messages();
    const int count = static_cast<int>(messages.size());
    if (row < 0 || row >= count) return false;
    // Walks back from the end to the last teacher message. With teacher, student, student the walk
    // stops at 0, so rows 1 and 2 belong to the reply and row 0 does not.
    int teacher = count - 1;
    while (teacher >= 0 && messageKind(messages[static_cast<size_t>(teacher)]) != QLatin1String("teacher")) --teacher;
    if (teacher < 0 || row <= teacher) return false;
    // One message of another kind after the teacher, an unreadable one included, means no row
    // counts as the last reply, since regenerating removes that whole tail.
    for (int i = teacher + 1; i < count; ++i)
        if (messageKind(messages[static_cast<size_t>(i)]) != QLatin1String("student")) return false;
    if (lastTeacher) *lastTeacher = teacher;
    return true;
}

}  // namespace

QStringList correctionActions(const AiChatSessionCore& core, int row) {
    const Json& messages = core.conversation->messages();
    if (row < 0 || row >= static_cast<int>(messages.size())) return {};
    QStringList actions;
    const Json& message = messages[static_cast<size_t>(row)];
    // A message that is not an object yields end() here and so offers no "copy", but it can still
    // be deleted.
    const auto items = message.is_object() ? message.find("messageContentList") : message.end();
    if (message.is_object() && items != message.end() && items->is_array() && !items->empty())
        actions << QStringLiteral("copy");
    // Copying changes nothing, so it stays on offer while a reply runs; what follows would alter
    // the conversation under that reply.
    if (core.state.busy) return actions;
    actions << QStringLiteral("delete");
    if (isLastReply(*core.conversation, row)) actions << QStringLiteral("regenerate");
    if (teacherText(message)) actions << QStringLiteral("edit");
    return actions;
}

QCoro::Task<void> deleteMessageAsked(Core core, QPointer<QObject> screen, int row) {
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = core->conversation;
    Conversation& conversation = *held;
    if (core->state.busy || row < 0 || row >= conversation.messageCount()) co_return;
    // A copy, not a reference: it is compared after the question to prove that the row still holds
    // the same message.
    const Json message = conversation.messages()[static_cast<size_t>(row)];
    auto asking =
        interaction().confirm(QStringLiteral("删除消息"), QStringLiteral("确定删除这条消息吗？此操作不可恢复。"));
    const bool confirmed = co_await std::move(asking);
    // The conversation may have moved on while the question was open.
    if (!screen || !confirmed || core->state.busy || row >= conversation.messageCount() ||
        conversation.messages()[static_cast<size_t>(row)] != message)
        co_return;
    conversation.removeMessages(row, 1);
    // Removing a row in front of the remembered part shifts that part down by one: with
    // rememberedFrom 5, deleting row 2 makes it 4, while deleting row 5 or later leaves it at 5.
    if (row < core->state.rememberedFrom) --core->state.rememberedFrom;
    core->rememberConversation(conversation.messageCount());
    auto saving = conversation.save();
    const WriteResult saved = co_await std::move(saving);
    interaction().toast(saved.ok ? QStringLiteral("消息已删除") : OpenConversation::saveFailedToast());
}

QCoro::Task<void> regenerateLastReply(Core core, int row) {
    int teacher = -1;
    if (core->state.busy || !isLastReply(*core->conversation, row, &teacher)) co_return;
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = core->conversation;
    Conversation& conversation = *held;
    AiChatState& state = core->state;
    const int replyStart = teacher + 1;
    // The stored history fits only if the last run began writing exactly where this reply starts;
    // otherwise it belongs to another reply and the history is rebuilt from the messages.
    const bool sameRun =
        state.lastRunFirstMessage == replyStart && state.lastRunHistory.is_array() && !state.lastRunHistory.empty();
    const Json runHistory = sameRun ? state.lastRunHistory : Json();
    // Cuts the whole tail, whichever of its rows was chosen: with 6 messages and the teacher at 3,
    // replyStart is 4 and two messages go.
    conversation.removeMessages(replyStart, conversation.messageCount() - replyStart);
    if (sameRun) {
        state.history = runHistory;
    } else {
        core->rememberConversation(replyStart);
    }
    auto running = runCompletion(core);
    co_await std::move(running);
}

QCoro::Task<void> editAndResendAsked(Core core, QPointer<QObject> screen, int row, QString text) {
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = core->conversation;
    Conversation& conversation = *held;
    if (core->state.busy || row < 0 || row >= conversation.messageCount() ||
        !teacherText(conversation.messages()[static_cast<size_t>(row)]))
        co_return;
    // Whitespace alone is refused before anything is removed. Other text is sent as typed, without
    // trimming.
    if (text.trimmed().isEmpty()) {
        interaction().toast(QStringLiteral("消息不能为空"));
        co_return;
    }
    const Json message = conversation.messages()[static_cast<size_t>(row)];
    // Messages behind the edited one: with 10 messages and row 7 that is 2, and the removal below
    // takes 3 because it includes the row itself. With 0 there is no question and no waiting, so
    // nothing needs checking again.
    const int following = conversation.messageCount() - row - 1;
    if (following > 0) {
        auto asking = interaction().confirm(
            QStringLiteral("编辑并重新发送"),
            QStringLiteral("这条消息之后的 %1 条消息将被删除，然后重新发送修改后的内容。确定吗？").arg(following));
        const bool confirmed = co_await std::move(asking);
        if (!screen || !confirmed || core->state.busy || row >= conversation.messageCount() ||
            conversation.messages()[static_cast<size_t>(row)] != message)
            co_return;
    }
    conversation.removeMessages(row, conversation.messageCount() - row);
    // The remembered part must not begin beyond the new end: with rememberedFrom 8 and row 5 it
    // becomes 5, the index the resent message will get.
    if (row < core->state.rememberedFrom) core->state.rememberedFrom = row;
    core->rememberConversation(row);
    sendTeacherText(core, text);
}

}  // namespace quillo
