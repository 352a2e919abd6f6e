#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace quillo {

// Every server operation answers an object: `ok` (success only when exactly true), `error`
// (shown to the user) and `code` ("REVOKED" ends the session), plus members of its own.
using ServerResult = nlohmann::ordered_json;

inline bool isOk(const ServerResult& result) {
    const auto it = result.find("ok");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

// A member as text: strings as they are, other values in their JSON form; `fallback` when the
// member is absent or null.
QString memberText(const ServerResult& result, const char* key, const QString& fallback = {});
// `error` as text, or `fallback`.
inline QString errorOf(const ServerResult& result, const QString& fallback) {
    return memberText(result, "error", fallback);
}

// A failure in the convention's form.
ServerResult failureResult(const QString& error);

}  // namespace quillo
