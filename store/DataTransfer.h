#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quillo {

// Byte counts as the data management screen shows them: "512 B", "1.5 KB", "1.0 MB".
QString sizeText(qint64 bytes);

// The message files of older editions: Messages/<chatTileUID>.json.
QString messageFilePath(const QString& chatTileUID);
// Length of the list in the chat's message file; 0 when it is missing, unreadable or no list.
int messageFileCount(const QString& chatTileUID);

struct MessageStatistics {
    int chats = 0;
    int messages = 0;
    qint64 bytes = 0;  // of the message files that exist, also when they cannot be decoded
};
MessageStatistics messageStatistics(const QStringList& chatTileUIDs);

// Copies `source` into `target` (made when missing), replacing files of the same name and
// descending into folders. A file that fails is logged "文件同步失败(跳过): …" and skipped.
// Blocking: run it on a worker.
void copyFolder(const QString& source, const QString& target);

struct CopyCount {
    int copied = 0;
    int failed = 0;
};
// The same for an import: a missing source copies nothing, failures are logged
// "文件复制失败(跳过): …" and counted. Blocking.
CopyCount copyFolderCounted(const QString& source, const QString& target);

// Custom students keep their pictures in PictureCache/DIY; "NIY://<file name>" is resolved
// against whichever data root reads it.
inline constexpr auto portableAvatarPrefix = "NIY://";
// Rewrites the `avatar` of every entry of a DIY.json that `isLocal` accepts to the portable form.
// Written back (compactly) only when something changed; any failure leaves the file as it was.
// Returns whether the file was rewritten.
bool rewriteCustomAvatars(const QString& diyFile, const std::function<bool(const QString&)>& isLocal);
// The last component of a path written with either separator.
QString lastPathComponent(const QString& path);

// Whether `path` is the data root or lies below it, compared on resolved paths.
bool isInsideDataRoot(const QString& path);

}  // namespace quillo
