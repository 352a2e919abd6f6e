#pragma once

#include <QString>

namespace quillo::endpoints {

// Remote addresses live here only. Each has a default and an environment override,
// so tests and self-hosters can point the application elsewhere.
QString wikiApi();     // QUILLO_WIKI_API: the student wiki's JSON API origin
QString wikiImages();  // QUILLO_WIKI_IMAGES: the wiki's static image host
QString server();      // QUILLO_SERVER: our own server (app data; accounts and backups by default)

// Our server's address as shipped, whatever the environment says.
QString builtInServer();
// Where account and backup requests go: QUILLO_SERVER when set, else `chosen` (the address the
// user picked) when it is not blank, else the built-in server. The override stays on top so a
// test or a self-hoster's launcher is never redirected by a stored preference.
QString accountServer(const QString& chosen);

}  // namespace quillo::endpoints
