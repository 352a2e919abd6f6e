/*
 * Works out each remote address anew on every call, from an environment variable or a fallback,
 * and strips trailing slashes from whichever wins.
 */
#include "platform/Endpoints.h"

#include <QByteArray>
#include <QtGlobal>

namespace quillo::endpoints {
namespace {

constexpr auto kBuiltInServer = "https://api.quillo-ai.com";

// Paths are appended with their own leading slash.
QString withoutTrailingSlashes(QString value) {
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

QString fromEnv(const char* name, const QString& fallback) {
    // An unset variable reads as empty, so unset and blank both select the fallback.
    const QString value = qEnvironmentVariable(name).trimmed();
    return withoutTrailingSlashes(value.isEmpty() ? fallback : value);
}

}  // namespace

QString wikiApi() { return fromEnv("QUILLO_WIKI_API", QStringLiteral("https://api.kivo.wiki")); }
QString wikiImages() { return fromEnv("QUILLO_WIKI_IMAGES", QStringLiteral("https://static.kivo.wiki")); }
QString server() { return fromEnv("QUILLO_SERVER", builtInServer()); }
QString builtInServer() { return QString::fromLatin1(kBuiltInServer); }

QString accountServer(const QString& chosen) {
    // Only the blank test needs the trim here: spaces alone count as no choice, and the built-in
    // address becomes the fallback.
    const QString own = chosen.trimmed();
    return fromEnv("QUILLO_SERVER", own.isEmpty() ? builtInServer() : own);
}

}  // namespace quillo::endpoints
