#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillo {

// Byte counts as the data management screen shows them: "512 B", "1.5 KB", "1.0 MB".
QString sizeText(qint64 bytes);

// The message files of older editions: Messages/<chatTileUID>.json.
QString messageFilePath(const QString& chatTileUID);
// The conversation this edition keeps for a chat: AIChat/<chatTileUID>.json.
QString aiConversationFilePath(const QString& chatTileUID);
// The file that holds a chat's messages: its AIChat conversation when that file exists (it is the
// one the chat opens and writes), else the Messages file of an older edition. A chat with both
// counts only the AIChat file, for its messages and for its size, so nothing is counted twice.
QString liveMessageFilePath(const QString& chatTileUID);
// Length of the list in the chat's live message file; 0 when it is missing, unreadable or no list.
int messageFileCount(const QString& chatTileUID);

struct MessageStatistics {
    int chats = 0;
    int messages = 0;
    qint64 bytes = 0;             // of the live message files that exist, also when they cannot be decoded
    QHash<QString, int> perChat;  // messages of each chat, by chatTileUID
};
MessageStatistics messageStatistics(const QStringList& chatTileUIDs);

// Copies `source` into `target` (made when missing), descending into folders. Each file goes to
// a temporary name beside its target and replaces the target only once it was copied whole, so
// a source that cannot be read leaves the existing file as it was. Symbolic links are not
// followed (a loop or a link out of the source brings nothing in); they and anything that is no
// regular file fail. A file that fails is logged "文件同步失败(跳过): …" and skipped.
// Blocking: run it on a worker.
// Files whose absolute source paths are in `skipped` are left out.
void copyFolder(const QString& source, const QString& target, const QStringList& skipped = {});

struct CopyCount {
    int copied = 0;
    int failed = 0;
};
// The same for an import: a missing source copies nothing, failures are logged
// "文件复制失败(跳过): …" and counted. Files whose absolute source paths are in `skipped` are left
// out without being counted. Blocking.
CopyCount copyFolderCounted(const QString& source, const QString& target, const QStringList& skipped = {});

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
// Whether a picture address that came with outside data (the wiki, an imported DIY.json, a stored
// message) may be read: a local one (a file: address or an absolute path) only inside the data
// root, so that no such address turns a private file of this machine into a picture; a plain
// http one not on a host of the local network (private or link-local), unless it is one of the
// configured servers. Addresses of other kinds pass.
bool isPermittedPictureAddress(const QString& address);
// Whether `path` is the data root, lies below it or holds it, compared on resolved paths (links
// followed; a part that does not exist yet is judged by its deepest existing folder).
bool overlapsDataRoot(const QString& path);

}  // namespace quillo
