/*
 * Holds the process-wide port and pairs each guard's show with a single hide. A guard keeps the
 * port it was built with, so a later setInteraction does not redirect its hide.
 */
#include "platform/Interaction.h"

#include <QtGlobal>

namespace quillo {
namespace {
// Borrowed, never deleted here.
Interaction* g_port = nullptr;
}  // namespace

Interaction& interaction() {
    if (!g_port) qFatal("No Interaction installed: the application or the test must call setInteraction first");
    return *g_port;
}

Interaction* setInteraction(Interaction* port) {
    Interaction* previous = g_port;
    g_port = port;
    return previous;
}

BusyGuard::BusyGuard(Interaction& port) : m_port(&port) { m_port->showBusy(); }

BusyGuard::~BusyGuard() { release(); }

void BusyGuard::release() {
    if (!m_port) return;
    Interaction* port = m_port;
    // Cleared before the hide, so the destructor after an early release finds null and cannot hide
    // twice.
    m_port = nullptr;
    port->hideBusy();
}

ProgressGuard::ProgressGuard(const QString& title, Interaction& port) : m_port(&port) { m_port->showProgress(title); }

ProgressGuard::~ProgressGuard() { release(); }

void ProgressGuard::update(const QString& status, double value) {
    if (m_port) m_port->updateProgress(status, value);
}

void ProgressGuard::release() {
    if (!m_port) return;
    Interaction* port = m_port;
    m_port = nullptr;
    port->hideProgress();
}

}  // namespace quillo
