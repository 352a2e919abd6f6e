#include "ai/CompletionStream.h"

#include "platform/BoundedJson.h"
#include "store/JsonText.h"

#include <utility>

namespace quillo {

namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::optional<Json> parseEvent(const QByteArray& text) {
    return tryParseBoundedJson(std::string_view(text.constData(), size_t(text.size())));
}

}  // namespace

CompletionStream::Delta CompletionStream::feed(const QByteArray& bytes) {
    Delta delta;
    if (m_finished) return delta;
    if (!m_streamed) m_raw += bytes;
    // Only the new bytes are searched for line breaks, so a long line costs its length once.
    qsizetype from = m_buffer.size();
    m_buffer += bytes;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n', from); end >= 0; end = m_buffer.indexOf('\n', start)) {
        if (m_skippingLine)
            m_skippingLine = false;  // the end of an overlong line, dropped with it
        else
            readLine(m_buffer.mid(start, end - start), delta);
        start = end + 1;
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > maxLineBytes) {
        // No event is this long: the line is dropped up to its end, whenever that comes.
        m_buffer.clear();
        m_skippingLine = true;
    }
    return delta;
}

void CompletionStream::finish() {
    if (m_finished) return;
    Delta ignored;
    if (!m_buffer.isEmpty() && !m_skippingLine) readLine(std::exchange(m_buffer, {}), ignored);
    m_finished = true;
    if (m_streamed) return;
    // Nothing looked like an event stream: the service answered as if no stream was asked for.
    if (auto parsed = parseEvent(m_raw)) m_plain = std::move(*parsed);
}

void CompletionStream::readLine(QByteArray line, Delta& delta) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.trimmed().isEmpty()) {
        // An event ends; data lines that never made whole JSON are dropped with it.
        m_pending.clear();
        return;
    }
    if (line.startsWith(':')) {
        m_streamed = true;  // a comment or keep-alive
        return;
    }
    if (!line.startsWith("data:")) return;  // "event:", "id:", "retry:" carry nothing we need
    m_streamed = true;
    m_sinceData.start();
    m_raw.clear();
    QByteArray payload = line.mid(5);
    if (payload.startsWith(' ')) payload.remove(0, 1);
    if (payload.trimmed() == "[DONE]") {
        m_done = true;
        m_pending.clear();
        return;
    }
    // One event may span several data lines; each line is tried alone first, as most services
    // send one line per event and some omit the blank line between events.
    std::optional<Json> event = parseEvent(payload);
    if (!event && !m_pending.isEmpty()) {
        m_pending += '\n' + payload;
        event = parseEvent(m_pending);
    } else if (!event) {
        m_pending = payload;
    }
    if (!event) {
        // Data lines that never become JSON are not kept without end.
        if (m_pending.size() > maxLineBytes) m_pending.clear();
        return;
    }
    m_pending.clear();
    readEvent(*event, delta);
}

void CompletionStream::readEvent(const Json& event, Delta& delta) {
    if (!event.is_object()) return;
    if (const Json* error = member(event, "error"); error && !error->is_null()) {
        m_error = *error;
        return;
    }
    if (const Json* usage = member(event, "usage"); usage && usage->is_object()) m_usage = *usage;
    const Json* choices = member(event, "choices");
    if (!choices || !choices->is_array()) return;
    for (const Json& choice : *choices) {
        if (!choice.is_object()) continue;
        if (const Json* index = member(choice, "index"); index && index->is_number_integer() && *index != 0)
            continue;  // only the first choice is the reply
        // Some services send the whole message in one event instead of a delta.
        const Json* part = member(choice, "delta");
        if (!part || !part->is_object()) part = member(choice, "message");
        if (part && part->is_object()) {
            if (const Json* text = member(*part, "content"); text && !text->is_null()) {
                const QString piece = fromUtf8(jsonTextUtf8(*text));
                m_content += piece;
                delta.content += piece;
            }
            for (const char* name : {"reasoning_content", "reasoning"}) {
                const Json* text = member(*part, name);
                if (!text || !text->is_string()) continue;
                const QString piece = fromUtf8(text->get<std::string>());
                m_reasoning += piece;
                delta.reasoning += piece;
                break;
            }
            if (const Json* calls = member(*part, "tool_calls"); calls && calls->is_array())
                for (const Json& piece : *calls) readToolCallPiece(piece);
        }
        if (const Json* reason = member(choice, "finish_reason"); reason && !reason->is_null())
            m_finishReason = *reason;
    }
}

void CompletionStream::readToolCallPiece(const Json& piece) {
    if (!piece.is_object()) return;
    const Json* function = member(piece, "function");
    const Json* indexValue = member(piece, "index");
    const std::string id = member(piece, "id") ? jsonTextUtf8(*member(piece, "id")) : std::string();
    const std::string name =
        function && member(*function, "name") ? jsonTextUtf8(*member(*function, "name")) : std::string();

    // Pieces are joined by the index they name. A new non-empty id at an index that already holds
    // a call with another id starts a new call: some services send several whole calls at one index.
    // A piece without an index continues the last call unless it brings an id of its own.
    // An index past the bound is taken as absent: the number a service sends must not size the table.
    int slot = -1;
    if (indexValue && indexValue->is_number_integer() && *indexValue >= 0 && *indexValue <= maxToolCallIndex) {
        const auto index = indexValue->get<std::size_t>();
        if (index < m_callAtIndex.size()) slot = m_callAtIndex[index];
        const bool newId =
            slot >= 0 && !id.empty() && !m_calls[std::size_t(slot)].id.empty() && m_calls[std::size_t(slot)].id != id;
        if (slot < 0 || newId) {
            m_calls.push_back({});
            slot = int(m_calls.size()) - 1;
            if (m_callAtIndex.size() <= index) m_callAtIndex.resize(index + 1, -1);
            m_callAtIndex[index] = slot;
        }
    } else {
        const bool newId = !m_calls.empty() && !id.empty() && m_calls.back().id != id;
        if (m_calls.empty() || newId) m_calls.push_back({});
        slot = int(m_calls.size()) - 1;
    }

    ToolCall& call = m_calls[std::size_t(slot)];
    // A continuation may repeat nothing, or send an empty id or name: the first piece's stays.
    if (call.id.empty()) call.id = id;
    if (call.name.empty()) call.name = name;
    if (const Json* arguments = function ? member(*function, "arguments") : nullptr) {
        if (arguments->is_string())
            call.arguments += arguments->get<std::string>();
        else if (!arguments->is_null())
            call.arguments = arguments->dump();  // arguments sent as an object are whole
    }
}

Json CompletionStream::body() const {
    if (!m_plain.is_null()) return m_plain;
    if (!m_error.is_null()) return Json{{"error", m_error}};
    if (!m_streamed) return Json::object();
    Json message{{"role", "assistant"}, {"content", m_content.toStdString()}};
    if (!m_reasoning.isEmpty()) message["reasoning_content"] = m_reasoning.toStdString();
    if (!m_calls.empty()) {
        Json calls = Json::array();
        for (const ToolCall& call : m_calls)
            calls.push_back({{"id", call.id},
                             {"type", "function"},
                             {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
        message["tool_calls"] = std::move(calls);
    }
    Json choice{{"index", 0}, {"message", std::move(message)}, {"finish_reason", m_finishReason}};
    Json out{{"choices", Json::array({std::move(choice)})}};
    if (!m_usage.is_null()) out["usage"] = m_usage;
    return out;
}

}  // namespace quillo
