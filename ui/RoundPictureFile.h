#pragma once

#include <QString>

#include <optional>

namespace quillo {

// A round copy, `size` pixels across, of the picture at `address` (a local file, a shipped
// picture, or a download kept in the picture cache), for what can only show a file of this
// machine (a desktop notification). Written once into `folder` under a name taken from the
// picture's bytes; nothing when the picture is not on this machine or does not read.
std::optional<QString> roundPictureFile(const QString& address, const QString& folder, int size = 128);

}  // namespace quillo
