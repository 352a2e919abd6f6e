#include "ai/AiChatSession.h"

#include "ai/CompletionStream.h"
#include "ai/ConversationConfig.h"
#include "ai/ConversationMemory.h"
#include "ai/ExpressionImageTools.h"
#include "ai/Providers.h"
#include "ai/ServiceErrors.h"
#include "ai/ToolSupport.h"
#include "ai/WorkspaceTools.h"
#include "chat/ChatListStore.h"
#include "chat/ChatParticipants.h"
#include "chat/ImageReference.h"
#include "chat/MessageListModel.h"
#include "chat/OpenConversation.h"
#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "store/PictureCache.h"
#include "students/StudentCatalogue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <stdexcept>

namespace quillo {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString qs(const std::string& text) { return QString::fromStdString(text); }

QString compact(const Json& value) { return qs(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

bool contentIsList(const Json& message) {
    if (!message.is_object()) return false;
    const auto it = message.find("content");
    return it != message.end() && it->is_array();
}

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// "响应异常：" + what the service said about its missing choices.
QString missingChoicesNote(const Json& body) {
    const Json* error = nullptr;
    if (body.is_object()) {
        const auto it = body.find("error");
        if (it != body.end() && !it->is_null()) error = &*it;
    }
    QString detail;
    if (!error) {
        detail = QStringLiteral("无 choices 字段");
    } else if (error->is_object() && error->contains("message") && !(*error)["message"].is_null()) {
        detail = jsonText((*error)["message"]);
    } else {
        detail = jsonText(*error);
    }
    return QStringLiteral("响应异常：") + detail;
}

// The tool name as the model may spell it: "List-Diff Images" is list_diff_images.
QString normaliseToolName(const Json& function) {
    const auto it = function.find("name");
    QString name = it == function.end() || it->is_null() ? QString() : jsonText(*it);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    // A blank between two words stands for the underscore ("Diff Images"); every other blank
    // (around the name, next to an underscore) is dropped.
    static const QRegularExpression wordGap(QStringLiteral("(?<=[^\\s_])\\s+(?=[^\\s_])"));
    name = name.trimmed().replace(wordGap, QStringLiteral("_"));
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    return name.toLower();
}

// Arguments come as a JSON text, or from some servers already as an object.
Json decodeArguments(const Json& function) {
    const auto it = function.find("arguments");
    if (it == function.end() || it->is_null()) return Json::object();
    if (it->is_object()) return *it;
    if (!it->is_string()) return Json::object();
    const std::optional<Json> decoded = tryParseBoundedJson(it->get_ref<const std::string&>());
    return decoded && decoded->is_object() ? *decoded : Json::object();
}

QString scrubDataAddresses(const QString& text) {
    static const QRegularExpression dataAddress(QStringLiteral("data:image/[^;]+;base64,[A-Za-z0-9+/=]+"));
    QString result = text;
    return result.replace(dataAddress, QStringLiteral("[图片数据]"));
}

Json systemMessage(const QString& prompt) { return Json{{"role", "system"}, {"content", utf8(prompt)}}; }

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

QString toolTranscript(int toolCalls, const QStringList& lines, const std::optional<QString>& stopNotice,
                       bool passLimitReached) {
    QString text = QStringLiteral("【工具调用记录】（共 %1 次）\n").arg(toolCalls);
    if (stopNotice) text += QStringLiteral("触发停止：") + *stopNotice + QStringLiteral("\n");
    if (passLimitReached) text += QStringLiteral("达到工具调用上限，已停止\n");
    constexpr int shown = 240;
    constexpr int half = shown / 2;
    if (lines.size() > shown) {
        text += lines.mid(0, half).join(QLatin1Char('\n'));
        text += QStringLiteral("\n...（中间 %1 行已省略）...\n").arg(lines.size() - shown);
        text += lines.mid(lines.size() - half).join(QLatin1Char('\n'));
    } else {
        text += lines.join(QLatin1Char('\n'));
    }
    return text;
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

void trimHistory(Json& history, int keep) {
    if (history.size() <= size_t(keep) + 1) return;
    history.erase(history.begin() + 1, history.begin() + static_cast<std::ptrdiff_t>(history.size() - size_t(keep)));
    // The cut may fall inside a tool group: results whose call is gone go with it.
    auto first = history.begin() + 1;
    auto orphansEnd = first;
    while (orphansEnd != history.end() && orphansEnd->is_object() && orphansEnd->value("role", Json()) == "tool")
        ++orphansEnd;
    history.erase(first, orphansEnd);
}

QString requestFailureNote(const QString& error) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QString folded = error;
    folded.replace(whiteSpace, QStringLiteral(" "));
    // Long enough for the service's own words (at most 200 characters) after the status.
    return QStringLiteral("请求失败：") + folded.left(220);
}

// The state and the HTTP client of a session, shared with what it started: a run or a fetch keeps
// them alive until it ends, also when the session is destroyed meanwhile.
struct AiChatSessionCore {
    explicit AiChatSessionCore(const AiChatCollaborators& collaborators) : with(collaborators) {}

    AiChatCollaborators with;
    // The chat this conversation belongs to: what the run adds goes here, wherever the screen is.
    std::shared_ptr<Conversation> conversation;
    AiChatState state;
    HttpClient http;
    // The screen showing the chat; null while the user is elsewhere (a reply goes on meanwhile).
    QPointer<AiChatSession> session;
    // The chat was deleted, its file replaced, or the application quits: answers that still come
    // are abandoned.
    bool closed = false;
    std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();  // the current run's requests
    quint64 modelListRefreshes = 0;                                       // number of the newest model-list refresh
    QStringList queuedTexts;  // sent while a reply ran, for the model's history after it

    void close() {
        closed = true;
        cancel->cancel();
    }
    void setBusy(bool busy) {
        if (state.busy == busy) return;
        state.busy = busy;
        conversation->setReplying(busy);
        if (session) emit session->busyChanged();
    }
    void setRetryNotice(const QString& notice) {
        if (state.retryNotice == notice) return;
        state.retryNotice = notice;
        if (session) emit session->statusChanged();
    }
    void toolCallsChanged() {
        if (session) emit session->toolCallsChanged();
    }
    void modelListChanged() {
        if (session) emit session->modelListChanged();
    }
    // A streamed reply comes in pieces far more often than the screen draws. The state always
    // holds all that arrived; the screen hears of it at most once a frame, so it lays the last
    // block out once per frame instead of once per piece.
    static constexpr int draftFrameMs = 16;
    // A service that sends faster than anyone reads (a burst from a local server) is shown at
    // most this many characters a frame, so that no frame lays out more than a few blocks. A
    // model writing a few hundred characters a second never meets the limit.
    static constexpr qsizetype draftStepChars = 400;
    QElapsedTimer lastDraftSignal;
    QTimer draftSignal;
    bool draftSignalConnected = false;

    void announceDraft() {
        draftSignal.stop();
        lastDraftSignal.start();
        qsizetype shown = std::min(state.draft.size(), state.draftShown + draftStepChars);
        // Never between the two halves of a character.
        if (shown > 0 && shown < state.draft.size() && state.draft.at(shown - 1).isHighSurrogate()) --shown;
        state.draftShown = shown;
        if (state.draftShown < state.draft.size()) scheduleDraft(draftFrameMs);
        if (session) emit session->draftChanged();
    }
    void scheduleDraft(qint64 delayMs) {
        if (!draftSignalConnected) {
            draftSignal.setSingleShot(true);
            QObject::connect(&draftSignal, &QTimer::timeout, &draftSignal, [this] { announceDraft(); });
            draftSignalConnected = true;
        }
        draftSignal.start(static_cast<int>(delayMs));
    }
    // A pending announcement is made before the answer is read (a burst still catching up is
    // replaced by the reply itself).
    void flushDraft() {
        if (draftSignal.isActive()) announceDraft();
    }
    void setDraft(const QString& text, const QString& reasoning) {
        state.draft = text;
        state.draftShown = text.size();
        state.draftReasoning = reasoning;
        announceDraft();
    }
    void extendDraft(const CompletionStream::Delta& delta) {
        state.draft += delta.content;
        state.draftReasoning += delta.reasoning;
        if (draftSignal.isActive()) return;
        const qint64 since = lastDraftSignal.isValid() ? lastDraftSignal.elapsed() : draftFrameMs;
        if (since >= draftFrameMs) return announceDraft();
        scheduleDraft(draftFrameMs - since);
    }
    void scrollLater(int delayMs) {
        if (session) QTimer::singleShot(delayMs, session.data(), &AiChatSession::scrollToNewestRequested);
    }
    // Messages this conversation shows: the teacher's, the model's (Markdown) and the student's.
    void appendTeacherMessage(const QString& item) {
        ChatMessage message;
        message.senderId = ChatMessage::teacherId;
        message.senderSkinIndex = state.currentSkinIndex;
        message.messageType = 0;
        message.messageContentList = QStringList{item};
        conversation->append(message);
    }
    void appendStudentMessage(const QString& item, qint64 messageType, const QString& reasoning = {}) {
        ChatMessage message;
        // Older readers keep storageInfo as it is and ignore what they do not know.
        if (!reasoning.isEmpty()) message.storageInfo["reasoning"] = reasoning.toStdString();
        message.senderId = state.currentStudent.id;
        message.senderSkinIndex = state.currentSkinIndex;
        message.messageType = messageType;
        message.sendMessageName = with.catalogue.displayName(state.currentStudent.id, 0);
        message.messageContentList = QStringList{item};
        conversation->append(message);
        // Nobody is looking: the chat's row says a message came.
        if (!session) with.chats.noteArrival(conversation->chatTileUID(), item);
    }
};

namespace {

using Core = std::shared_ptr<AiChatSessionCore>;

// What one run keeps besides the state: the protocol messages of this run (the turn list), the
// transcript and the pictures to show after the reply.
struct RunProgress {
    Json turns = Json::array();
    QStringList lines;
    QStringList sentPictures;
    std::map<QString, int> callCounts;
    int pass = 0;
    bool pictureSent = false;
    bool lastCallOk = true;
    QString lastError;
    bool passLimitReached = false;
    std::optional<QString> reply;
    QString reasoning;               // the thinking of every pass, shown above the reply
    std::optional<QString> failure;  // a request that failed after every fallback
    bool stoppedByUser = false;      // the reply is what had arrived when the user stopped
};

QCoro::Task<void> saveConversation(std::shared_ptr<Conversation> conversation) {
    auto saving = conversation->save();
    const WriteResult saved = co_await std::move(saving);
    // A failed save keeps the conversation marked changed for the next one.
    if (!saved.ok) debugLog(QStringLiteral("AI 对话保存失败: ") + saved.error);
}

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

// The thinking of an answer's message and the key it came under; empty when it has none.
std::pair<std::string, QString> reasoningOf(const Json& message) {
    for (const char* key : reasoningKeys) {
        const auto it = message.find(key);
        if (it != message.end() && it->is_string() && !it->get<std::string>().empty())
            return {key, qs(it->get<std::string>())};
    }
    return {};
}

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

QCoro::Task<CompletionOutcome> requestOnce(Core core, Json messages, bool withTools) {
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
        // Only what may run is offered: the expression tools with the tools switch, the workspace
        // tools with the workspace switch.
        Json tools = state.toolsOn ? expressionToolDefinitions() : Json::array();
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
        core->setDraft(QString(), QString());
        attempt.onBytes = [core, stream, keptAliveOnly](const QByteArray& bytes) {
            const CompletionStream::Delta delta = stream->feed(bytes);
            if (!delta.empty() && !core->closed) core->extendDraft(delta);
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
    if (!core->closed) core->flushDraft();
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
        auto withReasoning = requestOnce(core, std::move(*messagesWithReasoning), withTools);
        co_return co_await std::move(withReasoning);
    }
    if (streaming && refusesStreaming(response) && !core->closed && !core->state.stopRequested) {
        streamRefusingServices().insert(serviceKey(state));
        auto plain = requestOnce(core, *plainMessages, withTools);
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

// A service that is busy for now (503, a local server loading its model) or asks to wait a short
// while (429 with a Retry-After of at most 30 s) is asked again, at most three times: after the
// time it asked for, else after 1, 2 and 4 s. The wait shows in the status line; Stop ends it.
QCoro::Task<CompletionOutcome> requestPatiently(Core core, Json messages, bool withTools) {
    for (int attempt = 0;; ++attempt) {
        auto trying = requestOnce(core, messages, withTools);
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

QCoro::Task<CompletionOutcome> requestWithFallbacks(Core core, Json messages) {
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
        auto toolsOnlyTry = requestOnce(core, stripped, true);
        CompletionOutcome withToolsOnly = co_await std::move(toolsOnlyTry);
        if (withToolsOnly.ok || core->closed) co_return withToolsOnly;
    }
    if (!hasPictures && !withTools) co_return first;
    auto lastTry = requestOnce(core, std::move(stripped), false);
    co_return co_await std::move(lastTry);
}

// The protocol message answering one tool call with its result.
Json toolTurn(const Json& call, const Json& result) {
    const auto id = call.is_object() ? call.find("id") : call.end();
    const bool named = call.is_object() && id != call.end() && !id->is_null();
    return Json{{"role", "tool"},
                {"tool_call_id", utf8(named ? jsonText(*id) : QString())},
                {"content", utf8(compact(result))}};
}

QCoro::Task<void> processToolCall(Core core, RunProgress& progress, Json call) {
    AiChatState& state = core->state;
    if (!call.is_object() || !call.contains("function") || !call["function"].is_object()) co_return;
    const Json& function = call["function"];
    const QString name = normaliseToolName(function);
    const Json arguments = decodeArguments(function);
    const QString argumentsText = compact(arguments);
    const int count = ++progress.callCounts[name + QStringLiteral("|") + argumentsText];
    const bool guarded = name == QLatin1String("view_diff_image") || name == QLatin1String("send_diff_image");
    if (guarded && count > 2) {
        state.stopped = true;
        state.stopReason = QStringLiteral("工具 ") + name + QStringLiteral(" 连续重复调用 3 次");
        co_return;
    }

    // Only the tools that were offered run; a model calling another one hears it is unknown.
    Json result;
    if (isWorkspaceTool(name)) {
        result = state.workspaceOn ? executeWorkspaceTool(state, name, arguments) : unknownToolResult(name);
    } else if (state.toolsOn) {
        auto executing = executeExpressionTool(core->http, core->with.catalogue, state, name, arguments);
        result = co_await std::move(executing);
        if (core->closed) co_return;
    } else {
        result = unknownToolResult(name);
    }
    const bool ok = result.is_object() && result.value("ok", Json()) == true;
    const bool hasError = result.is_object() && result.contains("error");
    const QString error = hasError ? jsonText(result["error"]) : QString();
    QString line = QStringLiteral("- 调用 `") + name + QStringLiteral("` 参数: `") + argumentsText +
                   QStringLiteral("` -> ") + (ok ? QStringLiteral("成功") : QStringLiteral("失败"));
    if (hasError) line += QStringLiteral("：") + error;
    progress.lines << line;
    progress.lastCallOk = ok;
    progress.lastError = error;
    ++state.toolCalls;
    core->toolCallsChanged();
    progress.turns.push_back(toolTurn(call, result));
    if (name == QLatin1String("send_diff_image") && ok) {
        const QString path = result.contains("path") ? jsonText(result["path"]) : QString();
        if (!path.isEmpty()) progress.sentPictures << path;
        progress.pictureSent = true;
    }
}

// Tool calls one model reply may run.
constexpr int maxCallsPerReply = 16;

// Ends with core->closed set when the session went away during an await.
QCoro::Task<void> runLoop(Core core, RunProgress& progress) {
    AiChatState& state = core->state;
    for (;;) {
        if (progress.pass >= state.passLimit) {
            progress.passLimitReached = true;
            co_return;
        }
        Json messages = state.history;
        for (const Json& turn : progress.turns) messages.push_back(turn);
        auto requesting = requestWithFallbacks(core, std::move(messages));
        CompletionOutcome outcome = co_await std::move(requesting);
        if (core->closed) co_return;
        if (state.stopRequested) {
            progress.stoppedByUser = true;
            progress.reply = state.draft;
            if (!state.draftReasoning.isEmpty())
                progress.reasoning +=
                    (progress.reasoning.isEmpty() ? QString() : QStringLiteral("\n\n")) + state.draftReasoning;
            co_return;
        }
        if (!outcome.ok) {
            progress.failure = outcome.error;
            co_return;
        }
        const HttpResponse& response = outcome.response;
        if (response.status != 200) {
            core->appendStudentMessage(QStringLiteral("请求错误 (%1)，请检查 API 配置").arg(response.status), 0);
            co_return;
        }
        // A body that is not JSON stays text, which has no choices.
        const Json textBody = response.json ? Json() : Json(utf8(QString::fromUtf8(response.body)));
        const Json& body = response.json ? *response.json : textBody;
        const Json* choices = nullptr;
        if (body.is_object()) {
            const auto it = body.find("choices");
            if (it != body.end()) choices = &*it;
        }
        if (!choices || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) {
            core->appendStudentMessage(missingChoicesNote(body), 0);
            co_return;
        }
        const Json& choice = (*choices)[0];
        const auto messageIt = choice.find("message");
        if (messageIt == choice.end() || !messageIt->is_object()) {
            core->appendStudentMessage(QStringLiteral("响应格式异常"), 0);
            co_return;
        }
        const Json& message = *messageIt;
        const auto contentIt = message.find("content");
        const QString content = contentIt == message.end() || contentIt->is_null() ? QString() : jsonText(*contentIt);
        // A service may answer 200 with an error beside an empty choice: that is its refusal, not
        // an empty reply.
        const auto topError = body.find("error");
        const auto callsIt = message.find("tool_calls");
        const bool hasCalls = callsIt != message.end() && callsIt->is_array() && !callsIt->empty();
        if (topError != body.end() && !topError->is_null() && content.trimmed().isEmpty() && !hasCalls) {
            core->appendStudentMessage(missingChoicesNote(body), 0);
            co_return;
        }
        const auto [reasoningKey, reasoning] = reasoningOf(message);
        if (!reasoning.isEmpty())
            progress.reasoning += (progress.reasoning.isEmpty() ? QString() : QStringLiteral("\n\n")) + reasoning;
        const int passNumber = progress.pass + 1;
        const QString trimmed = content.trimmed();
        if (!trimmed.isEmpty() || progress.pass == 0) {
            QString line = QStringLiteral("**第 %1 轮**").arg(passNumber);
            if (!trimmed.isEmpty()) line += QStringLiteral("\n> ") + trimmed;
            progress.lines << line;
        }

        if (!(state.toolsOn || state.workspaceOn) || !hasCalls) {
            progress.reply = content;
            co_return;
        }
        const Json calls = *callsIt;
        Json turn{{"role", "assistant"}, {"content", utf8(content)}, {"tool_calls", calls}};
        // Kept under the service's own key in case it wants it back with the results.
        if (!reasoning.isEmpty()) turn[reasoningKey] = utf8(reasoning);
        progress.turns.push_back(std::move(turn));
        int callNumber = 0;
        for (const Json& call : calls) {
            // A reply may ask for many calls; past the bound each gets a result saying so, which
            // the model can read, instead of running.
            if (++callNumber > maxCallsPerReply) {
                progress.turns.push_back(toolTurn(
                    call,
                    toolFailure(QStringLiteral("本轮工具调用过多（最多 %1 个），此调用未执行").arg(maxCallsPerReply))));
                continue;
            }
            auto processing = processToolCall(core, progress, call);
            co_await std::move(processing);
            // The event loop turns between calls, so a Stop pressed meanwhile is seen at once.
            auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(turn);
            if (core->closed || state.stopped) co_return;
            if (state.stopRequested) {
                progress.stoppedByUser = true;
                progress.reply = QString();
                co_return;
            }
        }
        progress.pass = passNumber;
    }
}

QCoro::Task<void> finishRun(Core core, RunProgress& progress) {
    AiChatState& state = core->state;
    // The reply joins the conversation below; the draft must not show it a second time while
    // the default picture is looked up.
    core->setDraft(QString(), QString());
    std::optional<QString> stopNotice;
    if (state.stopped) {
        stopNotice = state.stopReason +
                     (progress.lastCallOk ? QString() : QStringLiteral("，最后一次错误：") + progress.lastError);
        progress.reply = QStringLiteral("（已自动停止：") + *stopNotice + QStringLiteral("）");
    }
    const QString transcript = toolTranscript(state.toolCalls, progress.lines, stopNotice, progress.passLimitReached);

    if (progress.stoppedByUser) {
        // What had arrived stays as the reply; the turns of this run may hold calls without
        // their results, which the protocol refuses, so only the reply joins the history.
        const QString partial = progress.reply.value_or(QString()).trimmed();
        const QString reply =
            partial.isEmpty() ? QStringLiteral("（已停止）") : partial + QStringLiteral("\n\n（已停止）");
        state.history.push_back(Json{{"role", "assistant"}, {"content", utf8(reply)}});
        trimHistory(state.history, AiChatSession::historyLimit);
        core->appendStudentMessage(reply, ChatMessage::markdownType, progress.reasoning);
        for (const QString& path : progress.sentPictures)
            core->appendStudentMessage(QStringLiteral("IMG:://") + path, 0);
        co_return;
    }

    if (!progress.reply) {
        // A run that ended on a note before any tool ran has nothing to record.
        if (state.toolCalls > 0 || progress.passLimitReached)
            core->appendStudentMessage(transcript, ChatMessage::markdownType);
    } else if (state.stopped) {
        core->appendStudentMessage(transcript, ChatMessage::markdownType);
        state.history.push_back(Json{{"role", "assistant"}, {"content", utf8(*progress.reply)}});
    } else {
        for (Json turn : progress.turns) {
            if (turn.value("role", Json()) == "tool" && turn.contains("content") && turn["content"].is_string())
                turn["content"] = utf8(scrubDataAddresses(qs(turn["content"].get<std::string>())));
            state.history.push_back(std::move(turn));
        }
        if (!state.imagesOfThisRun.isEmpty()) {
            state.history.push_back(Json{{"role", "user"},
                                         {"content", utf8(QStringLiteral("【图片记录】本轮模型查看/发送的差分图片：") +
                                                          state.imagesOfThisRun.join(QStringLiteral("、")) +
                                                          QStringLiteral("。后续提及这些图片时用 tag 或索引引用。"))}});
        }
        state.history.push_back(Json{{"role", "assistant"}, {"content", utf8(*progress.reply)}});
        trimHistory(state.history, AiChatSession::historyLimit);
        // A reply of thinking alone (a reasoning model whose budget ran out) or of nothing at all
        // says so in its bubble, its thinking folded above, instead of an empty bubble.
        const QString shownReply =
            progress.reply->trimmed().isEmpty() ? QStringLiteral("（没有回答内容）") : *progress.reply;
        core->appendStudentMessage(shownReply, ChatMessage::markdownType, progress.reasoning);

        if (!progress.pictureSent) {
            if (const std::optional<ExpressionImage> image = defaultExpressionImage(state)) {
                auto fetching = fetchExpressionImage(core->http, state, *image);
                const std::optional<QString> path = co_await std::move(fetching);
                if (core->closed) co_return;
                if (path) {
                    core->appendStudentMessage(QStringLiteral("IMG:://") + *path, 0);
                    state.imagesOfThisRun << image->tag;
                }
            }
        }
    }
    for (const QString& path : progress.sentPictures) core->appendStudentMessage(QStringLiteral("IMG:://") + path, 0);
}

QCoro::Task<void> runCompletion(Core core) {
    AiChatState& state = core->state;
    if (state.busy || core->closed) co_return;
    core->setBusy(true);
    state.toolCalls = 0;
    core->toolCallsChanged();
    state.imagesOfThisRun.clear();
    state.stopped = false;
    state.stopReason.clear();
    state.stopRequested = false;
    core->cancel = std::make_shared<HttpCancel>();
    state.runCancel = core->cancel;
    state.lastRunHistory = state.history;
    state.lastRunFirstMessage = core->conversation->messageCount();

    RunProgress progress;
    std::optional<QString> failure;
    try {
        auto looping = runLoop(core, progress);
        co_await std::move(looping);
        if (!core->closed) {
            if (progress.failure) {
                failure = progress.failure;
            } else {
                auto finishing = finishRun(core, progress);
                co_await std::move(finishing);
            }
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (core->closed) {
        // What the teacher wrote was saved as the run was abandoned; its answer is not kept.
        core->setBusy(false);
        co_return;
    }
    if (failure) core->appendStudentMessage(requestFailureNote(*failure), 0);
    core->setDraft(QString(), QString());

    auto saving = saveConversation(core->conversation);
    co_await std::move(saving);
    core->setBusy(false);
    core->scrollLater(100);
    // What the teacher sent while the reply was written joins the model's history now; it is
    // answered at once unless the teacher stopped the run (then with the next message).
    if (!core->queuedTexts.isEmpty() && !core->closed) {
        const QStringList queued = std::exchange(core->queuedTexts, {});
        for (const QString& text : queued) state.history.push_back(Json{{"role", "user"}, {"content", utf8(text)}});
        if (!state.stopRequested) {
            auto next = runCompletion(core);
            co_await std::move(next);
        }
    }
}

QCoro::Task<void> sendPicture(Core core, std::optional<QString> pickedFile) {
    if (core->state.busy || core->closed || !pickedFile || pickedFile->isEmpty()) co_return;
    QString dataAddress;
    try {
        const QString copied = copyIntoFolderUnderFreeName(*pickedFile, DataFiles::messagePictures());
        core->appendTeacherMessage(QStringLiteral("IMG:://") + copied);
        dataAddress = imageFileToDataAddress(copied);
    } catch (const std::exception& error) {
        core->appendTeacherMessage(QStringLiteral("图片发送失败：") + QString::fromUtf8(error.what()));
        core->setBusy(false);
        core->scrollLater(0);
        co_return;
    }
    Json parts = Json::array();
    parts.push_back(Json{{"type", "text"}, {"text", "（老师发来一张图片）"}});
    parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", utf8(dataAddress)}}}});
    core->state.history.push_back(Json{{"role", "user"}, {"content", std::move(parts)}});
    auto running = runCompletion(core);
    co_await std::move(running);
}

QCoro::Task<void> refreshModels(Core core) {
    AiChatState& state = core->state;
    const quint64 number = ++core->modelListRefreshes;
    state.modelListLoading = true;
    core->modelListChanged();
    auto fetching =
        fetchModelList(core->http, state.apiKey.value_or(QString()), state.baseAddress, state.modelListTimeout);
    const std::optional<QStringList> models = co_await std::move(fetching);
    // A newer refresh (another provider chosen meanwhile) owns the list and the loading flag.
    if (core->closed || number != core->modelListRefreshes) co_return;
    if (!models || models->isEmpty()) {
        interaction().toast(QStringLiteral("获取模型列表失败，请检查 API 配置（设置 → 模型供应商可配置 Key）"));
    } else {
        state.modelList = *models;
        interaction().toast(QStringLiteral("模型列表已更新（%1 个）").arg(models->size()));
    }
    state.modelListLoading = false;
    core->modelListChanged();
}

}  // namespace

AiChatCollaborators AiChatCollaborators::application() {
    return {OpenConversation::instance(), StudentCatalogue::instance(), ChatListStore::instance(),
            AppSettings::instance()};
}

AiChatSession::AiChatSession(QObject* parent) : AiChatSession(AiChatCollaborators::application(), parent) {}

namespace {

// The conversations in memory whose screen or reply is alive, by chat: a screen that opens a chat
// whose reply is still being written shows that reply going on.
std::map<QString, std::weak_ptr<AiChatSessionCore>>& liveCores() {
    static std::map<QString, std::weak_ptr<AiChatSessionCore>> cores;
    return cores;
}

}  // namespace

AiChatSession::AiChatSession(const AiChatCollaborators& with, QObject* parent)
    : QObject(parent), m_core(std::make_shared<AiChatSessionCore>(with)), m_state(&m_core->state) {
    m_core->session = this;
    m_core->conversation = with.conversation.current();
    resetHistory();
    connect(this, &AiChatSession::busyChanged, this, &AiChatSession::statusChanged);
    connect(this, &AiChatSession::toolCallsChanged, this, &AiChatSession::statusChanged);
}

AiChatSession::~AiChatSession() {
    if (m_core->session != this) return;
    m_core->session = nullptr;
    // A reply being written goes on without the screen and lands in its own chat; otherwise what
    // the screen had started (a model list) is of no use any more.
    if (!m_core->state.busy) {
        m_core->closed = true;
        m_core->http.close();
    }
}

void AiChatSession::endRunningReplies() {
    for (const auto& [chat, held] : std::exchange(liveCores(), {})) {
        const std::shared_ptr<AiChatSessionCore> core = held.lock();
        if (!core || !core->state.busy || core->closed) continue;
        core->close();
        // What the teacher wrote is kept; the answer being written is abandoned.
        startFlow(saveConversation(core->conversation), QStringLiteral("保存对话"));
    }
}

bool AiChatSession::adoptRunningReply() {
    const std::shared_ptr<Conversation> shown = m_core->with.conversation.current();
    std::erase_if(liveCores(), [](const auto& entry) { return entry.second.expired(); });
    const auto held = liveCores().find(shown->chatTileUID());
    const std::shared_ptr<AiChatSessionCore> running = held == liveCores().end() ? nullptr : held->second.lock();
    if (!running || running == m_core || running->closed || !running->state.busy || running->conversation != shown)
        return false;
    if (m_core->session == this) {
        m_core->session = nullptr;
        m_core->closed = true;
    }
    m_core = running;
    m_state = &m_core->state;
    m_core->session = this;
    m_core->with.chats.refreshParticipants(m_core->with.conversation);
    emit configurationChanged();
    emit studentChanged();
    emit busyChanged();
    emit toolCallsChanged();
    emit modelListChanged();
    emit draftChanged();
    m_core->scrollLater(50);
    return true;
}

void AiChatSession::openChatState() {
    // A reply of this screen's own still runs: it stays with its chat.
    if (adoptRunningReply() || m_core->state.busy) return;
    OpenConversation& conversation = m_core->with.conversation;
    m_core->conversation = conversation.current();
    // Its reply stops when the chat is deleted or its file replaced.
    QObject::connect(m_core->conversation.get(), &Conversation::forgotten, m_core->conversation.get(),
                     [held = std::weak_ptr<AiChatSessionCore>(m_core)] {
                         if (const std::shared_ptr<AiChatSessionCore> core = held.lock()) core->close();
                     });
    if (!conversation.chatTileUID().isEmpty()) liveCores()[conversation.chatTileUID()] = m_core;
    m_core->state.chatTileUID = conversation.chatTileUID();
    m_core->state.currentStudent = m_core->with.catalogue.findStudent(conversation.senderId());
    m_core->state.currentSkinIndex = 0;
    m_core->with.chats.refreshParticipants(conversation);

    const std::optional<ConversationConfig> file = readConversationConfig(conversationConfigPath(m_core->state));
    bool foreignWorkspace = false;
    if (file) {
        file->applyTo(m_core->state);
        // A folder this device did not choose for the chat arrived with the file (import,
        // restore): the chat goes back to its own folder, its workspace off until the user
        // turns it on again here.
        const QString chosen = m_core->state.workspacePath.trimmed();
        if (!chosen.isEmpty() && chosen != deviceWorkspaceFolder(m_core->with.settings, m_core->state.chatTileUID)) {
            m_core->state.workspacePath.clear();
            m_core->state.workspaceOn = false;
            foreignWorkspace = true;
        }
    }
    const std::optional<QString> fileProvider = file ? file->provider : std::nullopt;
    const std::optional<QString> fileModel = file ? file->model : std::nullopt;

    ProviderConfigs configs(m_core->with.settings);
    if (fileProvider && configs.isEnabled(*fileProvider)) {
        m_core->state.provider = *fileProvider;
    } else if (const QString preferred = m_core->with.settings.aiProviderKey(); configs.isEnabled(preferred)) {
        m_core->state.provider = preferred;
    } else {
        const QStringList enabled = configs.enabledProviders();
        m_core->state.provider = enabled.isEmpty() ? QStringLiteral("deepseek") : enabled.first();
    }
    m_core->state.baseAddress = providerBaseAddress(m_core->state.provider, configs.customUrl(m_core->state.provider));
    const QString key = configs.apiKey(m_core->state.provider);
    m_core->state.apiKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    QString model = fileModel ? *fileModel : configs.model(m_core->state.provider);
    if (model.isEmpty()) model = providerPreset(m_core->state.provider).defaultModel;
    if (model.isEmpty()) model = QStringLiteral("deepseek-chat");
    m_core->state.model = model;

    rememberConversation();
    emit configurationChanged();
    if (foreignWorkspace) {
        interaction().toast(QStringLiteral("此聊天的工作区文件夹不是在本机设置的，已改用默认工作区并关闭"));
        writeConversationConfig(m_core->state);  // said once: the file now holds what is used
    }
    emit studentChanged();
    m_core->scrollLater(50);
}

QString AiChatSession::title() const {
    return m_core->with.catalogue.displayName(m_core->state.currentStudent.id, m_core->state.currentSkinIndex);
}

QStringList AiChatSession::participants() const { return m_core->with.catalogue.usualStudents(); }

QString AiChatSession::statusText() const {
    if (!m_core->state.busy) return {};
    if (!m_core->state.retryNotice.isEmpty()) return m_core->state.retryNotice;
    if (m_core->state.toolCalls == 0) return QStringLiteral("AI 回复中...");
    return QStringLiteral("调用了 %1 个工具   AI 回复中...").arg(m_core->state.toolCalls);
}

void AiChatSession::chooseParticipant(const QString& entry) {
    const QStringList parts = entry.split(QStringLiteral("||"));
    const qint64 id = readIntegerText(parts.value(0)).value_or(0);
    const qint64 skin = parts.size() >= 2 ? readIntegerText(parts.value(1)).value_or(0) : 0;
    m_core->state.currentStudent = m_core->with.catalogue.findStudent(id);
    m_core->state.currentSkinIndex = static_cast<int>(skin);
    emit studentChanged();
}

QVariantList AiChatSession::enabledProviderChoices() {
    QVariantList choices;
    ProviderConfigs configs(m_core->with.settings);
    for (const QString& id : configs.enabledProviders())
        choices.append(
            QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), providerPreset(id).displayName}});
    return choices;
}

QString AiChatSession::workspaceFolderText() const { return workspaceRoot(m_core->state); }

void AiChatSession::sendText(const QString& text) {
    if (text.isEmpty()) return;
    m_core->appendTeacherMessage(text);
    if (m_core->state.busy) {
        // Answered once the reply being written is in, so that the model reads the turns in order.
        m_core->queuedTexts.append(text);
        return;
    }
    m_core->state.history.push_back(Json{{"role", "user"}, {"content", utf8(text)}});
    startFlow(run(), QStringLiteral("AI 对话"));
}

void AiChatSession::pickAndSendImage() {
    if (m_core->state.busy) return;
    auto flow = [](QPointer<AiChatSession> self) -> QCoro::Task<void> {
        auto picking = interaction().pickImage(QStringLiteral("发送图片"));
        const std::optional<QString> picked = co_await std::move(picking);
        if (!self) co_return;
        auto sending = self->sendImage(picked);
        co_await std::move(sending);
    };
    startFlow(flow(this), QStringLiteral("发送图片"));
}

QCoro::Task<void> AiChatSession::sendImage(std::optional<QString> pickedFile) {
    return sendPicture(m_core, std::move(pickedFile));
}

QCoro::Task<CompletionOutcome> AiChatSession::request(Json messages, bool withTools) {
    return requestOnce(m_core, std::move(messages), withTools);
}

QCoro::Task<CompletionOutcome> AiChatSession::requestWithFallbacks(Json messages) {
    return quillo::requestWithFallbacks(m_core, std::move(messages));
}

QCoro::Task<void> AiChatSession::run() { return runCompletion(m_core); }

void AiChatSession::stop() {
    if (!m_core->state.busy || m_core->state.stopRequested) return;
    m_core->state.stopRequested = true;
    m_core->cancel->cancel();
}

void AiChatSession::applyConfiguration(const std::optional<QVariantMap>& result) {
    if (!result) return;
    const QVariantMap& values = *result;
    const QString chosenProvider = values.value(QStringLiteral("provider")).toString();
    const QString provider = chosenProvider.isEmpty() ? m_core->state.provider : chosenProvider;
    if (values.contains(QStringLiteral("systemPrompt")))
        m_core->state.systemPrompt = values.value(QStringLiteral("systemPrompt")).toString();
    if (values.contains(QStringLiteral("model")))
        m_core->state.model = values.value(QStringLiteral("model")).toString();
    m_core->state.toolsOn = values.value(QStringLiteral("tools")).toString() != QLatin1String("0");
    m_core->state.workspaceOn = values.value(QStringLiteral("workspace")).toString() == QLatin1String("1");
    m_core->state.workspacePath = values.value(QStringLiteral("workspacePath")).toString();
    startFlow(recordWorkspaceFolder(m_core->with.settings, m_core->state.chatTileUID, m_core->state.workspacePath),
              QStringLiteral("保存工作区设置"));
    if (values.contains(QStringLiteral("stream")))
        m_core->state.streamOn = values.value(QStringLiteral("stream")).toString() != QLatin1String("0");
    if (values.contains(QStringLiteral("memory")))
        m_core->state.memoryOn = values.value(QStringLiteral("memory")).toString() != QLatin1String("0");
    if (provider != m_core->state.provider) {
        ProviderConfigs configs(m_core->with.settings);
        QString model = configs.model(provider);
        if (model.isEmpty()) model = providerPreset(provider).defaultModel;
        if (!model.isEmpty()) m_core->state.model = model;
        m_core->state.provider = provider;
    }
    // The new prompt and model start again; with memory on they still know the conversation.
    rememberConversation();
    writeConversationConfig(m_core->state);
    emit configurationChanged();
    interaction().toast(QStringLiteral("配置已保存"));
}

QString AiChatSession::changeProvider(const QString& id) {
    ProviderConfigs configs(m_core->with.settings);
    m_core->state.provider = id;
    m_core->state.baseAddress = providerBaseAddress(id, configs.customUrl(id));
    const QString key = configs.apiKey(id);
    m_core->state.apiKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    m_core->state.modelList.clear();
    emit modelListChanged();
    QString modelInput = configs.model(id);
    if (modelInput.isEmpty()) modelInput = providerPreset(id).defaultModel;
    if (!modelInput.isEmpty()) m_core->state.model = modelInput;
    emit configurationChanged();
    startModelListRefresh();
    return modelInput;
}

QCoro::Task<void> AiChatSession::refreshModelList() { return refreshModels(m_core); }

void AiChatSession::startModelListRefresh() { startFlow(refreshModelList(), QStringLiteral("获取模型列表")); }

QCoro::Task<void> AiChatSession::clearConversationAsked() {
    QPointer<AiChatSession> self(this);
    if (m_core->state.busy) {
        interaction().toast(QStringLiteral("正在回复，请先停止"));
        co_return;
    }
    auto asking = interaction().confirm(QStringLiteral("清除对话"), QStringLiteral("确定清除当前对话的所有消息吗？"));
    if (!co_await std::move(asking) || !self) co_return;
    // A reply may have started while the question was open.
    if (m_core->state.busy) {
        interaction().toast(QStringLiteral("正在回复，请先停止"));
        co_return;
    }
    clearConversation();
}

void AiChatSession::startClearConversation() { startFlow(clearConversationAsked(), QStringLiteral("清除对话")); }

void AiChatSession::clearConversation() {
    if (!m_core->state.history.empty())
        m_core->state.history.erase(m_core->state.history.begin() + 1, m_core->state.history.end());
    m_core->conversation->clear(true);
    m_core->state.rememberedFrom = 0;
    m_core->state.lastRunFirstMessage = -1;
    interaction().toast(QStringLiteral("对话已清除"));
}

QCoro::Task<void> AiChatSession::saveAction() {
    BusyGuard busy;
    const std::shared_ptr<Conversation> conversation = m_core->conversation;
    const WriteResult result = co_await conversation->save();
    busy.release();
    interaction().toast(result.ok ? QStringLiteral("保存成功") : QStringLiteral("保存消息记录失败，请稍后重试"));
}

void AiChatSession::startSave() { startFlow(saveAction(), QStringLiteral("保存对话")); }

void AiChatSession::rememberConversation(int end) {
    const Conversation& conversation = *m_core->conversation;
    const int count = conversation.messageCount();
    if (!m_core->state.memoryOn && end < 0) m_core->state.rememberedFrom = count;
    if (m_core->state.memoryOn) m_core->state.rememberedFrom = 0;
    m_core->state.rememberedFrom = std::min(m_core->state.rememberedFrom, count);
    m_core->state.history = historyFromMessages(conversation.messages(), m_core->state.rememberedFrom,
                                                end < 0 ? count : end, m_core->state.systemPrompt, historyLimit);
    m_core->state.lastRunFirstMessage = -1;
}

namespace {

QString messageKind(const Json& message) {
    try {
        return MessageListModel::kindOf(ChatMessage::fromJson(message).senderId);
    } catch (const ChatMessageReadError&) {
        return QStringLiteral("unreadable");
    }
}

// The teacher's text of a message, or nothing when it is not one (or a picture).
std::optional<QString> teacherText(const Json& message) {
    try {
        const ChatMessage read = ChatMessage::fromJson(message);
        if (read.senderId != ChatMessage::teacherId || read.messageContentList.isEmpty()) return std::nullopt;
        const QString& item = read.messageContentList.first();
        if (imageref::isImageReference(item)) return std::nullopt;
        return item;
    } catch (const ChatMessageReadError&) {
        return std::nullopt;
    }
}

}  // namespace

bool AiChatSession::isLastReply(int row, int* lastTeacher) const {
    const Json& messages = m_core->conversation->messages();
    const int count = static_cast<int>(messages.size());
    if (row < 0 || row >= count) return false;
    int teacher = count - 1;
    while (teacher >= 0 && messageKind(messages[static_cast<size_t>(teacher)]) != QLatin1String("teacher")) --teacher;
    if (teacher < 0 || row <= teacher) return false;
    for (int i = teacher + 1; i < count; ++i)
        if (messageKind(messages[static_cast<size_t>(i)]) != QLatin1String("student")) return false;
    if (lastTeacher) *lastTeacher = teacher;
    return true;
}

QStringList AiChatSession::messageActions(int row) const {
    const Json& messages = m_core->conversation->messages();
    if (row < 0 || row >= static_cast<int>(messages.size())) return {};
    QStringList actions;
    const Json& message = messages[static_cast<size_t>(row)];
    const auto items = message.is_object() ? message.find("messageContentList") : message.end();
    if (message.is_object() && items != message.end() && items->is_array() && !items->empty())
        actions << QStringLiteral("copy");
    if (m_core->state.busy) return actions;
    actions << QStringLiteral("delete");
    if (isLastReply(row)) actions << QStringLiteral("regenerate");
    if (teacherText(message)) actions << QStringLiteral("edit");
    return actions;
}

void AiChatSession::deleteMessage(int row) { startFlow(deleteMessageFlow(row), QStringLiteral("删除消息")); }

QCoro::Task<void> AiChatSession::deleteMessageFlow(int row) {
    QPointer<AiChatSession> self(this);
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = m_core->conversation;
    Conversation& conversation = *held;
    if (m_core->state.busy || row < 0 || row >= conversation.messageCount()) co_return;
    const Json message = conversation.messages()[static_cast<size_t>(row)];
    auto asking =
        interaction().confirm(QStringLiteral("删除消息"), QStringLiteral("确定删除这条消息吗？此操作不可恢复。"));
    const bool confirmed = co_await std::move(asking);
    // The conversation may have moved on while the question was open.
    if (!self || !confirmed || m_core->state.busy || row >= conversation.messageCount() ||
        conversation.messages()[static_cast<size_t>(row)] != message)
        co_return;
    conversation.removeMessages(row, 1);
    if (row < m_core->state.rememberedFrom) --m_core->state.rememberedFrom;
    rememberConversation(conversation.messageCount());
    auto saving = conversation.save();
    const WriteResult saved = co_await std::move(saving);
    interaction().toast(saved.ok ? QStringLiteral("消息已删除") : OpenConversation::saveFailedToast());
}

void AiChatSession::regenerate(int row) { startFlow(regenerateFlow(row), QStringLiteral("重新生成")); }

QCoro::Task<void> AiChatSession::regenerateFlow(int row) {
    int teacher = -1;
    if (m_core->state.busy || !isLastReply(row, &teacher)) co_return;
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = m_core->conversation;
    Conversation& conversation = *held;
    const int replyStart = teacher + 1;
    const bool sameRun = m_core->state.lastRunFirstMessage == replyStart && m_core->state.lastRunHistory.is_array() &&
                         !m_core->state.lastRunHistory.empty();
    const Json runHistory = sameRun ? m_core->state.lastRunHistory : Json();
    conversation.removeMessages(replyStart, conversation.messageCount() - replyStart);
    if (sameRun) {
        m_core->state.history = runHistory;
    } else {
        rememberConversation(replyStart);
    }
    auto running = run();
    co_await std::move(running);
}

void AiChatSession::editAndResend(int row, const QString& text) {
    startFlow(editAndResendFlow(row, text), QStringLiteral("重新发送"));
}

QCoro::Task<void> AiChatSession::editAndResendFlow(int row, QString text) {
    QPointer<AiChatSession> self(this);
    // Kept alive here: the screen may be closed while a question is open.
    const std::shared_ptr<Conversation> held = m_core->conversation;
    Conversation& conversation = *held;
    if (m_core->state.busy || row < 0 || row >= conversation.messageCount() ||
        !teacherText(conversation.messages()[static_cast<size_t>(row)]))
        co_return;
    if (text.trimmed().isEmpty()) {
        interaction().toast(QStringLiteral("消息不能为空"));
        co_return;
    }
    const Json message = conversation.messages()[static_cast<size_t>(row)];
    const int following = conversation.messageCount() - row - 1;
    if (following > 0) {
        auto asking = interaction().confirm(
            QStringLiteral("编辑并重新发送"),
            QStringLiteral("这条消息之后的 %1 条消息将被删除，然后重新发送修改后的内容。确定吗？").arg(following));
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed || m_core->state.busy || row >= conversation.messageCount() ||
            conversation.messages()[static_cast<size_t>(row)] != message)
            co_return;
    }
    conversation.removeMessages(row, conversation.messageCount() - row);
    if (row < m_core->state.rememberedFrom) m_core->state.rememberedFrom = row;
    rememberConversation(row);
    sendText(text);
}

void AiChatSession::resetHistory() {
    m_core->state.history = Json::array();
    m_core->state.history.push_back(systemMessage(m_core->state.systemPrompt));
}

}  // namespace quillo
