#include "ai/ToolLoop.h"

#include "ai/AiChatSessionCore.h"
#include "ai/CompletionClient.h"
#include "ai/ConversationMemory.h"
#include "ai/ExpressionImageTools.h"
#include "ai/MemoryTools.h"
#include "ai/ToolSupport.h"
#include "ai/WorkspaceTools.h"
#include "chat/Conversation.h"
#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"
#include "store/JsonText.h"
#include "store/PictureCache.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"
#include "ui/Routes.h"

#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <stdexcept>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

using Core = std::shared_ptr<AiChatSessionCore>;

QString compact(const Json& value) { return qs(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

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

// The protocol message answering one tool call with its result.
Json toolTurn(const Json& call, const Json& result) {
    const auto id = call.is_object() ? call.find("id") : call.end();
    const bool named = call.is_object() && id != call.end() && !id->is_null();
    return Json{{"role", "tool"},
                {"tool_call_id", utf8(named ? jsonText(*id) : QString())},
                {"content", utf8(compact(result))}};
}

// Changes the notebook of the student the conversation speaks as and saves it; the teacher hears
// of a remembered entry while the chat is on screen, with a tap to the notebook.
QCoro::Task<Json> runMemoryTool(Core core, QString name, Json arguments) {
    const AiChatState& state = core->state;
    const qint64 studentId = state.currentStudent.id;
    const std::shared_ptr<StudentNotebook> notebook = core->with.notebooks.of(studentId);
    const MemoryToolOutcome outcome = executeMemoryTool(*notebook, state.chatTileUID, name, arguments);
    if (!outcome.changed) co_return outcome.result;
    if (!outcome.remembered.isEmpty() && core->session)
        interaction().toastOpening(
            rememberedNotice(core->with.catalogue.displayName(studentId, state.currentSkinIndex), outcome.remembered),
            QString::fromLatin1(routes::studentMemory), {{QStringLiteral("studentId"), studentId}});
    auto saving = notebook->save();
    const WriteResult saved = co_await std::move(saving);
    if (!saved.ok) {
        // The entry stays in the notebook and goes to disk with its next save.
        debugLog(QStringLiteral("学生记忆保存失败: ") + saved.error);
        interaction().toast(QStringLiteral("学生记忆保存失败，请稍后重试"));
    }
    co_return outcome.result;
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
    if (isMemoryTool(name)) {
        if (!memoryToolsOffered(state)) {
            result = unknownToolResult(name);
        } else {
            auto remembering = runMemoryTool(core, name, arguments);
            result = co_await std::move(remembering);
            if (core->closed) co_return;
        }
    } else if (isWorkspaceTool(name)) {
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
        // Read anew for every request: another chat with the same student may have added to it.
        addNotebookTo(messages, state, core->with.notebooks);
        auto requesting = requestCompletionWithFallbacks(core, std::move(messages));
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
    core->draft.set(QString(), QString());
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
        trimHistory(state.history, modelHistoryLimit);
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
        trimHistory(state.history, modelHistoryLimit);
        // A reply of thinking alone (a reasoning model whose budget ran out) or of nothing at all
        // says so in its bubble, its thinking folded above, instead of an empty bubble.
        const QString shownReply =
            progress.reply->trimmed().isEmpty() ? QStringLiteral("（没有回答内容）") : *progress.reply;
        core->appendStudentMessage(shownReply, ChatMessage::markdownType, progress.reasoning);
        core->replyLanded(shownReply);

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

}  // namespace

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

QString requestFailureNote(const QString& error) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QString folded = error;
    folded.replace(whiteSpace, QStringLiteral(" "));
    // Long enough for the service's own words (at most 200 characters) after the status.
    return QStringLiteral("请求失败：") + folded.left(220);
}

// The state and the HTTP client of a session, shared with what it started: a run or a fetch keeps
// them alive until it ends, also when the session is destroyed meanwhile.
QCoro::Task<void> saveConversation(std::shared_ptr<Conversation> conversation) {
    auto saving = conversation->save();
    const WriteResult saved = co_await std::move(saving);
    // A failed save keeps the conversation marked changed for the next one.
    if (!saved.ok) debugLog(QStringLiteral("AI 对话保存失败: ") + saved.error);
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
    core->draft.set(QString(), QString());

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

void sendTeacherText(const Core& core, const QString& text) {
    core->appendTeacherMessage(text);
    if (core->state.busy) {
        // Answered once the reply being written is in, so that the model reads the turns in order.
        core->queuedTexts.append(text);
        return;
    }
    core->state.history.push_back(Json{{"role", "user"}, {"content", utf8(text)}});
    startFlow(runCompletion(core), QStringLiteral("AI 对话"));
}

QCoro::Task<void> sendTeacherPicture(Core core, std::optional<QString> pickedFile) {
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

}  // namespace quillo
