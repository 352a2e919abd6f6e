#pragma once

#include "ai/AiChatSession.h"
#include "ai/ProviderListModel.h"
#include "platform/HttpClient.h"
#include "platform/QmlSingletons.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// Makes the objects behind the AI screens with what they work on: a page asks here and owns what
// it gets.
class AiPages : public QObject, public ProvidedSingleton<AiPages> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Everything given must outlive this object and what it makes.
    AiPages(const AiChatCollaborators& collaborators, QObject* parent = nullptr);

    // What each session works on; its replies are heard through replyLanded.
    const AiChatCollaborators& collaborators() const { return m_collaborators; }

    // The conversation behind the AI chat page.
    Q_INVOKABLE quillo::AiChatSession* newChatSession(QObject* page);
    // The provider list of the model settings page; its model-list requests share one client.
    Q_INVOKABLE quillo::ProviderListModel* newProviderList(QObject* page);

signals:
    // A reply of a session made here (or from its collaborators) joined its chat, also long after
    // its screen was closed.
    void replyLanded(const quillo::LandedReply& reply);

private:
    AiChatCollaborators m_collaborators;
    HttpClient m_http;
};

}  // namespace quillo
