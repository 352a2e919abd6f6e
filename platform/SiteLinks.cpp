/*
 * Gives the web addresses to link to, reading the environment on each call; a variable that is
 * unset or blank falls back to the built-in address.
 */
#include "platform/SiteLinks.h"

namespace quillo::links {

namespace {
QString fromEnv(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
}  // namespace

QString website() { return fromEnv("QUILLO_WEBSITE", "https://quillo-ai.com"); }
QString documentation() { return fromEnv("QUILLO_DOCS", "https://docs.quillo-ai.com"); }
QString maintainerPage() { return fromEnv("QUILLO_MAINTAINER_PAGE", "https://github.com/quillo-ai"); }

}  // namespace quillo::links
