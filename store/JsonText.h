#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace quillo {

// The conversions between Qt's text and the JSON library's, in one place.
inline std::string utf8(const QString& text) { return text.toStdString(); }
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Text of a JSON value outside input meant as text: a string as it is, null as nothing, numbers,
// booleans, arrays and objects as compact JSON.
inline std::string jsonTextUtf8(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}
inline QString jsonText(const nlohmann::ordered_json& value) { return qs(jsonTextUtf8(value)); }

}  // namespace quillo
