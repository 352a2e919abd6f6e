#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace quillo {

class PreferenceStore;

// (done, total): files packed or entries extracted so far, of all.
using ArchiveProgress = std::function<void(qint64 done, qint64 total)>;

struct PackResult {
    bool ok = false;
    QString path;  // the archive, when ok
    QString error;
    // The private folder that holds the archive of packArchive: removed, archive and all, when
    // the last copy of this result goes.
    std::shared_ptr<QTemporaryDir> folder;
};

struct ExtractResult {
    bool ok = false;
    qint64 entries = 0;  // entries processed, skipped ones included
    QString error;
};

// "quillo_" + local yyyyMMddHHmmss + ".zip".
QString archiveFileName(const QDateTime& localTime);

// Packs every file below `root` except those under "Resources" and the settings files
// "Settings.json" and "Users/Settings.json" (links are not followed), Deflate, with each file's
// modification time and mode, then `settingsText` as the entry "Settings.json" when given. A
// file that cannot be read, also one that disappears or fails while the archive is written, is
// skipped with a debug line; only a listing, create or close failure fails the pack. Blocking:
// runs on any thread, `progress` is called on that thread.
PackResult packFolder(const QString& root, const QString& archivePath, const std::optional<QByteArray>& settingsText,
                      const ArchiveProgress& progress = {});

// Reads every entry of the archive and matches its checksum first; a damaged archive fails
// before anything below `root` changes. Then writes every file entry to a temporary file beside
// its target, and only when all are written replaces the targets; a failure at any point leaves
// `root` as it was (the files it had, none added, no folder added). Entries that would land outside `root` (climbing names, absolute names, drive
// letters, paths through a link that leads out) and link entries are skipped; of two entries
// with the same name the later wins. Blocking, like packFolder.
ExtractResult extractInto(const QString& archivePath, const QString& root, const ArchiveProgress& progress = {});

// The data root packed on a worker thread into a private folder (0700) in the temporary folder,
// the archive itself 0600, with the preferences as "Settings.json" (without the sign-in token or
// provider API keys) read from `store`. Progress arrives on the calling thread.
QCoro::Task<PackResult> packArchive(PreferenceStore& store, ArchiveProgress progress = {});

// The archive extracted into the data root on a worker thread; then a restored "Settings.json"
// is applied to `store` (never its sign-in token; this device's own secrets stay where the
// archive has none) and deleted.
QCoro::Task<ExtractResult> extractArchive(PreferenceStore& store, QString archivePath, ArchiveProgress progress = {});

}  // namespace quillo
