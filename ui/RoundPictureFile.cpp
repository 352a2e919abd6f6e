/*
 * Turns a picture address into a round PNG on disk and returns its path. The bytes are fetched
 * first and hashed into the file name, so a copy made earlier is returned without decoding
 * anything. Otherwise the picture is decoded, cropped, scaled, clipped to a circle and moved into
 * place.
 */
#include "ui/RoundPictureFile.h"

#include "ui/PictureNetworkCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace quillo {

namespace {

// Web addresses are answered from the picture cache, without a download. A relative path matches
// no branch, leaves the file name empty and gives no bytes.
QByteArray pictureBytes(const QString& address) {
    const QUrl url(address);
    QString file;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        return PictureNetworkCache::cachedPicture(url);
    if (url.isLocalFile())
        file = url.toLocalFile();
    else if (url.scheme() == QLatin1String("qrc"))
        file = QLatin1Char(':') + url.path();
    else if (QDir::isAbsolutePath(address))
        file = address;
    QFile picture(file);
    return !file.isEmpty() && picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
}

}  // namespace

std::optional<QString> roundPictureFile(const QString& address, const QString& folder, int size) {
    const QByteArray bytes = pictureBytes(address.trimmed());
    if (bytes.isEmpty()) return std::nullopt;
    // The size belongs to the name, so copies of one picture at 64 and 128 pixels do not replace
    // each other.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()) +
                         QStringLiteral("-%1.png").arg(size);
    const QString path = QDir(folder).absoluteFilePath(name);
    if (QFileInfo(path).isFile()) return path;

    const QImage source = QImage::fromData(bytes);
    if (source.isNull()) return std::nullopt;
    // The middle square, as the round avatar views crop it.
    const int side = std::min(source.width(), source.height());
    // For 300x200 the side is 200 and the copy starts at (50, 0).
    const QImage square = source.copy((source.width() - side) / 2, (source.height() - side) / 2, side, side)
                              .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage round(size, size, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(0, 0, size, size);
        painter.setClipPath(circle);
        painter.drawImage(0, 0, square);
    }
    // Written under a temporary name first, so a reader never finds half a picture.
    if (!QDir().mkpath(folder)) return std::nullopt;
    const QString partial = path + QStringLiteral(".part");
    // The format is spelled out because ".part" names none. QFile::rename does not overwrite, so
    // it fails if another call finished the same file first; that file came from the same bytes
    // and is returned instead.
    if (!round.save(partial, "PNG") || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return QFileInfo(path).isFile() ? std::optional<QString>(path) : std::nullopt;
    }
    return path;
}

}  // namespace quillo
