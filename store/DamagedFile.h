#pragma once

#include <QString>

#include <optional>

namespace quillo {

// Moves a damaged file (a file, a folder or a link: whatever is in the way) to the first free
// name among "<path>.corrupt", "<path>.corrupt.1", "<path>.corrupt.2", ... without replacing
// anything already there. Returns the name used, or nothing when no copy could be made; the file
// then stays where it is. Gives up after a hundred taken names.
std::optional<QString> keepDamagedCopy(const QString& path);

// --- files that failed to read in this run
//
// The user's work in a file we could not read is still in that file, while memory holds less (or
// nothing). A save over such a file therefore first keeps the damaged file under a free name; when
// no copy can be made, saves of that file are refused for the rest of the run. The JSON saves of
// store/JsonStore.h check this by themselves; writers that bypass them call clearForOverwrite.

// Toasts for the user; an empty text shows nothing.
struct DamagedFileNotices {
    QString kept;     // shown once, when the copy has been made
    QString refused;  // shown on every refused save
};

// Reading `path` failed: the next save over it keeps a copy first.
void noteUnreadableFile(const QString& path, DamagedFileNotices notices = {});
// A copy of the damaged `path` could not be made: saves of it stay refused for this run.
void refuseSavesOf(const QString& path, DamagedFileNotices notices = {});
// `path` was read whole (again): saves may write it as usual.
void noteReadableFile(const QString& path);

struct OverwriteClearance {
    bool allowed = true;
    std::optional<QString> keptAs;  // the damaged file was moved there just now
    QString refusal;                // why not, when !allowed
};
// Called right before a save of `path` is queued: makes the copy when one is due.
OverwriteClearance clearForOverwrite(const QString& path);

// Forget every note (tests).
void forgetDamagedFiles();

}  // namespace quillo
