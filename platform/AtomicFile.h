#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quillo {

struct WriteResult {
    bool ok = true;
    QString error;  // the last error text when !ok
    explicit operator bool() const { return ok; }
};

struct WriteOptions {
    int attempts = 3;            // pauses of 200 ms times the attempt number between attempts
    bool ownerOnly = false;      // 0600 instead of 0644 (the preference file)
};

// One crash-safe replacement of `path`: write `path.tmp` in the same folder, flush and fsync,
// rename over `path` (when the rename fails and `path` exists: delete it and rename again),
// fsync the folder. A failed attempt leaves no `.tmp`. Blocking: run it off the UI thread.
WriteResult writeFileAtomically(const QString& path, const QByteArray& data, bool ownerOnly = false);

// writeFileAtomically with up to `options.attempts` attempts. Blocking.
WriteResult writeFileWithRetries(const QString& path, const QByteArray& data, const WriteOptions& options = {});

// The asynchronous save used by the application: runs writeFileWithRetries on the file pool,
// serialised per path. A save waits for the one before it on the same path; a queued save that a
// newer one overtakes is folded into it. Completes when the disk holds this content or a newer one.
QCoro::Task<WriteResult> writeFileSerialized(QString path, QByteArray data, WriteOptions options = {});

}  // namespace quillo
