#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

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

// Drawn in a white frame without an arrow: the tags "IMG", "URL" and "DOC".
bool isFramed(const QString& item);

// Where the picture of an image reference is read from, as an address an Image can load:
// "IMG" the local file of the target, "DOC" the file of that name in PictureCache/Messages, any
// other tag the network address of the target ("//host/..." taken as https). The lost-image
// picture when the item is no reference or names nothing usable (an empty target, a "DOC" name
// that leads out of its folder).
QString resolve(const QString& item);

// Shown wherever a picture cannot be loaded.
QString lostImage();

// The picture of a picture message: its first item when that is an "IMG", "URL" or "DOC"
// reference, else the lost-image picture.
QString pictureMessageSource(const QStringList& items);

// The box of a sticker whose picture is width × height: the shorter side is emojiSize and the
// proportions are kept. Until the picture's size is known (a side of 0), emojiSize square.
QSizeF stickerSize(double width, double height, double emojiSize);

}  // namespace imageref

}  // namespace quillo
