#pragma once

#include "ai/AiChatSession.h"
#include "ai/AiChatState.h"
#include "ai/DraftThrottle.h"
#include "platform/HttpClient.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace quillo {

class Conversation;

// The state and the HTTP client of a session, shared with what it started: a run or a fetch keeps
// them alive until it ends, also when the session is destroyed meanwhile.
struct AiChatSessionCore {
    explicit AiChatSessionCore(const AiChatCollaborators& collaborators);

    AiChatCollaborators with;
    // The chat this conversation belongs to: what the run adds goes here, wherever the screen is.
    std::shared_ptr<Conversation> conversation;
    AiChatState state;
    HttpClient http;
    // The screen showing the chat; null while the user is elsewhere (a reply goes on meanwhile).
    QPointer<AiChatSession> session;
    // The chat was deleted, its file replaced, or the application quits: answers that still come
    // are abandoned.
    bool closed = false;
    std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();  // the current run's requests
    quint64 modelListRefreshes = 0;                                       // number of the newest model-list refresh
    QStringList queuedTexts;  // sent while a reply ran, for the model's history after it
    DraftThrottle draft{state, [this] {
                            if (session) emit session->draftChanged();
                        }};

    void close();
    void setBusy(bool busy);
    void setRetryNotice(const QString& notice);
    void toolCallsChanged();
    void modelListChanged();
    void scrollLater(int delayMs);
    // Messages this conversation shows: the teacher's, the model's (Markdown) and the student's.
    void appendTeacherMessage(const QString& item);
    void appendStudentMessage(const QString& item, qint64 messageType, const QString& reasoning = {});
    // The chat's screen exists and is not covered (by a page over it, or the pane showing another).
    bool onScreen() const;
    // The run's reply joined the conversation: the listener of the collaborators hears of it.
    void replyLanded(const QString& text);
    // The history the model starts from: the conversation's messages up to `end` (all when -1)
    // with memory on, those since the screen opened with memory off.
    void rememberConversation(int end = -1);
};

}  // namespace quillo
