/*
 * Makes the missing top-level folders of the data root, seeds new ones with starter files and
 * fixes the teacher avatar's path. createFolderTree stores that path before it touches any folder,
 * and senseiAvatarPath gives an empty string until then. A folder that cannot be made throws and
 * leaves the later ones unmade, while a starter file that cannot be written is only logged.
 */
#include "store/FolderTree.h"

#include "platform/DebugLog.h"
#include "store/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillo {
namespace {

QString& senseiSlot() {
    static QString path;
    return path;
}

void writeInitialFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        debugLog(QStringLiteral("初始文件写入失败: ") + path + QStringLiteral(": ") + file.errorString());
}

}  // namespace

QString senseiAvatarPath() { return senseiSlot(); }

void createFolderTree() {
    senseiSlot() = dataPath(QStringLiteral("Users"), QStringLiteral("Sensei.png"));
    debugLog(QStringLiteral("Custom sensei avatar exists: ") +
             (QFileInfo::exists(senseiSlot()) ? QStringLiteral("true") : QStringLiteral("false")));

    static const char* const folders[] = {"ChatTiles",    "Messages",   "Users",         "AIChat",
                                          "PictureCache", "DIYemotion", "MessageCature", "Resources"};
    for (const char* name : folders) {
        const QString folder = dataPath(QStringList{QString::fromLatin1(name)});
        const QFileInfo info(folder);
        // Seeding belongs to the run that makes the folder: writeInitialFile truncates, so without
        // this skip each run would empty the saved groups and students.
        if (info.isDir()) continue;
        // A plain file under a folder's name, say Messages, gets its own error and is neither
        // removed nor replaced.
        if (info.exists()) throw FolderTreeError("不是文件夹: " + folder.toStdString());
        if (!QDir().mkpath(folder)) throw FolderTreeError("无法创建文件夹: " + folder.toStdString());

        const QString n = QString::fromLatin1(name);
        if (n == QLatin1String("ChatTiles")) {
            writeInitialFile(folder + QStringLiteral("/ChatTilesGroups.json"),
                             QByteArrayLiteral("[{\"groupName\":\"默认分组\",\"chatTiles\":[]}]"));
        } else if (n == QLatin1String("Users")) {
            writeInitialFile(folder + QStringLiteral("/DIY.json"), QByteArrayLiteral("[]"));
            writeInitialFile(folder + QStringLiteral("/Usually.json"), QByteArrayLiteral("[]"));
        } else if (n == QLatin1String("Resources")) {
            QDir(folder).mkpath(QStringLiteral("Avatars"));
            QDir(folder).mkpath(QStringLiteral("Emotions"));
        }
    }
}

}  // namespace quillo
