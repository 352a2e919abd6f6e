#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillo::test {

// A complete JSON document that belongs to one version number; its size changes with the version
// so that a torn or mixed file cannot pass for a whole one.
inline QByteArray versionDocument(int version) {
    nlohmann::ordered_json doc = {{"version", version}, {"messages", nlohmann::ordered_json::array()}};
    const int count = 400 + (version * 37) % 300;
    for (int i = 0; i < count; ++i) {
        doc["messages"].push_back(
            {{"senderId", 10000 + i % 7},
             {"messageContentList", {"第" + std::to_string(version) + "版的第" + std::to_string(i) + "条消息"}},
             {"boxAlign", i % 2 == 0}});
    }
    const std::string text = doc.dump(-1, ' ', false);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The version whose document `bytes` is exactly, if any.
inline std::optional<int> wholeVersionIn(const QByteArray& bytes) {
    const auto doc = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("version") || !doc["version"].is_number_integer())
        return std::nullopt;
    const int version = doc["version"].get<int>();
    if (versionDocument(version) != bytes) return std::nullopt;
    return version;
}

}  // namespace quillo::test
