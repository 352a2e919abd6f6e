#pragma once

#include "ai/AiChatState.h"
#include "ai/CompletionStream.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

namespace quillo {

// The reply being written, as the screen hears of it. A streamed reply comes in pieces far more
// often than the screen draws: the state always holds all that arrived, the screen hears of it at
// most once a frame, so it lays the last block out once per frame instead of once per piece.
class DraftThrottle {
public:
    static constexpr int frameMs = 16;
    // A service that sends faster than anyone reads (a burst from a local server) is shown at
    // most this many characters a frame, so that no frame lays out more than a few blocks. A
    // model writing a few hundred characters a second never meets the limit.
    static constexpr qsizetype stepChars = 400;

    // `changed` tells the screen that the shown draft changed; `state` holds the draft.
    DraftThrottle(AiChatState& state, std::function<void()> changed);

    // The draft is replaced and shown whole at once.
    void set(const QString& text, const QString& reasoning);
    // A piece of the reply arrived: kept at once, shown with the next frame.
    void extend(const CompletionStream::Delta& delta);
    // A pending announcement is made before the answer is read (a burst still catching up is
    // replaced by the reply itself).
    void flush();

private:
    void announce();
    void schedule(qint64 delayMs);

    AiChatState& m_state;
    std::function<void()> m_changed;
    QElapsedTimer m_lastAnnounced;
    QTimer m_timer;
};

}  // namespace quillo
