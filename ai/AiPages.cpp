/*
 * Each call builds a new object from the stored collaborators, passing it the asking page.
 */
#include "ai/AiPages.h"

namespace quillo {

// The struct is copied, so reassigning the caller's members later changes nothing here.
AiPages::AiPages(const AiChatCollaborators& collaborators, QObject* parent)
    : QObject(parent), m_collaborators(collaborators) {}

AiChatSession* AiPages::newChatSession(QObject* page) { return cppOwned(new AiChatSession(m_collaborators, page)); }

ProviderListModel* AiPages::newProviderList(QObject* page) {
    return cppOwned(new ProviderListModel(m_collaborators.settings, m_http, page));
}

}  // namespace quillo
