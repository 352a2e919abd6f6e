#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace quillo {

// JSON from outside (services, the wiki, imported and restored files, tool arguments) is read
// only when its arrays and objects nest at most this deep: parsing, walking and dumping a value
// are recursive, and a few kilobytes of brackets would otherwise overflow the stack.
inline constexpr int maxJsonDepth = 64;

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted; stops
// counting (and returns `limit + 1`) as soon as the text goes deeper than `limit`.
int jsonNesting(std::string_view text, int limit = maxJsonDepth);

class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep() : std::runtime_error("JSON nested deeper than 64 levels") {}
};

// Strict parse (invalid UTF-8 and trailing text refused) of JSON nested at most maxJsonDepth
// deep. Throws JsonTooDeep or nlohmann's parse_error.
nlohmann::ordered_json parseBoundedJson(std::string_view text);

// As parseBoundedJson, without exceptions: nothing when the text is not such JSON.
std::optional<nlohmann::ordered_json> tryParseBoundedJson(std::string_view text);

inline std::string_view viewOf(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }
inline nlohmann::ordered_json parseBoundedJson(const QByteArray& bytes) { return parseBoundedJson(viewOf(bytes)); }
inline std::optional<nlohmann::ordered_json> tryParseBoundedJson(const QByteArray& bytes) {
    return tryParseBoundedJson(viewOf(bytes));
}

}  // namespace quillo
