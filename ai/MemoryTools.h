#pragma once

#include "ai/AiChatState.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace quillo {

class StudentNotebook;
class StudentNotebooks;

// remember, forget, in that order.
nlohmann::ordered_json memoryToolDefinitions();
bool isMemoryTool(const QString& name);
// The notebook goes into the requests with the conversation's shared-memory switch on; the model
// may write to it when the tools are on too.
bool memoryToolsOffered(const AiChatState& state);

// What one call did to the notebook: the result object for the model, and for a remembered entry
// its text (what the teacher is told).
struct MemoryToolOutcome {
    nlohmann::ordered_json result;
    QString remembered;
    bool changed = false;
};

// Runs remember or forget on the notebook for the chat `chatTileUID`. Never throws; the notebook
// is not saved here.
MemoryToolOutcome executeMemoryTool(StudentNotebook& notebook, const QString& chatTileUID, const QString& name,
                                    const nlohmann::ordered_json& arguments);

// The text of the teacher's last turn in the history ("" when there is none): what the notebook's
// entries are ranked against.
QString lastTeacherText(const nlohmann::ordered_json& history);

// The messages of one request with the notebook of the student the conversation speaks as added
// to the system message (nothing with the switch off or an empty notebook).
void addNotebookTo(nlohmann::ordered_json& messages, const AiChatState& state, StudentNotebooks& notebooks);

// "小春记住了：…": the notice for a remembered entry, its text cut to a line.
QString rememberedNotice(const QString& studentName, const QString& text);

}  // namespace quillo
