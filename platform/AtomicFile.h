#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quillo {

struct WriteResult {
    bool ok = true;
    QString error;  // the last error text when !ok
    explicit operator bool() const { return ok; }
};

struct WriteOptions {
    int attempts = 3;        // pauses of 200 ms times the attempt number between attempts
    bool ownerOnly = false;  // 0600 instead of 0644 (the preference file)
};

// One crash-safe replacement of `path`: write `path.tmp` in the same folder, flush and fsync,
// rename over `path` (when the rename fails because `path` is in the way: delete it and rename
// again), fsync the folder. A failed attempt leaves no `.tmp`. Blocking: run it off the UI thread.
//
// The fallback deletes `path` only for failures a deletion can cure (`path` is a directory, or the
// file system refuses to replace an existing entry). An empty directory is removed, a non-empty one
// never. For any other failure (I/O error, full disk, read-only file system) the old file stays:
// deleting it would lose the last good copy without any chance of the second rename working.
WriteResult writeFileAtomically(const QString& path, const QByteArray& data, bool ownerOnly = false);

// writeFileAtomically with up to `options.attempts` attempts. Blocking. When every attempt failed it
// writes the debug line "保存失败(重试<attempts>次): <error>" once.
WriteResult writeFileWithRetries(const QString& path, const QByteArray& data, const WriteOptions& options = {});

// The asynchronous save used by the application: runs writeFileWithRetries on the file pool,
// serialised per path. A save waits for the one before it on the same path; a queued save that a
// newer one overtakes is folded into it. Completes when the disk holds this content or a newer one,
// with the result of the write that carried it. Await it from a thread with an event loop.
QCoro::Task<WriteResult> writeFileSerialized(QString path, QByteArray data, WriteOptions options = {});

// The same, with content made on the file pool right before it is written (big encodes stay off the
// UI thread; a producer whose save is overtaken never runs). An exception thrown by the producer
// fails that write with its message, without retries.
using ContentProducer = std::function<QByteArray()>;
QCoro::Task<WriteResult> writeFileSerialized(QString path, ContentProducer produce, WriteOptions options = {});

// Holds every later writeFileSerialized below `folder` (after a restore, so that in-memory state
// cannot overwrite the restored files before the restart). A held save writes nothing, logs
// "保存已暂停（重启应用后恢复）: <path>" and completes with ok == false and that text as error,
// so callers treat it as any failed save. Saves already queued still land. An empty folder
// releases the hold. Paths elsewhere (the preference file) are not affected.
void holdWritesBelow(const QString& folder);

// True when no writeFileSerialized save is queued or being written (tests wait for saves that
// their flows start without awaiting).
bool fileWritesIdle();

// Completes once no writeFileSerialized save is queued or being written. Hold the folder first
// (holdWritesBelow) so that no new save keeps the queue busy.
QCoro::Task<void> drainFileWrites();
bool writesHeldFor(const QString& path);
// Removes a file or a folder with what it holds, unless writes below it are held (then logs
// "删除已暂停（重启应用后恢复）: <path>" and removes nothing). True when nothing is left there.
bool removeUnlessHeld(const QString& path);

}  // namespace quillo
