/*
 * Builds and reads the JSON that tools exchange with the model. toolDefinition turns name and
 * description pairs into the function schema sent with a request, argumentText takes one value out
 * of the arguments the model sends back, and toolFailure shapes an error as a result.
 */
#include "ai/ToolSupport.h"

#include "students/EStudent.h"

namespace quillo {

using Json = nlohmann::ordered_json;

Json toolDefinition(const char* name, const char* description, std::initializer_list<ToolParameter> parameters,
                    std::initializer_list<const char*> required) {
    Json properties = Json::object();
    for (const ToolParameter& p : parameters)
        properties[p.name] = Json{{"type", "string"}, {"description", p.description}};
    // Made an array explicitly: with no required names nothing is pushed, and a default Json would
    // go out as null instead of [].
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
    // Arguments of another JSON type count as having no members.
    if (!arguments.is_object()) return {};
    const auto it = arguments.find(name);
    if (it == arguments.end()) return {};
    return jsonText(*it);
}

}  // namespace quillo
