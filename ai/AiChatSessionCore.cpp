/*
 * Carries what happens in an AI conversation to its chat and, while one is attached, to its
 * screen. Messages and the replying mark go to `conversation` whether or not `session` is set;
 * signals are skipped once it is null. The busy and notice setters write the state before they
 * signal, so a slot reads the new value. `conversation` must be set before messages are added,
 * busy changes or the history is rebuilt, since it is used there without a check.
 */
#include "ai/AiChatSessionCore.h"

#include "ai/ConversationMemory.h"
#include "chat/ChatListStore.h"
#include "chat/OpenConversation.h"
#include "students/StudentCatalogue.h"

#include <QQuickItem>
#include <QTimer>

#include <algorithm>

namespace quillo {

AiChatSessionCore::AiChatSessionCore(const AiChatCollaborators& collaborators) : with(collaborators) {}

void AiChatSessionCore::close() {
    // The flag goes up before the requests are cancelled, so a run that wakes from the cancelling
    // already finds the core closed.
    closed = true;
    cancel->cancel();
}

void AiChatSessionCore::setBusy(bool busy) {
    if (state.busy == busy) return;
    state.busy = busy;
    conversation->setReplying(busy);
    if (session) emit session->busyChanged();
}

void AiChatSessionCore::setRetryNotice(const QString& notice) {
    if (state.retryNotice == notice) return;
    state.retryNotice = notice;
    if (session) emit session->statusChanged();
}

void AiChatSessionCore::toolCallsChanged() {
    if (session) emit session->toolCallsChanged();
}

void AiChatSessionCore::modelListChanged() {
    if (session) emit session->modelListChanged();
}

void AiChatSessionCore::scrollLater(int delayMs) {
    // The session is the timer's context object: if it is destroyed during the delay, the call is
    // dropped.
    if (session) QTimer::singleShot(delayMs, session.data(), &AiChatSession::scrollToNewestRequested);
}

void AiChatSessionCore::appendTeacherMessage(const QString& item) {
    ChatMessage message;
    message.senderId = ChatMessage::teacherId;
    message.senderSkinIndex = state.currentSkinIndex;
    message.messageType = 0;
    message.messageContentList = QStringList{item};
    conversation->append(message);
}

void AiChatSessionCore::appendStudentMessage(const QString& item, qint64 messageType, const QString& reasoning) {
    ChatMessage message;
    // Older readers keep storageInfo as it is and ignore what they do not know.
    if (!reasoning.isEmpty()) message.storageInfo["reasoning"] = reasoning.toStdString();
    message.senderId = state.currentStudent.id;
    message.senderSkinIndex = state.currentSkinIndex;
    message.messageType = messageType;
    message.sendMessageName = with.catalogue.displayName(state.currentStudent.id, 0);
    message.messageContentList = QStringList{item};
    conversation->append(message);
    // Nobody is looking: the chat's row says a message came.
    if (!session) with.chats.noteArrival(conversation->chatTileUID(), item);
}

bool AiChatSessionCore::onScreen() const {
    if (!session) return false;
    // A screen is a page item, hidden while another page covers it; a session made without a
    // page (a tool, a test) has nothing to cover.
    const auto* page = qobject_cast<const QQuickItem*>(session->parent());
    return !page || page->isVisible();
}

void AiChatSessionCore::replyLanded(const QString& text) {
    if (!with.replyLanded) return;
    with.replyLanded(
        LandedReply{conversation->chatTileUID(), state.currentStudent.id, state.currentSkinIndex, text, onScreen()});
}

void AiChatSessionCore::rememberConversation(int end) {
    const int count = conversation->messageCount();
    // With memory off, a call without `end` moves the start to the present end: at 12 messages
    // rememberedFrom becomes 12, and none of them is in the range handed over. A later call with
    // end = 14 keeps the 12.
    if (!state.memoryOn && end < 0) state.rememberedFrom = count;
    if (state.memoryOn) state.rememberedFrom = 0;
    // The conversation may have become shorter: a start of 12 with 9 messages left becomes 9.
    state.rememberedFrom = std::min(state.rememberedFrom, count);
    state.history = historyFromMessages(conversation->messages(), state.rememberedFrom, end < 0 ? count : end,
                                        state.systemPrompt, modelHistoryLimit);
    state.lastRunFirstMessage = -1;
}

}  // namespace quillo
