#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace quillo {

// The messages the model's history keeps after the system message.
constexpr int modelHistoryLimit = 60;

// The model's history as the conversation's messages tell it: the system message, then the
// teacher's items as user turns and the students' items as assistant turns, for the messages
// [from, to) of `messages` (message objects as the conversation file holds them). Pictures read
// "[图片]"; items of one speaker in a row form one turn; the notes the application wrote in
// the student's place (request failures, tool transcripts) and centre lines are left out. The
// history is then cut to the system message and the last `keep` turns.
nlohmann::ordered_json historyFromMessages(const nlohmann::ordered_json& messages, int from, int to,
                                           const QString& systemPrompt, int keep);

// Keeps the system message and the last `keep` messages, then drops tool results whose calling
// assistant message was cut off: the protocol refuses tool messages without their call.
void trimHistory(nlohmann::ordered_json& history, int keep);

// A text the application wrote in the student's place rather than the model: not part of what
// the student said.
bool isApplicationNote(const QString& text);

}  // namespace quillo
