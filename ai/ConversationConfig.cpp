#include "ai/ConversationConfig.h"

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "store/JsonText.h"

#include <QDir>
#include <QFileInfo>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

// The text of a member that must be text; nothing when absent or of another kind.
std::optional<QString> textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A switch as a boolean, or as the text "1" or "0" that older versions wrote; any other value
// reads as the switch's default.
std::optional<bool> switchMember(const Json& object, const char* key, bool byDefault) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string() && it->get<std::string>() == "0") return false;
    if (it->is_string() && it->get<std::string>() == "1") return true;
    return byDefault;
}

// Compact JSON, a plain write after creating the folder. False when it could not be written.
bool writeConfigFile(const QString& path, const Json& config) {
    QByteArray text;
    try {
        text = encodeJson(config);
    } catch (const std::exception&) {
        return false;
    }
    // The same rules as every other save: nothing is written after a restore, a file that could
    // not be read is kept under a free name first, and the file is replaced whole (a failed
    // write keeps the previous configuration).
    if (writesHeldFor(path)) {
        debugLog(QStringLiteral("保存已暂停（重启应用后恢复）: ") + path);
        return false;
    }
    if (!clearForOverwrite(path).allowed) return false;
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    return writeFileAtomically(path, text).ok;
}

}  // namespace

QString conversationConfigPath(const AiChatState& state) { return DataFiles::conversationConfig(state.chatTileUID); }

void ConversationConfig::applyTo(AiChatState& state) const {
    if (systemPrompt) state.systemPrompt = *systemPrompt;
    if (toolsOn) state.toolsOn = *toolsOn;
    if (workspaceOn) state.workspaceOn = *workspaceOn;
    if (workspacePath) state.workspacePath = *workspacePath;
    if (streamOn) state.streamOn = *streamOn;
    if (memoryOn) state.memoryOn = *memoryOn;
    if (sharedMemoryOn) state.sharedMemoryOn = *sharedMemoryOn;
    for (const auto& [tag, label] : imageLabels.items()) state.imageLabels[tag] = label;
}

std::optional<ConversationConfig> readConversationConfig(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    Json file;
    try {
        file = readJson(path);
    } catch (const std::exception&) {
        // The next save keeps the unreadable file under a free name first.
        noteUnreadableFile(path);
        return std::nullopt;
    }
    if (!file.is_object()) return std::nullopt;
    ConversationConfig config;
    config.provider = textMember(file, "provider");
    config.model = textMember(file, "model");
    config.systemPrompt = textMember(file, "systemPrompt");
    config.toolsOn = switchMember(file, "tools", true);
    config.workspaceOn = switchMember(file, "workspace", false);
    config.workspacePath = textMember(file, "workspacePath");
    config.streamOn = switchMember(file, "stream", true);
    config.memoryOn = switchMember(file, "memory", true);
    config.sharedMemoryOn = switchMember(file, "sharedMemory", true);
    if (file.contains("imageTags") && file["imageTags"].is_object()) {
        for (const auto& [tag, label] : file["imageTags"].items()) config.imageLabels[tag] = utf8(jsonText(label));
    }
    return config;
}

void writeConversationConfig(const AiChatState& state) {
    const QString path = conversationConfigPath(state);
    Json config = Json::object();
    try {
        Json existing = readJson(path);
        if (existing.is_object()) config = std::move(existing);
    } catch (const std::exception&) {}
    config["provider"] = utf8(state.provider);
    config["systemPrompt"] = utf8(state.systemPrompt);
    config["model"] = utf8(state.model);
    config["tools"] = state.toolsOn;
    config["workspace"] = state.workspaceOn;
    config["workspacePath"] = utf8(state.workspacePath);
    config["imageTags"] = state.imageLabels;
    config["stream"] = state.streamOn;
    config["memory"] = state.memoryOn;
    config["sharedMemory"] = state.sharedMemoryOn;
    writeConfigFile(path, config);
}

void storeImageLabels(const AiChatState& state, const Json& labels) {
    const QString path = conversationConfigPath(state);
    Json config = Json::object();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        try {
            config = readJson(path);
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("差分标签未保存，配置文件无法读取: ") + path + QStringLiteral(" (") +
                     QString::fromUtf8(error.what()) + QStringLiteral(")"));
            return;
        }
        if (!config.is_object()) {
            debugLog(QStringLiteral("差分标签未保存，配置文件不是对象: ") + path);
            return;
        }
    }
    Json tags = config.contains("imageTags") && config["imageTags"].is_object() ? config["imageTags"] : Json::object();
    for (const auto& [tag, label] : labels.items()) tags[tag] = label;
    config["imageTags"] = std::move(tags);
    writeConfigFile(path, config);
}

}  // namespace quillo
