#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace quillo {

// What one message offers to search: the words its reader sees, and the model's thinking
// before it, which is searched only on request.
struct SearchableMessage {
    int position = 0;  // index of the message in its conversation file
    QString body;
    QString thinking;

    bool operator==(const SearchableMessage&) const = default;
};

// The searchable messages of a conversation file's array, in order. Text items as they stand,
// the model's Markdown as it is drawn, pictures by nothing; a message that cannot be read and
// one with nothing to find are left out. Anything but an array gives none.
std::vector<SearchableMessage> searchableMessages(const nlohmann::ordered_json& conversation);

}  // namespace quillo
