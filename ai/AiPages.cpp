#include "ai/AiPages.h"

#include <QPointer>

namespace quillo {

AiPages::AiPages(const AiChatCollaborators& collaborators, QObject* parent)
    : QObject(parent), m_collaborators(collaborators) {
    // A run outlives the screen that started it, and may outlive this object in a test.
    m_collaborators.replyLanded = [self = QPointer<AiPages>(this),
                                   given = collaborators.replyLanded](const LandedReply& reply) {
        if (given) given(reply);
        if (self) emit self->replyLanded(reply);
    };
}

AiChatSession* AiPages::newChatSession(QObject* page) { return cppOwned(new AiChatSession(m_collaborators, page)); }

ProviderListModel* AiPages::newProviderList(QObject* page) {
    return cppOwned(new ProviderListModel(m_collaborators.settings, m_http, page));
}

}  // namespace quillo
