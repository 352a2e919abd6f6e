/*
 * Builds the paths of the data root and of the files below it as plain strings; nothing here
 * creates or checks a file. The root is one process-wide value that DataRoot::set stores and later
 * calls read back. The DataFiles functions go through below(), which picks the caller's root or
 * the stored one and hands the parts to joinPath. DataRoot::set must therefore run before a path
 * is asked for without an explicit root.
 */
#include "store/DataPaths.h"

#include <QDir>
#include <QtGlobal>

namespace quillo {
namespace {
// A function-local static is built on first use, so the slot is ready even for a call made during
// static initialisation. The reference lets set() and path() share it; no lock guards the string
// itself.
QString& rootSlot() {
    static QString root;
    return root;
}
}  // namespace

void DataRoot::set(const QString& path) { rootSlot() = QDir::cleanPath(path); }
QString DataRoot::path() { return rootSlot(); }

QString profileFolder() {
    const QString fromEnv = qEnvironmentVariable("USERPROFILE");
    // A variable that is set but empty counts as unset and falls through to the home folder.
    if (!fromEnv.isEmpty()) return QDir::cleanPath(fromEnv);
    // Qt falls back to the file-system root when no home is known; that is not a profile.
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QDir::rootPath()) return {};
    return QDir::cleanPath(home);
}

QString resolveDataRootPath() {
    const QString profile = profileFolder();
    // The empty case is kept apart because joinPath with an empty base would give the relative
    // path "Quillo-AI", which resolves against the working directory.
    return profile.isEmpty() ? QString() : joinPath(profile, {QStringLiteral("Quillo-AI")});
}

QString legacyDataPath() {
    const QString profile = profileFolder();
    return profile.isEmpty() ? QString() : joinPath(profile, {QStringLiteral("Quillo")});
}

QString joinPath(const QString& base, const QStringList& parts) {
    QString out = base;
    for (const QString& part : parts) {
        // A slash is added only where one is needed: "C:/" with "AIChat" gives "C:/AIChat", and an
        // empty base gets no leading slash. Parts are not cleaned, so ".." stays as written.
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
        out += part;
    }
    return out;
}

QString dataPath(const QStringList& parts) { return joinPath(DataRoot::path(), parts); }

QStringList databaseFiles(const QString& database) {
    // SQLite appends to the full name, extension included: "SearchIndex.sqlite" gives
    // "SearchIndex.sqlite-wal".
    return {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm"),
            database + QStringLiteral("-journal")};
}

namespace DataFiles {
namespace {
QString below(const QString& root, const QStringList& parts) {
    return joinPath(root.isEmpty() ? DataRoot::path() : root, parts);
}
// Shared by conversationConfig and isConversationConfigName, so the name written and the name
// recognised cannot drift apart. Configs lie beside the conversations in AIChat and also end in
// ".json"; this suffix tells them apart.
const QString kConfigSuffix = QStringLiteral("_key.json");
}  // namespace

QString chatList(const QString& root) {
    return below(root, {QStringLiteral("ChatTiles"), QStringLiteral("ChatTilesGroups.json")});
}
QString conversationsFolder(const QString& root) { return below(root, {QStringLiteral("AIChat")}); }
QString conversation(const QString& chatTileUID, const QString& root) {
    return below(root, {QStringLiteral("AIChat"), chatTileUID + QStringLiteral(".json")});
}
QString conversationConfig(const QString& chatTileUID, const QString& root) {
    return below(root, {QStringLiteral("AIChat"), chatTileUID + kConfigSuffix});
}
bool isConversationConfigName(const QString& fileName) { return fileName.endsWith(kConfigSuffix); }
QString legacyMessagesFolder(const QString& root) { return below(root, {QStringLiteral("Messages")}); }
QString legacyMessages(const QString& chatTileUID, const QString& root) {
    return below(root, {QStringLiteral("Messages"), chatTileUID + QStringLiteral(".json")});
}
QString messagePictures(const QString& root) {
    return below(root, {QStringLiteral("PictureCache"), QStringLiteral("Messages")});
}
QString messagePicturesOf(const QString& chatTileUID, const QString& root) {
    return below(root, {QStringLiteral("PictureCache"), QStringLiteral("Messages"), chatTileUID});
}
QString workspace(const QString& chatTileUID, const QString& root) {
    return below(root, {QStringLiteral("AIWorkspace"), chatTileUID});
}
QString customStudents(const QString& root) {
    return below(root, {QStringLiteral("Users"), QStringLiteral("DIY.json")});
}
QString nicknames(const QString& root) {
    return below(root, {QStringLiteral("Users"), QStringLiteral("NickName.json")});
}
QString settingsFile(const QString& root) {
    return below(root, {QStringLiteral("Users"), QStringLiteral("Settings.json")});
}
QString accountAvatar(const QString& root) {
    return below(root, {QStringLiteral("Users"), QStringLiteral("AccountAvatar.png")});
}
QString searchIndex(const QString& root) {
    return below(root, {QStringLiteral("Resources"), QStringLiteral("SearchIndex.sqlite")});
}
QStringList searchIndexFiles(const QString& root) { return databaseFiles(searchIndex(root)); }
}  // namespace DataFiles

}  // namespace quillo
