#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillo {

class AiChatSession;

// What "AI 会话配置" edits, held apart from the session until "确定": the provider, the model,
// the system prompt, the switches and the workspace folder. The model is what the conversation
// has or what the user typed; a model list that arrives meanwhile only changes the choices.
class AiConfigDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::AiChatSession* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QVariantList providers READ providers NOTIFY loaded)
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    // The listed models, and the conversation's model when the list does not hold it. What the
    // user types is the draft's model, never a choice: the list does not change while typing.
    Q_PROPERTY(QStringList modelChoices READ modelChoices NOTIFY modelChoicesChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY changed)
    Q_PROPERTY(bool toolsOn READ toolsOn WRITE setToolsOn NOTIFY changed)
    Q_PROPERTY(bool workspaceOn READ workspaceOn WRITE setWorkspaceOn NOTIFY changed)
    Q_PROPERTY(bool streamOn READ streamOn WRITE setStreamOn NOTIFY changed)
    Q_PROPERTY(bool memoryOn READ memoryOn WRITE setMemoryOn NOTIFY changed)
    Q_PROPERTY(bool sharedMemoryOn READ sharedMemoryOn WRITE setSharedMemoryOn NOTIFY changed)
    Q_PROPERTY(QString workspaceFolder READ workspaceFolder WRITE setWorkspaceFolder NOTIFY changed)
public:
    using QObject::QObject;

    AiChatSession* session() const { return m_session; }
    void setSession(AiChatSession* session);

    QVariantList providers() const { return m_providers; }
    int providerIndex() const;
    QString model() const { return m_model; }
    void setModel(const QString& model);
    QStringList modelChoices() const;
    QString systemPrompt() const { return m_systemPrompt; }
    void setSystemPrompt(const QString& text);
    bool toolsOn() const { return m_toolsOn; }
    void setToolsOn(bool on);
    bool workspaceOn() const { return m_workspaceOn; }
    void setWorkspaceOn(bool on);
    bool streamOn() const { return m_streamOn; }
    void setStreamOn(bool on);
    bool memoryOn() const { return m_memoryOn; }
    void setMemoryOn(bool on);
    bool sharedMemoryOn() const { return m_sharedMemoryOn; }
    void setSharedMemoryOn(bool on);
    QString workspaceFolder() const { return m_workspaceFolder; }
    void setWorkspaceFolder(const QString& folder);

    // Takes the session's configuration and asks for a fresh model list.
    Q_INVOKABLE void load();
    // A provider chosen in the dialog applies at once (as before); the model becomes its default.
    Q_INVOKABLE void chooseProvider(int index);
    // "确定": the draft becomes the conversation's configuration. An empty model keeps the one
    // the conversation has.
    Q_INVOKABLE void apply();
    // "学生记忆": the notebook of the student the conversation speaks as opens; what the dialog
    // changed is applied first rather than lost with the dialog.
    Q_INVOKABLE void openNotebook();

signals:
    void sessionChanged();
    void loaded();
    void changed();
    void modelChoicesChanged();

private:
    // The session's configuration, without asking for a model list.
    void takeSession();
    // What "确定" would hand the session.
    QVariantMap result() const;

    template <typename T>
    void assign(T& field, const T& value) {
        if (field == value) return;
        field = value;
        emit changed();
    }

    QPointer<AiChatSession> m_session;
    QMetaObject::Connection m_listWatch;
    QMetaObject::Connection m_modelWatch;
    QVariantList m_providers;
    QString m_provider;
    QString m_model;
    QString m_systemPrompt;
    bool m_toolsOn = true;
    bool m_workspaceOn = false;
    bool m_streamOn = true;
    bool m_memoryOn = true;
    bool m_sharedMemoryOn = true;
    QString m_workspaceFolder;
};

}  // namespace quillo
