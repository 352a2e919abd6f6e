#pragma once

#include <QString>

namespace quillo {

// A message item such as "IMG:://" + path: at least 8 characters whose 4th to 7th are ":://".
// The system writes only "IMG:://" items; the other tags are only read.
namespace imageref {

inline constexpr auto localFileTag = "IMG";   // absolute path of a local image file
inline constexpr auto cachedFileTag = "DOC";  // file name in PictureCache/Messages
inline constexpr auto separator = ":://";

bool isImageReference(const QString& item);
// The first three characters.
QString tag(const QString& item);
// Everything after the 7th character.
QString target(const QString& item);
// "IMG:://" + path.
QString localFile(const QString& path);

}  // namespace imageref
}  // namespace quillo
