#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quillo {

class Conversation;
struct AiChatSessionCore;

// The tool-call transcript shown after a run: its header, the stop and limit lines, then at
// most 240 lines (the first and the last 120 around an omission line).
QString toolTranscript(int toolCalls, const QStringList& lines, const std::optional<QString>& stopNotice,
                       bool passLimitReached);

// "请求失败：" + the error text with white space runs folded to one blank, at most 220 characters
// (the status and up to 200 characters of the service's own words).
QString requestFailureNote(const QString& error);

// The completion loop: requests, runs the tools the model calls and asks again until the model
// answers in words, then shows the reply, its pictures and the transcript in the conversation.
// Asynchronous, never fails; ends with a save of the conversation. Returns at once while another
// run of the core is busy.
QCoro::Task<void> runCompletion(std::shared_ptr<AiChatSessionCore> core);

// The teacher's text joins the conversation and the history and a run starts; while a run is busy
// it waits for that run to end, so that the model reads the turns in order.
void sendTeacherText(const std::shared_ptr<AiChatSessionCore>& core, const QString& text);
// The picked picture is copied into the message pictures and sent to the model as a data address.
QCoro::Task<void> sendTeacherPicture(std::shared_ptr<AiChatSessionCore> core, std::optional<QString> pickedFile);

// Saves the conversation; a failure is logged and the conversation stays marked changed.
QCoro::Task<void> saveConversation(std::shared_ptr<Conversation> conversation);

}  // namespace quillo
