#pragma once

#include <QString>

namespace quillo::endpoints {

// Remote addresses live here only. Each has a default and an environment override,
// so tests and self-hosters can point the application elsewhere.
QString wikiApi();     // QUILLO_WIKI_API: the student wiki's JSON API origin
QString wikiImages();  // QUILLO_WIKI_IMAGES: the wiki's static image host
QString server();      // QUILLO_SERVER: our own server (app data, accounts, backups)

}  // namespace quillo::endpoints
