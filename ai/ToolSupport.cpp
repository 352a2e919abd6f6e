#include "ai/ToolSupport.h"

#include "ai/AiChatState.h"
#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillo {

using Json = nlohmann::ordered_json;

Json toolDefinition(const char* name, const char* description, std::initializer_list<ToolParameter> parameters,
                    std::initializer_list<const char*> required) {
    Json properties = Json::object();
    for (const ToolParameter& p : parameters)
        properties[p.name] = Json{{"type", "string"}, {"description", p.description}};
    Json requiredList = Json::array();
    for (const char* r : required) requiredList.push_back(r);
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = std::move(requiredList);
    Json function = Json::object();
    function["name"] = name;
    function["description"] = description;
    function["parameters"] = std::move(schema);
    Json definition = Json::object();
    definition["type"] = "function";
    definition["function"] = std::move(function);
    return definition;
}

Json toolFailure(const QString& error) {
    Json result = Json::object();
    result["ok"] = false;
    result["error"] = error.toStdString();
    return result;
}

QString argumentText(const Json& arguments, const char* name) {
    if (!arguments.is_object()) return {};
    const auto it = arguments.find(name);
    if (it == arguments.end()) return {};
    return jsonText(*it);
}

QString conversationConfigPath(const AiChatState& state) { return DataFiles::conversationConfig(state.chatTileUID); }

bool writeConversationConfig(const QString& path, const Json& config) {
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

}  // namespace quillo
