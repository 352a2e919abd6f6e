/*
 * Spaces out the notices that tell a screen of a growing draft. extend adds text to the state at
 * once, while announce moves draftShown forward and calls the callback, either directly or when
 * the single-shot timer fires. As long as text remains unshown, announce arms the timer again.
 */
#include "ai/DraftThrottle.h"

#include <algorithm>

namespace quillo {

DraftThrottle::DraftThrottle(AiChatState& state, std::function<void()> changed)
    : m_state(state), m_changed(std::move(changed)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { announce(); });
}

void DraftThrottle::announce() {
    m_timer.stop();
    m_lastAnnounced.start();
    // A waiting draft of 1000 characters with none shown goes to 400, 800 and 1000 in three
    // announcements.
    qsizetype shown = std::min(m_state.draft.size(), m_state.draftShown + stepChars);
    // Never between the two halves of a character.
    if (shown > 0 && shown < m_state.draft.size() && m_state.draft.at(shown - 1).isHighSurrogate()) --shown;
    m_state.draftShown = shown;
    if (m_state.draftShown < m_state.draft.size()) schedule(frameMs);
    m_changed();
}

void DraftThrottle::schedule(qint64 delayMs) { m_timer.start(static_cast<int>(delayMs)); }

void DraftThrottle::flush() {
    if (m_timer.isActive()) announce();
}

void DraftThrottle::set(const QString& text, const QString& reasoning) {
    m_state.draft = text;
    m_state.draftShown = text.size();
    m_state.draftReasoning = reasoning;
    announce();
}

void DraftThrottle::extend(const CompletionStream::Delta& delta) {
    m_state.draft += delta.content;
    m_state.draftReasoning += delta.reasoning;
    if (m_timer.isActive()) return;
    // Without an earlier announcement a whole frame counts as passed, so the first piece shows at
    // once; a piece 5 ms after the last one waits 11 ms.
    const qint64 since = m_lastAnnounced.isValid() ? m_lastAnnounced.elapsed() : frameMs;
    if (since >= frameMs) return announce();
    schedule(frameMs - since);
}

}  // namespace quillo
