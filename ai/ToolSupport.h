#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>

namespace quillo {

struct ToolParameter {
    const char* name;
    const char* description;
};

// {type: "function", function: {name, description, parameters: {type: "object", properties, required}}},
// every parameter a string, in the order given.
nlohmann::ordered_json toolDefinition(const char* name, const char* description,
                                      std::initializer_list<ToolParameter> parameters,
                                      std::initializer_list<const char*> required);

// The failed result every tool gives: {ok: false, error}.
nlohmann::ordered_json toolFailure(const QString& error);

// An argument as text: strings as they are, other values as compact JSON, "" when absent or null.
QString argumentText(const nlohmann::ordered_json& arguments, const char* name);

}  // namespace quillo
