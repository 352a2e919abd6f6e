#pragma once

#include <QString>

#include <functional>

namespace quillo {

// A reply of the model that joined its chat's conversation, for whatever tells the user of it.
struct LandedReply {
    QString chatTileUID;
    qint64 studentId = 0;
    int skinIndex = 0;
    QString text;  // the reply as it was written (Markdown)
    // The chat's screen exists and nothing covers it; whether the window is active is not known here.
    bool shown = false;
};

using ReplyListener = std::function<void(const LandedReply&)>;

}  // namespace quillo
