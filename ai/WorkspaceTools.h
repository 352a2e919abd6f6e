#pragma once

#include "ai/AiChatState.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

class AppSettings;

// list_workspace_files, read_workspace_file, write_workspace_file, in that order.
nlohmann::ordered_json workspaceToolDefinitions();
bool isWorkspaceTool(const QString& name);

// The trimmed workspace path when set, else AIWorkspace/<chatTileUID> in the data root.
QString workspaceRoot(const AiChatState& state);

// A chat's custom workspace folder is this device's choice: the folder recorded for the chat on
// this device, empty when none (its conversation file may name another one that came with an
// import or a restore, and is then not used).
QString deviceWorkspaceFolder(const AppSettings& settings, const QString& chatTileUID);
// Records the custom folder the user chose for the chat on this device; an empty one forgets it.
// Throws when the preference cannot be written.
QCoro::Task<void> recordWorkspaceFolder(AppSettings& settings, QString chatTileUID, QString folder);

// The absolute, normalised path of a workspace-relative path, or nothing when it would lie
// outside the workspace: "..", a leading "/" outside the root, or a symbolic link on the way
// that leads out (the inside test is made on both the normalised and the link-resolved path).
std::optional<QString> resolveWorkspacePath(const AiChatState& state, const QString& relative);

// Runs one of the three tools. Never throws; the result's first member is ok.
nlohmann::ordered_json executeWorkspaceTool(const AiChatState& state, const QString& name,
                                            const nlohmann::ordered_json& arguments);

}  // namespace quillo
