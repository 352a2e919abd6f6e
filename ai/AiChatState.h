#pragma once

#include "students/EStudent.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace quillo {

// What the model's tools read and change of the open AI conversation. The completion loop
// owns one per AI chat screen and passes it to every tool call.
struct AiChatState {
    QString chatTileUID;
    EStudent currentStudent;   // whose expression images the tools see
    QString workspacePath;     // "" = the conversation's default workspace folder
    // Labels of expression images by tag (tag -> label text), in the order they were set.
    nlohmann::ordered_json imageLabels = nlohmann::ordered_json::object();
    QStringList imagesOfThisRun;  // tags viewed or sent during the current run
    QString lastImageError;       // why the last picture fetch failed
};

// AIChat/<chatTileUID>_key.json: the conversation's own AI configuration.
QString conversationConfigPath(const AiChatState& state);

}  // namespace quillo
