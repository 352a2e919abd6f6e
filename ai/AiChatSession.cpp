/*
 * Binds one AI chat screen to a shared core that holds the conversation's state and outlives the
 * screen while a reply is being written. Most methods either change that state and emit the
 * matching signal, or hand the core to a free coroutine that does the work. openChatState comes
 * before other use of a chat: it takes over a reply still running there, or fills the state from
 * the chat's file and the settings. A map of weak references by chat lets a new screen find a
 * running core. After a wait, code must check that the session or core is still wanted.
 */
#include "ai/AiChatSession.h"

#include "ai/AiChatSessionCore.h"
#include "ai/ConversationConfig.h"
#include "ai/MessageCorrections.h"
#include "ai/Providers.h"
#include "ai/ToolLoop.h"
#include "ai/WorkspaceTools.h"
#include "chat/ChatListStore.h"
#include "chat/ChatParticipants.h"
#include "chat/OpenConversation.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "store/JsonText.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"

#include <QPointer>

#include <map>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

using Core = std::shared_ptr<AiChatSessionCore>;

// Each inner pair starts with a string, so nlohmann reads the braces as an object with two
// members, not as an array of arrays.
Json systemMessage(const QString& prompt) { return Json{{"role", "system"}, {"content", utf8(prompt)}}; }

// Takes the core by value: the coroutine frame then owns a share of it, and the fetch can finish
// after the session that started it is destroyed.
QCoro::Task<void> refreshModels(Core core) {
    AiChatState& state = core->state;
    // The number marks this refresh as the newest. If refresh 1 is still waiting when refresh 2
    // starts, the counter stands at 2, so 1 returns without touching the list and 2 clears the
    // loading flag.
    const quint64 number = ++core->modelListRefreshes;
    state.modelListLoading = true;
    core->modelListChanged();
    auto fetching =
        fetchModelList(core->http, state.apiKey.value_or(QString()), state.baseAddress, state.modelListTimeout);
    const std::optional<QStringList> models = co_await std::move(fetching);
    // A newer refresh (another provider chosen meanwhile) owns the list and the loading flag.
    if (core->closed || number != core->modelListRefreshes) co_return;
    // No answer and an empty list count alike as failure. The list already in the state is then
    // left as it is, and only the loading flag changes.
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

namespace {

// The conversations in memory whose screen or reply is alive, by chat: a screen that opens a chat
// whose reply is still being written shows that reply going on.
std::map<QString, std::weak_ptr<AiChatSessionCore>>& liveCores() {
    // The entries are weak, so being listed here does not keep a core alive. Expired ones stay
    // until adoptRunningReply sweeps them or endRunningReplies empties the map.
    static std::map<QString, std::weak_ptr<AiChatSessionCore>> cores;
    return cores;
}

}  // namespace

// m_state points into the object m_core owns, so m_core must be declared, and thereby initialised,
// first. Wherever m_core is replaced, m_state has to follow.
AiChatSession::AiChatSession(const AiChatCollaborators& with, QObject* parent)
    : QObject(parent), m_core(std::make_shared<AiChatSessionCore>(with)), m_state(&m_core->state) {
    m_core->session = this;
    m_core->conversation = with.conversation.current();
    // Puts the system message at index 0 of the history, the element clearConversation leaves
    // standing.
    resetHistory();
    // statusText is worked out from the busy flag and the tool count, so a change of either has to
    // announce the status line too.
    connect(this, &AiChatSession::busyChanged, this, &AiChatSession::statusChanged);
    connect(this, &AiChatSession::toolCallsChanged, this, &AiChatSession::statusChanged);
}

AiChatSession::~AiChatSession() {
    // Another session may have adopted this core in the meantime. It is then that session's to
    // use, and must be neither detached nor closed here.
    if (m_core->session != this) return;
    m_core->session = nullptr;
    // A reply being written goes on without the screen and lands in its own chat; otherwise what
    // the screen had started (a model list) is of no use any more.
    if (!m_core->state.busy) {
        // Set before the HTTP client is closed, so that a model list fetch which wakes up
        // afterwards finds the flag and returns without touching the state.
        m_core->closed = true;
        m_core->http.close();
    }
}

void AiChatSession::endRunningReplies() {
    // The exchange empties the shared map and walks the old contents, so nothing that close() or a
    // starting save does to the map can disturb the loop.
    for (const auto& [chat, held] : std::exchange(liveCores(), {})) {
        const std::shared_ptr<AiChatSessionCore> core = held.lock();
        // Skips cores that are gone, idle or already closed. Only chats with a reply in progress
        // are saved here.
        if (!core || !core->state.busy || core->closed) continue;
        core->close();
        // What the teacher wrote is kept; the answer being written is abandoned.
        startFlow(saveConversation(core->conversation), QStringLiteral("保存对话"));
    }
}

bool AiChatSession::adoptRunningReply() {
    const std::shared_ptr<Conversation> shown = m_core->with.conversation.current();
    // Dropping dead entries first keeps the map from growing with each chat opened.
    std::erase_if(liveCores(), [](const auto& entry) { return entry.second.expired(); });
    const auto held = liveCores().find(shown->chatTileUID());
    const std::shared_ptr<AiChatSessionCore> running = held == liveCores().end() ? nullptr : held->second.lock();
    // The conversation is compared by object, not only by chat id: a core that writes into another
    // Conversation object for the same chat would land its reply where this screen does not show
    // it. A core that is this session's own is not adopted again.
    if (!running || running == m_core || running->closed || !running->state.busy || running->conversation != shown)
        return false;
    // The core being left is marked closed, so its pending model list fetch ends without effect. A
    // core that already belongs to another session is left alone.
    if (m_core->session == this) {
        m_core->session = nullptr;
        m_core->closed = true;
    }
    // From here the getters read the adopted core's state. As the whole state has changed at once,
    // the signals below cover each group of properties, and the draft written so far appears
    // immediately.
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
    // The core keeps its own share of the conversation, so a reply still lands in this chat after
    // the user has opened another one.
    m_core->conversation = conversation.current();
    // Its reply stops when the chat is deleted or its file replaced.
    QObject::connect(m_core->conversation.get(), &Conversation::forgotten, m_core->conversation.get(),
                     [held = std::weak_ptr<AiChatSessionCore>(m_core)] {
                         // The connection holds the core weakly. A strong reference would be a
                         // cycle, since the core owns the conversation and the conversation would
                         // own the core through this handler.
                         if (const std::shared_ptr<AiChatSessionCore> core = held.lock()) core->close();
                     });
    // A conversation without an id is not registered, as a later screen could not look it up.
    if (!conversation.chatTileUID().isEmpty()) liveCores()[conversation.chatTileUID()] = m_core;
    // Must be set before the configuration is read: the file's path and the device's workspace
    // folder are both found through this state.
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
        // Only a non-empty path that differs from the one recorded on this device counts as
        // foreign. An empty path already means the default folder and keeps the file's workspace
        // switch.
        if (!chosen.isEmpty() && chosen != deviceWorkspaceFolder(m_core->with.settings, m_core->state.chatTileUID)) {
            m_core->state.workspacePath.clear();
            m_core->state.workspaceOn = false;
            foreignWorkspace = true;
        }
    }
    const std::optional<QString> fileProvider = file ? file->provider : std::nullopt;
    const std::optional<QString> fileModel = file ? file->model : std::nullopt;

    ProviderConfigs configs(m_core->with.settings);
    // The provider is the file's if it is enabled here, else the preferred one from the settings
    // if enabled, else the first enabled one, and "deepseek" when none is. A chat file naming a
    // provider that is disabled on this device therefore falls through to the next choice.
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
    // A model named in the file goes before the one configured for the provider. If the result is
    // empty, the provider's preset default is used, and "deepseek-chat" if that is empty as well.
    QString model = fileModel ? *fileModel : configs.model(m_core->state.provider);
    if (model.isEmpty()) model = providerPreset(m_core->state.provider).defaultModel;
    if (model.isEmpty()) model = QStringLiteral("deepseek-chat");
    m_core->state.model = model;

    m_core->rememberConversation();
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
    // A retry notice takes the place of the tool count while it is set. Without one, 3 tool calls
    // give "调用了 3 个工具   AI 回复中...".
    if (!m_core->state.retryNotice.isEmpty()) return m_core->state.retryNotice;
    if (m_core->state.toolCalls == 0) return QStringLiteral("AI 回复中...");
    return QStringLiteral("调用了 %1 个工具   AI 回复中...").arg(m_core->state.toolCalls);
}

void AiChatSession::chooseParticipant(const QString& entry) {
    // "10000||2" gives id 10000 and skin 2, and "10000" alone gives skin 0. Parts after the second
    // are ignored.
    const QStringList parts = entry.split(QStringLiteral("||"));
    const qint64 id = readIntegerText(parts.value(0)).value_or(0);
    const qint64 skin = parts.size() >= 2 ? readIntegerText(parts.value(1)).value_or(0) : 0;
    speakAs(m_core->with.catalogue.findStudent(id), static_cast<int>(skin));
}

void AiChatSession::speakAs(const EStudent& student, int skinIndex) {
    m_core->state.currentStudent = student;
    m_core->state.currentSkinIndex = skinIndex;
    emit studentChanged();
}

void AiChatSession::setToolsOn(bool on) {
    m_core->state.toolsOn = on;
    emit configurationChanged();
}

void AiChatSession::setSharedMemoryOn(bool on) {
    m_core->state.sharedMemoryOn = on;
    emit configurationChanged();
}

void AiChatSession::openNotebook() { m_core->with.notebooks.openNotebook(m_core->state.currentStudent.id); }

void AiChatSession::setWorkspaceOn(bool on) {
    m_core->state.workspaceOn = on;
    emit configurationChanged();
}

void AiChatSession::setWorkspacePath(const QString& path) {
    // Changes only the state in memory. Unlike applyConfiguration, it does not record the folder
    // as chosen on this device.
    m_core->state.workspacePath = path;
    emit configurationChanged();
}

void AiChatSession::setStreamOn(bool on) {
    m_core->state.streamOn = on;
    emit configurationChanged();
}

// No signal here or in the setters below, because no property shows these values.
void AiChatSession::setBaseAddress(const QString& address) { m_core->state.baseAddress = address; }

void AiChatSession::setApiKey(const std::optional<QString>& key) { m_core->state.apiKey = key; }

void AiChatSession::setImageLabels(const Json& labels) { m_core->state.imageLabels = labels; }

void AiChatSession::setPassLimit(int passes) { m_core->state.passLimit = passes; }

void AiChatSession::setKeepAliveLimit(std::chrono::milliseconds limit) { m_core->state.keepAliveLimit = limit; }

void AiChatSession::setModelListTimeout(std::chrono::milliseconds timeout) { m_core->state.modelListTimeout = timeout; }

void AiChatSession::addToHistory(Json message) { m_core->state.history.push_back(std::move(message)); }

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
    sendTeacherText(m_core, text);
}

void AiChatSession::pickAndSendImage() {
    if (m_core->state.busy) return;
    // The session is passed as a parameter, not captured: a coroutine copies its parameters into
    // its frame, while captures would vanish with the lambda object at the first suspension.
    auto flow = [](QPointer<AiChatSession> self) -> QCoro::Task<void> {
        auto picking = interaction().pickImage(QStringLiteral("发送图片"));
        const std::optional<QString> picked = co_await std::move(picking);
        // The screen may have been closed while the picker was open.
        if (!self) co_return;
        auto sending = self->sendImage(picked);
        co_await std::move(sending);
    };
    startFlow(flow(this), QStringLiteral("发送图片"));
}

QCoro::Task<void> AiChatSession::sendImage(std::optional<QString> pickedFile) {
    return sendTeacherPicture(m_core, std::move(pickedFile));
}

QCoro::Task<CompletionOutcome> AiChatSession::request(Json messages, bool withTools) {
    return requestCompletion(m_core, std::move(messages), withTools);
}

QCoro::Task<CompletionOutcome> AiChatSession::requestWithFallbacks(Json messages) {
    return requestCompletionWithFallbacks(m_core, std::move(messages));
}

QCoro::Task<void> AiChatSession::run() { return runCompletion(m_core); }

void AiChatSession::stop() {
    if (!m_core->state.busy || m_core->state.stopRequested) return;
    // Set before the cancellation, so that code woken by it can already tell a stop from a failed
    // request. A second stop during the same run returns above.
    m_core->state.stopRequested = true;
    m_core->cancel->cancel();
}

void AiChatSession::applyConfiguration(const std::optional<QVariantMap>& result) {
    if (!result) return;
    const QVariantMap& values = *result;
    // A missing or empty provider means that the current one stays.
    const QString chosenProvider = values.value(QStringLiteral("provider")).toString();
    const QString provider = chosenProvider.isEmpty() ? m_core->state.provider : chosenProvider;
    if (values.contains(QStringLiteral("systemPrompt")))
        m_core->state.systemPrompt = values.value(QStringLiteral("systemPrompt")).toString();
    if (values.contains(QStringLiteral("model")))
        m_core->state.model = values.value(QStringLiteral("model")).toString();
    // These three are read even when absent: without "tools" the tools are on, without "workspace"
    // the workspace is off, and without "workspacePath" the path becomes empty.
    m_core->state.toolsOn = values.value(QStringLiteral("tools")).toString() != QLatin1String("0");
    m_core->state.workspaceOn = values.value(QStringLiteral("workspace")).toString() == QLatin1String("1");
    m_core->state.workspacePath = values.value(QStringLiteral("workspacePath")).toString();
    // Records the folder as this device's own choice for the chat. openChatState compares against
    // that record and would otherwise treat the path as foreign and switch the workspace off.
    startFlow(recordWorkspaceFolder(m_core->with.settings, m_core->state.chatTileUID, m_core->state.workspacePath),
              QStringLiteral("保存工作区设置"));
    if (values.contains(QStringLiteral("stream")))
        m_core->state.streamOn = values.value(QStringLiteral("stream")).toString() != QLatin1String("0");
    if (values.contains(QStringLiteral("memory")))
        m_core->state.memoryOn = values.value(QStringLiteral("memory")).toString() != QLatin1String("0");
    if (values.contains(QStringLiteral("sharedMemory")))
        m_core->state.sharedMemoryOn = values.value(QStringLiteral("sharedMemory")).toString() != QLatin1String("0");
    // Runs only if the provider was not already switched through changeProvider. In that case the
    // new provider's configured or default model replaces even a model given in the result, unless
    // both are empty.
    if (provider != m_core->state.provider) {
        ProviderConfigs configs(m_core->with.settings);
        QString model = configs.model(provider);
        if (model.isEmpty()) model = providerPreset(provider).defaultModel;
        if (!model.isEmpty()) m_core->state.model = model;
        m_core->state.provider = provider;
    }
    // The new prompt and model start again; with memory on they still know the conversation.
    m_core->rememberConversation();
    writeConversationConfig(m_core->state);
    emit configurationChanged();
    interaction().toast(QStringLiteral("配置已保存"));
}

QString AiChatSession::changeProvider(const QString& id) {
    ProviderConfigs configs(m_core->with.settings);
    m_core->state.provider = id;
    // Address and key go into the state before the refresh below starts, because refreshModels
    // reads them from there.
    m_core->state.baseAddress = providerBaseAddress(id, configs.customUrl(id));
    const QString key = configs.apiKey(id);
    m_core->state.apiKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    // The old list belongs to the previous provider, and a failed refresh would leave it standing.
    m_core->state.modelList.clear();
    emit modelListChanged();
    QString modelInput = configs.model(id);
    if (modelInput.isEmpty()) modelInput = providerPreset(id).defaultModel;
    // With neither a configured nor a default model, the state keeps its previous model while the
    // dialog's input receives an empty text.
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
    // The answer is awaited first and the session checked after it. Members may be touched only
    // once both have passed, since the screen can close while the question is open.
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
    // Keeps the first element, the system message: [system, a, b] becomes [system]. The check is
    // needed because begin() + 1 would lie past the end of an empty history.
    if (!m_core->state.history.empty())
        m_core->state.history.erase(m_core->state.history.begin() + 1, m_core->state.history.end());
    m_core->conversation->clear(true);
    // Both values refer to messages that have just been removed, so they are reset together with
    // the conversation.
    m_core->state.rememberedFrom = 0;
    m_core->state.lastRunFirstMessage = -1;
    interaction().toast(QStringLiteral("对话已清除"));
}

QCoro::Task<void> AiChatSession::saveAction() {
    BusyGuard busy;
    // A local share keeps the conversation alive through the save. Nothing after the wait uses the
    // session, so the screen may close meanwhile.
    const std::shared_ptr<Conversation> conversation = m_core->conversation;
    const WriteResult result = co_await conversation->save();
    busy.release();
    interaction().toast(result.ok ? QStringLiteral("保存成功") : QStringLiteral("保存消息记录失败，请稍后重试"));
}

void AiChatSession::startSave() { startFlow(saveAction(), QStringLiteral("保存对话")); }

QStringList AiChatSession::messageActions(int row) const { return correctionActions(*m_core, row); }

// The void form starts the flow and returns at once, while the Flow method returns the task for
// callers that want to await it. The same split holds for regenerating and resending.
void AiChatSession::deleteMessage(int row) { startFlow(deleteMessageFlow(row), QStringLiteral("删除消息")); }

QCoro::Task<void> AiChatSession::deleteMessageFlow(int row) { return deleteMessageAsked(m_core, this, row); }

void AiChatSession::regenerate(int row) { startFlow(regenerateFlow(row), QStringLiteral("重新生成")); }

QCoro::Task<void> AiChatSession::regenerateFlow(int row) { return regenerateLastReply(m_core, row); }

void AiChatSession::editAndResend(int row, const QString& text) {
    startFlow(editAndResendFlow(row, text), QStringLiteral("重新发送"));
}

// The text is taken by value and moved on, so it does not depend on the caller's string while the
// confirmation is open.
QCoro::Task<void> AiChatSession::editAndResendFlow(int row, QString text) {
    return editAndResendAsked(m_core, this, row, std::move(text));
}

void AiChatSession::resetHistory() {
    m_core->state.history = Json::array();
    m_core->state.history.push_back(systemMessage(m_core->state.systemPrompt));
}

}  // namespace quillo
