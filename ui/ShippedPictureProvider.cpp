#include "ui/ShippedPictureProvider.h"

#include <QFileInfo>
#include <QImageReader>

#include <memory>
#include <utility>

namespace quillo {

ShippedPictureProvider::ShippedPictureProvider(QString folder)
    : QQuickImageProvider(QQuickImageProvider::Image), m_folder(std::move(folder)) {}

void ShippedPictureProvider::install(QQmlEngine& engine) {
    engine.addImageProvider(QString::fromLatin1(name), new ShippedPictureProvider);
}

namespace {

// Reads only with the reader the format names: finding the format would ask every plug-in.
struct PictureFile {
    QImageReader reader;
    QSize own;

    PictureFile(const QString& path, const QByteArray& format) : reader(path, format) {
        reader.setAutoDetectImageFormat(false);
        own = reader.size();
    }
};

// Whether a picture of `own` size must be enlarged to meet `requested` (0 on a side: free).
bool fallsShortOf(const QSize& own, const QSize& requested) {
    return requested.width() > own.width() || requested.height() > own.height();
}

}  // namespace

QImage ShippedPictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    if (size) *size = {};
    if (id.isEmpty() || id.split(u'/').contains(QStringLiteral(".."))) return {};
    const QFileInfo info(m_folder + u'/' + id);
    const QByteArray format = info.suffix().toLower().toLatin1();
    if (format.isEmpty() || !info.isFile()) return {};
    auto picture = std::make_unique<PictureFile>(info.filePath(), format);
    if (!picture->own.isValid()) return {};
    // A picture drawn at twice the size for dense screens sits beside it as "<name>@2x.<suffix>";
    // it is read only where the plain one would be enlarged, so ordinary screens decode the small one.
    if (fallsShortOf(picture->own, requestedSize)) {
        const QString dense = info.path() + u'/' + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
        if (QFileInfo::exists(dense)) {
            auto larger = std::make_unique<PictureFile>(dense, format);
            if (larger->own.isValid()) picture = std::move(larger);
        }
    }
    const QSize own = picture->own;
    if (size) *size = own;
    if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        QSize bound = own;
        bound.scale(requestedSize.width() > 0 ? requestedSize.width() : own.width(),
                    requestedSize.height() > 0 ? requestedSize.height() : own.height(), Qt::KeepAspectRatio);
        if (bound.width() < own.width()) picture->reader.setScaledSize(bound);
    }
    return picture->reader.read();
}

}  // namespace quillo
