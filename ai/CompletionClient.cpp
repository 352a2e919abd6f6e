#include "ai/CompletionClient.h"

#include "ai/AiChatSessionCore.h"
#include "ai/CompletionStream.h"
#include "ai/ExpressionImageTools.h"
#include "ai/MemoryTools.h"
#include "ai/Providers.h"
#include "ai/ServiceErrors.h"
#include "ai/WorkspaceTools.h"
#include "store/JsonText.h"

#include <QElapsedTimer>
#include <QSet>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <array>
#include <chrono>

namespace quillo {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

using Core = std::shared_ptr<AiChatSessionCore>;

bool contentIsList(const Json& message) {
    if (!message.is_object()) return false;
    const auto it = message.find("content");
    return it != message.end() && it->is_array();
}

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// Services (provider and address) that refused a streamed request or answered one whole: asked
// without streaming for the rest of the run of the application.
QSet<QString>& streamRefusingServices() {
    static QSet<QString> services;
    return services;
}
QString serviceKey(const AiChatState& state) { return state.provider + QLatin1Char('|') + state.baseAddress; }

// Services that answer 400 when a tool-call turn comes back without its thinking: they get it
// back on those turns for the rest of the run of the application.
QSet<QString>& reasoningRequiringServices() {
    static QSet<QString> services;
    return services;
}

// Thinking comes as reasoning_content or as reasoning, whichever the service uses.
constexpr std::array<const char*, 2> reasoningKeys = {"reasoning_content", "reasoning"};

// Removes the thinking kept on tool-call turns; true when there was some.
bool stripReasoning(Json& messages) {
    bool stripped = false;
    for (Json& message : messages) {
        if (!message.is_object()) continue;
        for (const char* key : reasoningKeys) stripped = message.erase(key) > 0 || stripped;
    }
    return stripped;
}

// A refusal that names streaming: the service does not stream, a plain request may succeed.
bool refusesStreaming(const HttpResponse& response) {
    if (response.transportError || isSuccessStatus(response.status)) return false;
    return QString::fromUtf8(response.body).contains(QLatin1String("stream"), Qt::CaseInsensitive);
}

}  // namespace

QString completionAddress(const QString& baseAddress) {
    static const QString suffix = QStringLiteral("/chat/completions");
    QString address = baseAddress.trimmed();
    if (address.isEmpty())
        return providerPreset(QStringLiteral("deepseek")).baseAddress + QStringLiteral("chat/completions");
    if (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address.endsWith(suffix) ? address : address + suffix;
}

const QString& toolDisciplineParagraph() {
    static const QString text = QStringLiteral(
        "（工具纪律：list_diff_images 每页只调用一次，禁止重复调用同一页；view_diff_image/send_diff_image 必须填写完整的 tag"
        "（如「初始立绘差分#3」），不要自己编造标签；工作区文件一律使用相对路径（禁止 .. 与绝对路径），写入后用一句话回复；"
        "如果无法查看图片内容或已完成目标，请立即用文字回复，不要再调用任何工具。情绪到位时直接调用 send_diff_image 发送对应差分"
        "（图片会自动排在你的文字回复后面）。）");
    return text;
}

Json strippedMessages(const Json& messages) {
    Json stripped = Json::array();
    for (const Json& message : messages) {
        if (message.is_object()) {
            const auto role = message.find("role");
            if (role != message.end() && role->is_string() && role->get<std::string>() == "tool") continue;
            if (message.contains("tool_calls")) continue;
            if (contentIsList(message)) continue;
        }
        Json copy = message;
        if (copy.is_object() && copy.contains("content") && copy["content"].is_null()) copy["content"] = "";
        stripped.push_back(std::move(copy));
    }
    return stripped;
}

HttpRequest completionRequest(const AiChatState& state, Json body) {
    HttpRequest post;
    post.method = HttpMethod::Post;
    post.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (state.apiKey) post.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + state.apiKey->toUtf8()});
    post.body = std::move(body);
    post.connectTimeout = 15s;
    post.receiveTimeout = 300s;
    post.url = QUrl(completionAddress(state.baseAddress));
    // A hosted preset's address is https and stays so; an address the user typed (or a local
    // server preset) may name a model server on their network that only speaks plain http.
    post.allowPlainHttp = !providerPreset(state.provider).baseAddress.startsWith(QLatin1String("https://"));
    return post;
}

std::pair<std::string, QString> reasoningOf(const Json& message) {
    for (const char* key : reasoningKeys) {
        const auto it = message.find(key);
        if (it != message.end() && it->is_string() && !it->get<std::string>().empty())
            return {key, qs(it->get<std::string>())};
    }
    return {};
}

QCoro::Task<CompletionOutcome> requestCompletion(Core core, Json messages, bool withTools) {
    const AiChatState& state = core->state;
    // The thinking on tool-call turns goes back only to services that refuse the turn without it.
    const bool reasoningRequired = reasoningRequiringServices().contains(serviceKey(state));
    std::optional<Json> messagesWithReasoning;
    if (!reasoningRequired) {
        Json kept = messages;
        if (stripReasoning(messages)) messagesWithReasoning = std::move(kept);
    }
    if (withTools && !messages.empty() && messages[0].is_object() && messages[0].value("role", Json()) == "system") {
        Json& first = messages[0];
        const QString content = first.contains("content") ? jsonText(first["content"]) : QString();
        if (!content.contains(QStringLiteral("工具纪律")))
            first["content"] = utf8(content + QStringLiteral("\n") + toolDisciplineParagraph());
    }
    Json body = Json::object();
    body["model"] = utf8(state.model);
    body["messages"] = std::move(messages);
    const bool streaming = state.streamOn && !streamRefusingServices().contains(serviceKey(state));
    body["stream"] = streaming;
    if (withTools) {
        // Only what may run is offered: the expression tools with the tools switch, the memory
        // tools with it and the shared-memory switch, the workspace tools with the workspace switch.
        Json tools = state.toolsOn ? expressionToolDefinitions() : Json::array();
        if (memoryToolsOffered(state))
            for (const Json& definition : memoryToolDefinitions()) tools.push_back(definition);
        if (state.workspaceOn)
            for (const Json& definition : workspaceToolDefinitions()) tools.push_back(definition);
        body["tools"] = std::move(tools);
        body["tool_choice"] = "auto";
    }

    // Kept for the plain retry a service that refuses streaming gets.
    const std::optional<Json> plainMessages = streaming ? std::optional<Json>(body["messages"]) : std::nullopt;
    HttpRequest post = completionRequest(state, std::move(body));
    post.cancel = core->cancel;
    // Each attempt reads its own stream; the reply being written is drawn as it arrives.
    // A service that sends nothing but keep-alive comments for that long has stopped answering;
    // the receive time-out never fires while the comments come.
    auto keptAliveOnly = std::make_shared<bool>(false);
    auto watchStream = [&core, keptAliveOnly](HttpRequest& attempt) {
        auto stream = std::make_shared<CompletionStream>();
        core->draft.set(QString(), QString());
        attempt.onBytes = [core, stream, keptAliveOnly](const QByteArray& bytes) {
            const CompletionStream::Delta delta = stream->feed(bytes);
            if (!delta.empty() && !core->closed) core->draft.extend(delta);
            if (!*keptAliveOnly && stream->msWithoutData() > core->state.keepAliveLimit.count()) {
                *keptAliveOnly = true;
                core->cancel->cancel();
            }
        };
        return stream;
    };
    std::shared_ptr<CompletionStream> stream = streaming ? watchStream(post) : nullptr;
    const QString address = post.url.toString();
    // Local model servers may only speak plain http.
    const std::optional<QString> plainVariant =
        address.startsWith(QLatin1String("https://")) ? plainHttpVariant(address) : std::nullopt;
    // The body is copied for a second try only where one can follow.
    std::optional<HttpRequest> retry;
    if (plainVariant) {
        retry = post;
        retry->url = QUrl(*plainVariant);
    }
    auto sending = core->http.send(std::move(post));
    HttpResponse response = co_await std::move(sending);
    if (!core->closed) core->draft.flush();
    if (*keptAliveOnly && response.transportError)
        response.error =
            QStringLiteral("服务 %1 秒没有发送内容，已停止等待").arg((state.keepAliveLimit.count() + 999) / 1000);
    CompletionOutcome outcome;
    outcome.ok = !response.transportError && isSuccessStatus(response.status);
    if (!outcome.ok && retry && !core->closed && !core->state.stopRequested) {
        std::shared_ptr<CompletionStream> retryStream = streaming ? watchStream(*retry) : nullptr;
        auto resending = core->http.send(std::move(*retry));
        HttpResponse second = co_await std::move(resending);
        if (!second.transportError && isSuccessStatus(second.status)) {
            outcome.ok = true;
            response = std::move(second);
            stream = std::move(retryStream);
        }
    }
    // A stream that broke off mid-answer keeps what arrived, marked with the reason, like a
    // stopped reply; calls still in pieces are dropped. A stream that stops without saying it is
    // over was cut off too, even where the connection's end looked complete.
    std::optional<QString> cutOff;
    if (streaming && !core->closed && !core->state.stopRequested) {
        stream->finish();
        if (!outcome.ok && response.transportError)
            cutOff = response.error;
        else if (outcome.ok && stream->streamed() && !stream->ended())
            cutOff = QStringLiteral("回答没有正常结束");
    }
    if (cutOff && !stream->content().trimmed().isEmpty()) {
        Json message{{"role", "assistant"},
                     {"content", utf8(stream->content().trimmed() + QStringLiteral("\n\n（连接中断：") + *cutOff +
                                      QStringLiteral("）"))}};
        if (!stream->reasoning().isEmpty()) message["reasoning_content"] = utf8(stream->reasoning());
        response.json =
            Json{{"choices",
                  Json::array({Json{{"index", 0}, {"message", std::move(message)}, {"finish_reason", "length"}}})}};
        response.transportError = false;
        response.status = 200;
        outcome.ok = true;
        outcome.response = std::move(response);
        co_return outcome;
    }
    if (messagesWithReasoning && response.status == 400 && !core->closed && !core->state.stopRequested &&
        QString::fromUtf8(response.body).contains(QLatin1String("reasoning"), Qt::CaseInsensitive)) {
        reasoningRequiringServices().insert(serviceKey(state));
        auto withReasoning = requestCompletion(core, std::move(*messagesWithReasoning), withTools);
        co_return co_await std::move(withReasoning);
    }
    if (streaming && refusesStreaming(response) && !core->closed && !core->state.stopRequested) {
        streamRefusingServices().insert(serviceKey(state));
        auto plain = requestCompletion(core, *plainMessages, withTools);
        co_return co_await std::move(plain);
    }
    if (streaming && outcome.ok) {
        stream->finish();
        if (stream->streamed()) {
            response.json = stream->body();
        } else if (response.json) {
            // Answered whole although a stream was asked for: the service does not stream.
            streamRefusingServices().insert(serviceKey(state));
        }
    }
    // When the plain retry fails too, the first failure is the one reported.
    if (!outcome.ok) outcome.error = failureText(response);
    outcome.response = std::move(response);
    co_return outcome;
}

namespace {

// A service that is busy for now (503, a local server loading its model) or asks to wait a short
// while (429 with a Retry-After of at most 30 s) is asked again, at most three times: after the
// time it asked for, else after 1, 2 and 4 s. The wait shows in the status line; Stop ends it.
QCoro::Task<CompletionOutcome> requestPatiently(Core core, Json messages, bool withTools) {
    for (int attempt = 0;; ++attempt) {
        auto trying = requestCompletion(core, messages, withTools);
        CompletionOutcome outcome = co_await std::move(trying);
        if (outcome.ok || attempt == 3 || core->closed || core->state.stopRequested) co_return outcome;
        const std::optional<int> wait = transientWaitSeconds(outcome.response, attempt);
        if (!wait) co_return outcome;
        QElapsedTimer waited;
        waited.start();
        const qint64 total = qint64(*wait) * 1000;
        while (waited.elapsed() < total && !core->closed && !core->state.stopRequested) {
            const qint64 left = (total - waited.elapsed() + 999) / 1000;
            core->setRetryNotice(QStringLiteral("服务繁忙，%1 秒后重试…").arg(left));
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(100));
            co_await std::move(pause);
        }
        if (!core->closed) core->setRetryNotice(QString());
        if (core->closed || core->state.stopRequested) co_return outcome;
    }
}

}  // namespace

QCoro::Task<CompletionOutcome> requestCompletionWithFallbacks(Core core, Json messages) {
    const bool withTools = core->state.toolsOn || core->state.workspaceOn;
    bool hasPictures = false;
    for (const Json& message : messages) hasPictures = hasPictures || contentIsList(message);

    Json stripped = strippedMessages(messages);
    auto firstTry = requestPatiently(core, std::move(messages), withTools);
    CompletionOutcome first = co_await std::move(firstTry);
    if (first.ok || core->closed || core->state.stopRequested) co_return first;
    // Only a refusal of the request's shape is worth asking again without tools or pictures.
    if (!mayBeShapeRefusal(first.response)) co_return first;
    if (hasPictures && withTools) {
        auto toolsOnlyTry = requestCompletion(core, stripped, true);
        CompletionOutcome withToolsOnly = co_await std::move(toolsOnlyTry);
        if (withToolsOnly.ok || core->closed) co_return withToolsOnly;
    }
    if (!hasPictures && !withTools) co_return first;
    auto lastTry = requestCompletion(core, std::move(stripped), false);
    co_return co_await std::move(lastTry);
}

}  // namespace quillo
