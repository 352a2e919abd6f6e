#include "platform/Endpoints.h"

#include <QByteArray>
#include <QtGlobal>

namespace quillo::endpoints {
namespace {
QString fromEnv(const char* name, const char* fallback) {
    QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty()) value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}
}  // namespace

QString wikiApi() { return fromEnv("QUILLO_WIKI_API", "https://api.kivo.wiki"); }
QString wikiImages() { return fromEnv("QUILLO_WIKI_IMAGES", "https://static.kivo.wiki"); }
QString server() { return fromEnv("QUILLO_SERVER", "https://api.quillo-ai.com"); }

}  // namespace quillo::endpoints
