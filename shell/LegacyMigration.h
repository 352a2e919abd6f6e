#pragma once

#include <QString>

namespace quillo {

enum class MigrationOutcome { NotNeeded, Migrated, Failed };

// Moves an older edition's data folder into a new data root once: copies everything but
// `Resources` into "<dataRoot>.tmp", then renames that to the data root. Runs only when the
// data root is missing and the legacy folder has an `AIChat` folder. The legacy folder is only
// read. Blocking: run it off the UI thread.
MigrationOutcome migrateLegacyFolder(const QString& legacyFolder, const QString& dataRoot);

}  // namespace quillo
