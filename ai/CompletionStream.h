#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quillo {

// Reads a streamed chat completion (server-sent events) as its bytes arrive and assembles the
// answer a non-streamed request would have given, so the completion loop reads both alike.
// It copes with what services really send: comment and keep-alive lines, blank lines, "data:"
// with or without a space, CRLF line ends, no "[DONE]", an error object inside the stream, a
// usage chunk without choices, and tool calls in pieces. A body that turns out to be plain JSON
// (a service that ignores the stream request) is taken whole.
class CompletionStream {
public:
    // The longest line (and the longest run of data lines that is not JSON yet) kept; a longer
    // one is dropped whole.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;
    // The highest tool-call index joined by its number; a piece naming a higher one continues
    // the last call, as a piece without an index does.
    static constexpr int maxToolCallIndex = 128;

    // What arrived with one piece of the body, for drawing the reply as it is written.
    struct Delta {
        QString content;
        QString reasoning;
        bool empty() const { return content.isEmpty() && reasoning.isEmpty(); }
    };

    CompletionStream() { m_sinceData.start(); }

    Delta feed(const QByteArray& bytes);
    // The body has ended: a last line without a line break is read, a plain JSON body parsed.
    void finish();

    // True once a "data:" or comment line was seen: the service streams.
    bool streamed() const { return m_streamed; }
    bool sawDone() const { return m_done; }
    bool hasError() const { return !m_error.is_null(); }
    // True when the stream said it was over ("[DONE]", a finish reason or an error); a stream that
    // stops without any of them was cut off, however the connection ended.
    bool ended() const { return m_done || !m_finishReason.is_null() || hasError(); }
    // Milliseconds since the last data line (or since the start): keep-alive comments do not count.
    qint64 msWithoutData() const { return m_sinceData.elapsed(); }

    QString content() const { return m_content; }
    QString reasoning() const { return m_reasoning; }

    // The answer in the form of a non-streamed body: {"choices": [{"index": 0, "message": {...},
    // "finish_reason": ...}], "usage": ...}; {"error": ...} when the stream carried an error; the
    // parsed body itself when it was plain JSON; an empty object when nothing came.
    nlohmann::ordered_json body() const;

private:
    struct ToolCall {
        std::string id;
        std::string name;
        std::string arguments;
    };

    void readLine(QByteArray line, Delta& delta);
    void readEvent(const nlohmann::ordered_json& event, Delta& delta);
    void readToolCallPiece(const nlohmann::ordered_json& piece);

    QByteArray m_buffer;   // bytes of an unfinished line
    QByteArray m_pending;  // data lines of an event whose JSON is not complete yet
    QByteArray m_raw;      // the body so far while it may still be plain JSON
    bool m_streamed = false;
    bool m_done = false;
    bool m_finished = false;
    bool m_skippingLine = false;  // the rest of an overlong line is still arriving
    QElapsedTimer m_sinceData;

    QString m_content;
    QString m_reasoning;
    std::vector<ToolCall> m_calls;
    std::vector<int> m_callAtIndex;  // the index a piece names -> its call in m_calls, -1 when none
    nlohmann::ordered_json m_finishReason;
    nlohmann::ordered_json m_usage;
    nlohmann::ordered_json m_error;
    nlohmann::ordered_json m_plain;  // a plain JSON body
};

}  // namespace quillo
