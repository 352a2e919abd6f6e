#pragma once

#include <QString>

namespace quillo::links {

// Our own web pages the settings link to; like the endpoints, each can be overridden by the
// environment (QUILLO_WEBSITE, QUILLO_DOCS, QUILLO_MAINTAINER_PAGE).
QString website();
QString documentation();
QString maintainerPage();

}  // namespace quillo::links
