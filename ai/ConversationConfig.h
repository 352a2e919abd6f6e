#pragma once

#include "ai/AiChatState.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quillo {

// AIChat/<chatTileUID>_key.json: the conversation's own AI configuration.
QString conversationConfigPath(const AiChatState& state);

// What the configuration file says; a member the file lacks (or holds as text of another kind)
// is absent.
struct ConversationConfig {
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> systemPrompt;
    std::optional<bool> toolsOn;
    std::optional<bool> workspaceOn;
    std::optional<QString> workspacePath;
    std::optional<bool> streamOn;
    std::optional<bool> memoryOn;
    std::optional<bool> sharedMemoryOn;
    nlohmann::ordered_json imageLabels = nlohmann::ordered_json::object();  // tag -> label text

    // The file's prompt, switches, workspace folder and labels over the state's. The provider and
    // the model are left to the caller: they count only where the user's settings enable them.
    void applyTo(AiChatState& state) const;
};

// The file at `path`; nothing when there is none, when it is not an object, or when it cannot be
// read (then it is noted, so that the next write keeps it under a free name first).
std::optional<ConversationConfig> readConversationConfig(const QString& path);

// Writes the state's configuration; members this version does not know (written by a newer one)
// stay as they are. A failed write is ignored.
void writeConversationConfig(const AiChatState& state);

// Merges the labels into imageTags; every other member stays as it was. A file that exists but
// cannot be read is left alone: writing imageTags alone would delete the persona, provider and
// model. A failed write only loses the labels on disk.
void storeImageLabels(const AiChatState& state, const nlohmann::ordered_json& labels);

}  // namespace quillo
