#pragma once

#include "ai/AiChatState.h"
#include "ai/CompletionClient.h"
#include "ai/LandedReply.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quillo {

class AppSettings;
class ChatListStore;
class OpenConversation;
class ProviderConfigs;
class StudentCatalogue;
class StudentNotebooks;

// What a session works on besides its own state.
struct AiChatCollaborators {
    OpenConversation& conversation;
    StudentCatalogue& catalogue;
    ChatListStore& chats;
    AppSettings& settings;
    StudentNotebooks& notebooks;
    // Hears every reply that lands, on screen or not.
    ReplyListener replyLanded = {};
};
struct AiChatSessionCore;

// The open AI conversation as the AI chat screen sees it: the model context of the conversation
// in OpenConversation, over the parts that do the work (ConversationConfig, CompletionClient,
// DraftThrottle, ToolLoop, MessageCorrections). One per AI chat screen. It may be destroyed at
// any time: a reply in flight goes on and lands in its own chat's conversation, and a screen
// opening that chat again shows it.
class AiChatSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a page by AiPages")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int toolCalls READ toolCalls NOTIFY toolCallsChanged)
    Q_PROPERTY(QString provider READ provider NOTIFY configurationChanged)
    Q_PROPERTY(QString model READ model NOTIFY configurationChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt NOTIFY configurationChanged)
    Q_PROPERTY(bool toolsOn READ toolsOn NOTIFY configurationChanged)
    Q_PROPERTY(bool workspaceOn READ workspaceOn NOTIFY configurationChanged)
    Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY configurationChanged)
    Q_PROPERTY(bool streamOn READ streamOn NOTIFY configurationChanged)
    Q_PROPERTY(bool memoryOn READ memoryOn NOTIFY configurationChanged)
    Q_PROPERTY(bool sharedMemoryOn READ sharedMemoryOn NOTIFY configurationChanged)
    // The reply being written while a streamed request runs: its text and its thinking so far.
    Q_PROPERTY(QString draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(QString draftReasoning READ draftReasoning NOTIFY draftChanged)
    Q_PROPERTY(QStringList modelList READ modelList NOTIFY modelListChanged)
    Q_PROPERTY(bool modelListLoading READ modelListLoading NOTIFY modelListChanged)
    // The student the model speaks as: display name (the screen's title), id and skin.
    Q_PROPERTY(QString title READ title NOTIFY studentChanged)
    Q_PROPERTY(int studentId READ studentId NOTIFY studentChanged)
    Q_PROPERTY(int skinIndex READ skinIndex NOTIFY studentChanged)
    // The conversation's participants as "id||skin" texts, for the participant strip.
    Q_PROPERTY(QStringList participants READ participants NOTIFY studentChanged)
    // The status line while a run is busy.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
public:
    explicit AiChatSession(const AiChatCollaborators& with, QObject* parent = nullptr);
    ~AiChatSession() override;

    const AiChatState& state() const { return *m_state; }

    bool busy() const { return m_state->busy; }
    int toolCalls() const { return m_state->toolCalls; }
    QString provider() const { return m_state->provider; }
    QString model() const { return m_state->model; }
    QString systemPrompt() const { return m_state->systemPrompt; }
    bool toolsOn() const { return m_state->toolsOn; }
    bool workspaceOn() const { return m_state->workspaceOn; }
    QString workspacePath() const { return m_state->workspacePath; }
    bool streamOn() const { return m_state->streamOn; }
    bool memoryOn() const { return m_state->memoryOn; }
    bool sharedMemoryOn() const { return m_state->sharedMemoryOn; }
    QString draft() const { return m_state->draft.left(m_state->draftShown); }
    QString draftReasoning() const { return m_state->draftReasoning; }
    QStringList modelList() const { return m_state->modelList; }
    bool modelListLoading() const { return m_state->modelListLoading; }
    QString title() const;
    int studentId() const { return static_cast<int>(m_state->currentStudent.id); }
    int skinIndex() const { return m_state->currentSkinIndex; }
    QStringList participants() const;
    // "AI 回复中..." before the run's first tool call, then with the number of tool calls.
    QString statusText() const;

    // A participant entry "id||skin" (each part read as an integer, 0 when it does not read)
    // becomes the student the model speaks as; the history stays.
    Q_INVOKABLE void chooseParticipant(const QString& entry);
    // The model speaks as this student, in this skin; the history stays.
    void speakAs(const EStudent& student, int skinIndex);
    // The configuration dialog's lists: the enabled providers as {id, name}, in stored order.
    Q_INVOKABLE QVariantList enabledProviderChoices();
    // The dialog's workspace folder text: the configured path trimmed, or the default folder.
    Q_INVOKABLE QString workspaceFolderText() const;

    // Fills the state from the open conversation and its configuration file; when a reply of that
    // conversation is still being written (the user left it and came back), shows that reply.
    Q_INVOKABLE void openChatState();
    // The application quits: every reply still being written is abandoned, what the teacher
    // wrote saved.
    static void endRunningReplies();

    // The input's text as it is; an empty text does nothing. The message joins the history at
    // once and a run is started (which returns at once while another run is busy).
    Q_INVOKABLE void sendText(const QString& text);
    // Asks for a picture, then sends it.
    Q_INVOKABLE void pickAndSendImage();
    QCoro::Task<void> sendImage(std::optional<QString> pickedFile);

    // The completion loop: asynchronous, never fails; ends with a save of the conversation.
    QCoro::Task<void> run();
    // Ends the running reply: the request is cancelled, the text that had arrived stays as the
    // reply with the note "（已停止）", the remaining tool passes are skipped.
    Q_INVOKABLE void stop();

    // One POST of the messages; with tools, the tool definitions and the discipline paragraph.
    QCoro::Task<CompletionOutcome> request(nlohmann::ordered_json messages, bool withTools);
    // Request, then the stripped retries a service that refuses tools or pictures gets.
    QCoro::Task<CompletionOutcome> requestWithFallbacks(nlohmann::ordered_json messages);

    // Correcting the conversation, by the row of a message (its index in the open conversation).
    // The actions its context menu offers: "copy" (a message with items), and while no reply runs
    // "delete", "regenerate" (a reply of the last run: the student messages after the last
    // teacher message) and "edit" (a teacher's text).
    Q_INVOKABLE QStringList messageActions(int row) const;
    // After a confirmation: the message is removed, the conversation saved, the model forgets it.
    Q_INVOKABLE void deleteMessage(int row);
    QCoro::Task<void> deleteMessageFlow(int row);
    // The last reply and its pictures are removed and written again from the history it was
    // written from.
    Q_INVOKABLE void regenerate(int row);
    QCoro::Task<void> regenerateFlow(int row);
    // The teacher's message and everything after it are removed (after a confirmation when
    // something follows it) and the edited text is sent in its place.
    Q_INVOKABLE void editAndResend(int row, const QString& text);
    QCoro::Task<void> editAndResendFlow(int row, QString text);

    // The configuration dialog's result: texts under provider, systemPrompt, model, tools
    // ("1"/"0"), workspace ("1"/"0"), workspacePath, stream and memory ("1"/"0"; each kept when
    // absent). Nothing when it was cancelled.
    void applyConfiguration(const std::optional<QVariantMap>& result);
    // The notebook screen of the student the conversation speaks as.
    Q_INVOKABLE void openNotebook();
    Q_INVOKABLE void applyConfigurationResult(const QVariantMap& result) { applyConfiguration(result); }
    // The dialog's provider choice; gives the text for the dialog's model input and starts a
    // model list refresh.
    Q_INVOKABLE QString changeProvider(const QString& id);
    QCoro::Task<void> refreshModelList();
    Q_INVOKABLE void startModelListRefresh();

    // "清除对话": asks first (refused while a reply runs), then empties the conversation and marks
    // it changed, so that the next save writes what the screen shows.
    QCoro::Task<void> clearConversationAsked();
    Q_INVOKABLE void startClearConversation();
    void clearConversation();
    QCoro::Task<void> saveAction();
    Q_INVOKABLE void startSave();

    // What tools and tests set without the configuration dialog: nothing is written to the
    // conversation's file.
    void setToolsOn(bool on);
    void setSharedMemoryOn(bool on);
    void setWorkspaceOn(bool on);
    void setWorkspacePath(const QString& path);
    void setStreamOn(bool on);
    void setBaseAddress(const QString& address);
    void setApiKey(const std::optional<QString>& key);
    void setImageLabels(const nlohmann::ordered_json& labels);
    void setPassLimit(int passes);
    void setKeepAliveLimit(std::chrono::milliseconds limit);
    void setModelListTimeout(std::chrono::milliseconds timeout);
    // The model's history starts again from the system prompt alone.
    void resetHistory();
    // A message joins the model's history without a run, for callers that run the loop themselves.
    void addToHistory(nlohmann::ordered_json message);

signals:
    void busyChanged();
    void studentChanged();
    void statusChanged();
    void toolCallsChanged();
    void configurationChanged();
    void modelListChanged();
    void draftChanged();
    // The screen scrolls to the newest message.
    void scrollToNewestRequested();

private:
    bool adoptRunningReply();

    // Shared with the runs and fetches in flight, which go on after the session.
    std::shared_ptr<AiChatSessionCore> m_core;
    AiChatState* m_state;  // m_core's
};

}  // namespace quillo
