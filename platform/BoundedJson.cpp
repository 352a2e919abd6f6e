/*
 * Measures bracket depth with a flat scan of the raw text; both parse functions run it first, so
 * input that is too deep never reaches the parser.
 */
#include "platform/BoundedJson.h"

namespace quillo {

int jsonNesting(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped: in "a\"]" the escaped quote does not end
            // the string, so the ] is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return limit + 1;
            break;
        case ']':
        case '}':
            // Stray closers stop at zero, so ]][ gives 1; whether brackets match is left to the
            // parser.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::ordered_json parseBoundedJson(std::string_view text) {
    if (jsonNesting(text) > maxJsonDepth) throw JsonTooDeep();
    return nlohmann::ordered_json::parse(text.begin(), text.end());
}

std::optional<nlohmann::ordered_json> tryParseBoundedJson(std::string_view text) {
    if (jsonNesting(text) > maxJsonDepth) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace quillo
