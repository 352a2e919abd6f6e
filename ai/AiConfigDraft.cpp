/*
 * Holds an editable copy of a session's configuration and hands it back as one map. load() fills
 * the copy, the setters change only the copy, and apply() passes result() to the session. Choosing
 * a provider is the exception: it reaches the session at once. The model choices are not copied
 * but read from the session on each call, so its signals are passed on as modelChoicesChanged.
 */
#include "ai/AiConfigDraft.h"

#include "ai/AiChatSession.h"

#include <QVariantMap>

namespace quillo {

void AiConfigDraft::setSession(AiChatSession* session) {
    if (m_session == session) return;
    // The old session's connections go first, or its later changes would still announce new
    // choices here.
    QObject::disconnect(m_listWatch);
    QObject::disconnect(m_modelWatch);
    m_session = session;
    if (session) {
        m_listWatch = connect(session, &AiChatSession::modelListChanged, this, &AiConfigDraft::modelChoicesChanged);
        m_modelWatch =
            connect(session, &AiChatSession::configurationChanged, this, &AiConfigDraft::modelChoicesChanged);
    }
    emit sessionChanged();
    emit modelChoicesChanged();
}

int AiConfigDraft::providerIndex() const {
    for (qsizetype i = 0; i < m_providers.size(); ++i)
        if (m_providers[i].toMap().value(QStringLiteral("id")).toString() == m_provider) return int(i);
    // A provider that is not among the choices shows as the first one, while m_provider keeps its
    // id; -1 means there are no choices.
    return m_providers.isEmpty() ? -1 : 0;
}

void AiConfigDraft::setModel(const QString& model) { assign(m_model, model); }

QStringList AiConfigDraft::modelChoices() const {
    if (!m_session) return {};
    QStringList choices = m_session->modelList();
    const QString own = m_session->model();
    // With a and b listed and c in use, the choices are a, b, c; with a in use they stay a, b.
    if (!own.isEmpty() && !choices.contains(own)) choices.append(own);
    return choices;
}

void AiConfigDraft::setSystemPrompt(const QString& text) { assign(m_systemPrompt, text); }
void AiConfigDraft::setToolsOn(bool on) { assign(m_toolsOn, on); }
void AiConfigDraft::setWorkspaceOn(bool on) { assign(m_workspaceOn, on); }
void AiConfigDraft::setStreamOn(bool on) { assign(m_streamOn, on); }
void AiConfigDraft::setMemoryOn(bool on) { assign(m_memoryOn, on); }
void AiConfigDraft::setSharedMemoryOn(bool on) { assign(m_sharedMemoryOn, on); }
void AiConfigDraft::setWorkspaceFolder(const QString& folder) { assign(m_workspaceFolder, folder); }

void AiConfigDraft::load() {
    if (!m_session) return;
    // takeSession writes the fields directly, so one changed() covers them all instead of one for
    // each field.
    takeSession();
    emit loaded();
    emit changed();
    emit modelChoicesChanged();
    m_session->startModelListRefresh();
}

void AiConfigDraft::takeSession() {
    m_providers = m_session->enabledProviderChoices();
    m_provider = m_session->provider();
    m_model = m_session->model();
    m_systemPrompt = m_session->systemPrompt();
    m_toolsOn = m_session->toolsOn();
    m_workspaceOn = m_session->workspaceOn();
    m_streamOn = m_session->streamOn();
    m_memoryOn = m_session->memoryOn();
    m_sharedMemoryOn = m_session->sharedMemoryOn();
    m_workspaceFolder = m_session->workspaceFolderText();
}

void AiConfigDraft::chooseProvider(int index) {
    if (!m_session || index < 0 || index >= m_providers.size()) return;
    m_provider = m_providers[index].toMap().value(QStringLiteral("id")).toString();
    setModel(m_session->changeProvider(m_provider));
    // setModel signals only when the model differs, but providerIndex has to be read again even if
    // both providers give the same model.
    emit changed();
}

void AiConfigDraft::apply() {
    if (!m_session) return;
    m_session->applyConfigurationResult(result());
}

void AiConfigDraft::openNotebook() {
    if (!m_session) return;
    // A second draft, filled from the session as it is now, is the measure for what was edited.
    // Both sides pass through result(), so a model typed with a trailing space does not count as a
    // change. takeSession is used instead of load() because no model list is needed here.
    AiConfigDraft unchanged;
    unchanged.setSession(m_session);
    unchanged.takeSession();
    if (result() != unchanged.result()) apply();
    m_session->openNotebook();
}

// Callers check m_session first, since the fallbacks read it. A model of blanks only is trimmed to
// nothing and gives way to the session's model.
QVariantMap AiConfigDraft::result() const {
    const QString model = m_model.trimmed();
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return QVariantMap{
        {QStringLiteral("provider"), m_provider.isEmpty() ? m_session->provider() : m_provider},
        {QStringLiteral("systemPrompt"), m_systemPrompt},
        {QStringLiteral("model"), model.isEmpty() ? m_session->model() : model},
        {QStringLiteral("tools"), flag(m_toolsOn)},
        {QStringLiteral("workspace"), flag(m_workspaceOn)},
        {QStringLiteral("workspacePath"), m_workspaceFolder.trimmed()},
        {QStringLiteral("stream"), flag(m_streamOn)},
        {QStringLiteral("memory"), flag(m_memoryOn)},
        {QStringLiteral("sharedMemory"), flag(m_sharedMemoryOn)},
    };
}

}  // namespace quillo
