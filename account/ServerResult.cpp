/*
 * Reads members of server answers as text and builds the failure answer used when the server gave
 * none.
 */
#include "account/ServerResult.h"

namespace quillo {

QString memberText(const ServerResult& result, const char* key, const QString& fallback) {
    if (!result.is_object()) return fallback;
    const auto it = result.find(key);
    if (it == result.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // `replace` substitutes invalid UTF-8 where dump() would otherwise throw; the number 404 gives
    // "404".
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

ServerResult failureResult(const QString& error) { return ServerResult{{"ok", false}, {"error", error.toStdString()}}; }

}  // namespace quillo
