#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillo {

// (done, total): files packed or entries extracted so far, of all.
using ArchiveProgress = std::function<void(qint64 done, qint64 total)>;

struct PackResult {
    bool ok = false;
    QString path;   // the archive, when ok
    QString error;
};

struct ExtractResult {
    bool ok = false;
    qint64 entries = 0;  // entries processed, skipped ones included
    QString error;
};

// "quillo_" + local yyyyMMddHHmmss + ".zip".
QString archiveFileName(const QDateTime& localTime);

// Packs every file below `root` except those under "Resources" (links are not followed),
// Deflate, with each file's modification time and mode, then `settingsText` as the entry
// "Settings.json" when given. A file that cannot be read is skipped with a debug line; only a
// listing, create or close failure fails the pack. Blocking: runs on any thread, `progress` is
// called on that thread.
PackResult packFolder(const QString& root, const QString& archivePath, const std::optional<QByteArray>& settingsText,
                      const ArchiveProgress& progress = {});

// Writes the archive's file entries below `root`, one entry at a time. Entries that would land
// outside `root` (climbing names, absolute names, drive letters, paths through a link that
// leads out) and link entries are skipped; of two entries with the same name the later wins.
// Blocking, like packFolder.
ExtractResult extractInto(const QString& archivePath, const QString& root, const ArchiveProgress& progress = {});

// The data root packed into the temporary folder on a worker thread, with the preferences as
// "Settings.json" (without the sign-in token or provider API keys). Progress arrives on the
// calling thread.
QCoro::Task<PackResult> packArchive(ArchiveProgress progress = {});

// The archive extracted into the data root on a worker thread; then a restored "Settings.json"
// is applied to the preference store (never its sign-in token; this device's own secrets stay
// where the archive has none) and deleted.
QCoro::Task<ExtractResult> extractArchive(QString archivePath, ArchiveProgress progress = {});

}  // namespace quillo
