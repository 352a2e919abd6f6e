#pragma once

#include "students/EStudent.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace quillo {

class HttpCancel;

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
    bool memoryOn = true;   // the model's history starts from the conversation's earlier messages
    // The student's notebook, shared by every chat with her, goes into each request, and the
    // model may write to it (with the tools on).
    bool sharedMemoryOn = true;
    // Labels of expression images by tag (tag -> label text), in the order they were set.
    nlohmann::ordered_json imageLabels = nlohmann::ordered_json::object();

    // The model context, never saved: rebuilt each time the screen opens, from the system prompt
    // and (with memory on) the conversation's messages.
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    // The first message of the conversation the model has seen: 0 with memory on, else the
    // number of messages there were when the screen opened.
    int rememberedFrom = 0;
    // The history and the number of messages when the last run started, so that its reply can be
    // written again from the same history; -1 when a correction has changed the conversation since.
    nlohmann::ordered_json lastRunHistory;
    int lastRunFirstMessage = -1;

    bool busy = false;
    int passLimit = 900;          // requests one run may make before it stops
    int toolCalls = 0;            // tool calls executed in the current run
    QStringList imagesOfThisRun;  // tags viewed or sent during the current run
    bool stopped = false;         // set by the repeated-call guard
    bool stopRequested = false;   // the user stopped the run
    // Ends every request of the current run (completions and picture downloads) when stopped.
    std::shared_ptr<HttpCancel> runCancel;
    // The reply of the current request while it streams in: its text and its thinking so far.
    QString draft;
    // How much of `draft` the screen shows: it catches up a frame's step at a time.
    qsizetype draftShown = 0;
    QString draftReasoning;
    QString stopReason;
    QString retryNotice;     // while a busy service is waited for: how long until it is asked again
    QString lastImageError;  // why the last picture fetch failed

    QStringList modelList;
    bool modelListLoading = false;
    // How long a streamed reply may send nothing but keep-alive comments before it is given up.
    std::chrono::milliseconds keepAliveLimit{300000};
    // How long each address of a model-list refresh may take to connect, and then to answer.
    std::chrono::milliseconds modelListTimeout{15000};
};

}  // namespace quillo
