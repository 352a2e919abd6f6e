#pragma once

#include <QString>
#include <QStringList>

namespace quillo {

// The per-user data root, fixed once at start and held for the run.
class DataRoot {
public:
    static void set(const QString& path);
    static QString path();  // empty until set
};

// The profile folder: USERPROFILE when set, else the home folder. Empty when neither is known.
QString profileFolder();
// The profile folder joined with "Quillo-AI" (empty when the profile folder is unknown).
QString resolveDataRootPath();
// The folder of older editions: the profile folder joined with "Quillo".
QString legacyDataPath();

// The data root joined with folder and file names.
QString dataPath(const QStringList& parts);
inline QString dataPath(const QString& folder, const QString& name) { return dataPath(QStringList{folder, name}); }

// Joins path parts with the platform separator Qt uses internally.
QString joinPath(const QString& base, const QStringList& parts);

// An SQLite database file and the journals SQLite keeps beside it.
QStringList databaseFiles(const QString& database);

// The one place that names the files and folders below a data root. Each takes the root it is
// below; an empty root means the running data root (an import reads another one).
namespace DataFiles {
QString chatList(const QString& root = {});                                        // ChatTiles/ChatTilesGroups.json
QString conversationsFolder(const QString& root = {});                             // AIChat
QString conversation(const QString& chatTileUID, const QString& root = {});        // AIChat/<uid>.json
QString conversationConfig(const QString& chatTileUID, const QString& root = {});  // AIChat/<uid>_key.json
bool isConversationConfigName(const QString& fileName);                            // "<uid>_key.json"
QString legacyMessagesFolder(const QString& root = {});                            // Messages
QString legacyMessages(const QString& chatTileUID, const QString& root = {});      // Messages/<uid>.json
QString messagePictures(const QString& root = {});                                 // PictureCache/Messages
QString messagePicturesOf(const QString& chatTileUID, const QString& root = {});   // PictureCache/Messages/<uid>
QString workspace(const QString& chatTileUID, const QString& root = {});           // AIWorkspace/<uid>
QString customStudents(const QString& root = {});                                  // Users/DIY.json
QString nicknames(const QString& root = {});                                       // Users/NickName.json
QString settingsFile(const QString& root = {});                                    // Users/Settings.json
QString accountAvatar(const QString& root = {});                                   // Users/AccountAvatar.png
QString searchIndex(const QString& root = {});                                     // Resources/SearchIndex.sqlite
// The search index with its journals: this device's own, never exported, imported or restored.
QStringList searchIndexFiles(const QString& root = {});
}  // namespace DataFiles

}  // namespace quillo
