#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The picture of a texture provider (usually a hidden Image) filling this item as
// Image.PreserveAspectCrop fills it, cut to the circle inside the item: its corners stay
// transparent whatever the picture's shape. The cut is the node's own material, so an avatar costs
// no clip node and no second picture, and avatars whose pictures share a texture atlas are drawn
// in one batch. The software renderer has no shaders: there the picture shows cropped but square.
class RoundPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // An item that is a texture provider: an Image, or an item with a layer.
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit RoundPicture(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return m_source; }
    void setSource(QQuickItem* source);

    // The part of a picture of `picture`'s size that fills an item of `item`'s size without
    // distortion, centred, in the picture's normalised coordinates (0..1).
    static QRectF cropOf(const QSizeF& picture, const QSizeF& item);

signals:
    void sourceChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<QQuickItem> m_source;
};

}  // namespace quillo
