/*
 * Cuts message items into a three-character tag and a target, and turns them into addresses a
 * picture can be loaded from. Resolving tests the item's shape first, then goes by tag to a local
 * path, a file in the message picture folder or a network address; a rejected item gives the
 * lost-image picture, not an empty string. The functions keep no state.
 */
#include "chat/ImageReference.h"

#include "store/DataPaths.h"
#include "store/DataTransfer.h"

#include <QDir>
#include <QUrl>

namespace quillo::imageref {

bool isImageReference(const QString& item) {
    // Three tag characters and four of separator make 7, so the minimum of 8 means a target of at
    // least one character: "IMG:://" alone is no reference.
    return item.size() >= 8 && QStringView(item).mid(3, 4) == QLatin1String(separator);
}

QString tag(const QString& item) { return item.left(3); }

QString target(const QString& item) { return item.mid(7); }

QString localFile(const QString& path) { return QLatin1String(localFileTag) + QLatin1String(separator) + path; }

bool isFramed(const QString& item) {
    if (!isImageReference(item)) return false;
    const QString t = tag(item);
    return t == QLatin1String(localFileTag) || t == QLatin1String("URL") || t == QLatin1String(cachedFileTag);
}

QString lostImage() { return QStringLiteral("qrc:/assets/images/icon/IMAGELOST.png"); }

namespace {

// A "DOC" name inside PictureCache/Messages (a sub-folder of a chat included); nothing that
// climbs out of it.
QString cachedFile(const QString& name) {
    const QString folder = QDir::cleanPath(DataFiles::messagePictures());
    if (name.trimmed().isEmpty() || QDir::isAbsolutePath(name) || folder.isEmpty()) return {};
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    // Cleaning has already folded any "..", so the prefix shows where the name really leads. The
    // slash matters: "../Messages2/a.png" ends in a sibling folder that also begins with
    // "Messages".
    if (!path.startsWith(folder + QLatin1Char('/'))) return {};
    return path;
}

}  // namespace

QString resolve(const QString& item) {
    if (!isImageReference(item)) return lostImage();
    const QString t = tag(item), where = target(item);
    if (t == QLatin1String(localFileTag))
        return QDir::isAbsolutePath(where) && isPermittedPictureAddress(where) ? QUrl::fromLocalFile(where).toString()
                                                                               : lostImage();
    if (t == QLatin1String(cachedFileTag)) {
        const QString path = cachedFile(where);
        return path.isEmpty() ? lostImage() : QUrl::fromLocalFile(path).toString();
    }
    // Wiki addresses come without a scheme.
    if (where.startsWith(QLatin1String("//"))) return QStringLiteral("https:") + where;
    return where.trimmed().isEmpty() || !isPermittedPictureAddress(where) ? lostImage() : where;
}

QString pictureMessageSource(const QStringList& items) {
    // resolve() would take an unknown tag's target as a network address, so other tags must stop
    // here.
    if (items.isEmpty() || !isFramed(items.front())) return lostImage();
    return resolve(items.front());
}

QSizeF stickerSize(double width, double height, double emojiSize) {
    // Written as a negated comparison so that NaN also gives the square.
    if (!(width > 0) || !(height > 0)) return {emojiSize, emojiSize};
    const double ratio = width / height;
    // With emojiSize 50, a 200 × 100 picture has ratio 2 and gives 100 × 50; 100 × 200 has ratio
    // 0.5 and gives 50 × 100.
    return ratio >= 1 ? QSizeF(emojiSize * ratio, emojiSize) : QSizeF(emojiSize, emojiSize / ratio);
}

}  // namespace quillo::imageref
