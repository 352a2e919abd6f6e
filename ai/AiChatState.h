#pragma once

#include "students/EStudent.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace quillo {

// The open AI conversation: whom the model plays, where it is sent, the model context and the
// counters of the current run. AiChatSession owns one per AI chat screen and passes it to every
// tool call.
struct AiChatState {
    QString chatTileUID;
    EStudent currentStudent;   // whose role the model plays and whose expression images the tools see
    int currentSkinIndex = 0;  // senderSkinIndex of the student's messages

    QString provider;  // a ProviderPreset id
    QString baseAddress;
    std::optional<QString> apiKey;  // absent when empty
    QString model;
    QString systemPrompt = QStringLiteral("You are a student.");
    bool toolsOn = true;
    bool workspaceOn = false;
    QString workspacePath;  // "" = the conversation's default workspace folder
    bool streamOn = true;   // ask for the reply as it is written
    // Labels of expression images by tag (tag -> label text), in the order they were set.
    nlohmann::ordered_json imageLabels = nlohmann::ordered_json::object();

    // The model context: rebuilt from the system prompt each time the screen opens, never saved.
    nlohmann::ordered_json history = nlohmann::ordered_json::array();

    bool busy = false;
    int toolCalls = 0;            // tool calls executed in the current run
    QStringList imagesOfThisRun;  // tags viewed or sent during the current run
    bool stopped = false;         // set by the repeated-call guard
    bool stopRequested = false;   // the user stopped the run
    // The reply of the current request while it streams in: its text and its thinking so far.
    QString draft;
    QString draftReasoning;
    QString stopReason;
    QString lastImageError;  // why the last picture fetch failed

    QStringList modelList;
    bool modelListLoading = false;
};

// AIChat/<chatTileUID>_key.json: the conversation's own AI configuration.
QString conversationConfigPath(const AiChatState& state);

}  // namespace quillo
