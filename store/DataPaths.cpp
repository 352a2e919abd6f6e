#include "store/DataPaths.h"

#include <QDir>
#include <QtGlobal>

namespace quillo {
namespace {
QString& rootSlot() {
    static QString root;
    return root;
}
}  // namespace

void DataRoot::set(const QString& path) { rootSlot() = QDir::cleanPath(path); }
QString DataRoot::path() { return rootSlot(); }

QString profileFolder() {
    const QString fromEnv = qEnvironmentVariable("USERPROFILE");
    if (!fromEnv.isEmpty()) return QDir::cleanPath(fromEnv);
    // Qt falls back to the file-system root when no home is known; that is not a profile.
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QDir::rootPath()) return {};
    return QDir::cleanPath(home);
}

QString resolveDataRootPath() {
    const QString profile = profileFolder();
    return profile.isEmpty() ? QString() : joinPath(profile, {QStringLiteral("Quillo-AI")});
}

QString legacyDataPath() {
    const QString profile = profileFolder();
    return profile.isEmpty() ? QString() : joinPath(profile, {QStringLiteral("Quillo")});
}

QString joinPath(const QString& base, const QStringList& parts) {
    QString out = base;
    for (const QString& part : parts) {
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
        out += part;
    }
    return out;
}

QString dataPath(const QStringList& parts) { return joinPath(DataRoot::path(), parts); }

}  // namespace quillo
