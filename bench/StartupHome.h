#pragma once

// What the start-up benchmarks launch the application on: a home whose data root holds 200
// chats, and a loopback server standing in for every remote party.

#include <QProcessEnvironment>
#include <QString>

#include "support/LoopbackServer.h"

namespace quillo::bench {

inline constexpr int startupChats = 200;
// The start gate keeps this pause between the end of the loading and the move to the home.
inline constexpr double gatePauseMs = 300;

// A fresh folder below the temporary home with a data root of 200 chats in four groups.
QString seededHome(const QString& name);

// The application's own server answers the application data; the wiki listing never answers
// during a run, as on a slow network, so the synchronisation stays pending.
class StartupRemote {
public:
    StartupRemote();
    QString baseUrl() const { return m_server.baseUrl(); }

private:
    quillo::test::LoopbackServer m_server;
};

// The environment of a run on `home`: data root, preferences and configuration below it,
// every remote address on `remote`.
QProcessEnvironment startupEnvironment(const QString& home, const StartupRemote& remote);

// Milliseconds on the steady clock, which the launched programs report their frames on.
double steadyMs();

}  // namespace quillo::bench
