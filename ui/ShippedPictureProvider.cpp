#include "ui/ShippedPictureProvider.h"

#include <QFileInfo>
#include <QImageReader>

#include <utility>

namespace quillo {

ShippedPictureProvider::ShippedPictureProvider(QString folder)
    : QQuickImageProvider(QQuickImageProvider::Image), m_folder(std::move(folder)) {}

void ShippedPictureProvider::install(QQmlEngine& engine) {
    engine.addImageProvider(QString::fromLatin1(name), new ShippedPictureProvider);
}

QImage ShippedPictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    if (size) *size = {};
    if (id.isEmpty() || id.split(u'/').contains(QStringLiteral(".."))) return {};
    const QString path = m_folder + u'/' + id;
    const QByteArray format = QFileInfo(id).suffix().toLower().toLatin1();
    if (format.isEmpty()) return {};
    QImageReader reader(path, format);
    // Only the reader the suffix names: finding the format would ask every plug-in.
    reader.setAutoDetectImageFormat(false);
    const QSize own = reader.size();
    if (!own.isValid()) return {};
    if (size) *size = own;
    if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        QSize bound = own;
        bound.scale(requestedSize.width() > 0 ? requestedSize.width() : own.width(),
                    requestedSize.height() > 0 ? requestedSize.height() : own.height(), Qt::KeepAspectRatio);
        if (bound.width() < own.width()) reader.setScaledSize(bound);
    }
    return reader.read();
}

}  // namespace quillo
