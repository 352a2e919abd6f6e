/*
 * Loads the picture once per source change and recolours a copy whenever source or colour changes,
 * so painting only scales the cached result.
 */
#include "ui/TintedImage.h"

#include <QPainter>
#include <QUrl>

namespace quillo {

namespace {

QString localPath(const QString& source) {
    // "qrc:/a.png" becomes ":/a.png", the form QImage can open.
    if (source.startsWith(QLatin1String("qrc:"))) return QLatin1Char(':') + QUrl(source).path();
    if (source.startsWith(QLatin1String("file:"))) return QUrl(source).toLocalFile();
    return source;
}

}  // namespace

TintedImage::TintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void TintedImage::setSource(const QString& source) {
    if (m_source == source) return;
    m_source = source;
    m_shape = source.isEmpty() ? QImage() : QImage(localPath(source));
    // After a failed load the previous implicit size stays.
    if (!m_shape.isNull()) setImplicitSize(m_shape.width(), m_shape.height());
    // Must precede the signal: `ready` reads m_tinted and is announced by sourceChanged.
    retint();
    emit sourceChanged();
}

void TintedImage::setColor(const QColor& color) {
    if (m_color == color) return;
    m_color = color;
    retint();
    emit colorChanged();
}

void TintedImage::retint() {
    m_tinted = QImage();
    if (!m_shape.isNull()) {
        m_tinted = m_shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&m_tinted);
        // SourceIn multiplies the two alphas: a half-transparent colour on a half-transparent
        // pixel leaves about a quarter.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_tinted.rect(), m_color);
    }
    update();
}

void TintedImage::paint(QPainter* painter) {
    if (m_tinted.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches to the item's size without keeping the aspect ratio.
    painter->drawImage(QRectF(0, 0, width(), height()), m_tinted);
}

}  // namespace quillo
