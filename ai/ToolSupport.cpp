#include "ai/ToolSupport.h"

#include "ai/AiChatState.h"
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
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(text) == text.size() && file.flush();
}

}  // namespace quillo
