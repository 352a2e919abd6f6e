#pragma once

#include <QString>

#include <stdexcept>

namespace quillo {

// Copies a picked file into `folder` (created when missing) under its own file name, flushed to
// disk, and gives the new file's absolute path. A different file already there under that name
// is never replaced: " (1)", " (2)", ... is added before the extension until the name is free.
// Throws std::runtime_error with a readable reason when the copy fails.
QString copyIntoFolderUnderFreeName(const QString& sourcePath, const QString& folder);

}  // namespace quillo
