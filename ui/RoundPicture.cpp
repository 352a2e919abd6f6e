/*
 * Draws the texture of another item as a quad whose vertices carry both the crop and the circle.
 * Changes of source, size or visibility ask for an update; the scene graph then calls
 * updatePaintNode, which creates or reuses a PictureNode and hands it the provider and size. From
 * then on the node also listens to the provider itself, so a new texture reaches its refresh
 * without passing through the item. With the software renderer the node holds a plain image node,
 * otherwise a geometry node with DiscMaterial and its shader.
 */
#include "ui/RoundPicture.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureProvider>

#include <cstring>
#include <memory>

namespace quillo {

namespace {

// Seven packed floats, 28 bytes. Order and sizes must match discAttributes, which describes them
// to the renderer as groups of 2, 2 and 3.
struct DiscVertex {
    float x, y;            // position in the item
    float u, v;            // in the texture (atlas included)
    float dx, dy, radius;  // offset from the circle's centre, and its radius
};

// The set is static because QSGGeometry keeps a reference to it, not a copy. The first argument of
// each attribute is the input location in the vertex shader.
const QSGGeometry::AttributeSet& discAttributes() {
    static const QSGGeometry::Attribute attributes[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType, QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 3, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = {3, sizeof(DiscVertex), attributes};
    return set;
}

// Only the texture is material state; the crop and the circle travel in the vertices, so avatars
// on one atlas texture compare equal and merge into one draw call.
class DiscMaterial : public QSGMaterial {
public:
    // Without blending the renderer would treat the quad as opaque, and the corners outside the
    // circle could not let the background through.
    DiscMaterial() { setFlag(Blending); }

    QSGMaterialType* type() const override {
        // The address of this one static object identifies the material. The renderer compares
        // materials of equal type, which is what makes the cast in compare valid.
        static QSGMaterialType type;
        return &type;
    }
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override {
        const auto* theirs = static_cast<const DiscMaterial*>(other);
        const qint64 a = texture ? texture->comparisonKey() : 0;
        const qint64 b = theirs->texture ? theirs->texture->comparisonKey() : 0;
        return a == b ? 0 : (a < b ? -1 : 1);
    }

    // Not owned; the node sets it again at each drawDisc.
    QSGTexture* texture = nullptr;
};

class DiscShader : public QSGMaterialShader {
public:
    DiscShader() {
        setShaderFileName(VertexStage, QStringLiteral(":/quillo/ui/shaders/roundpicture.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/quillo/ui/shaders/roundpicture.frag.qsb"));
    }

    // The offsets mirror the shader's uniform block: a 4x4 float matrix in bytes 0 to 63, then the
    // opacity at 64. Parts that are not dirty keep their earlier bytes, and the result tells the
    // renderer whether to upload the buffer.
    bool updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*) override {
        QByteArray* buffer = state.uniformData();
        bool changed = false;
        if (state.isMatrixDirty()) {
            std::memcpy(buffer->data(), state.combinedMatrix().constData(), 64);
            changed = true;
        }
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buffer->data() + 64, &opacity, sizeof opacity);
            changed = true;
        }
        return changed;
    }

    void updateSampledImage(RenderState& state, int, QSGTexture** texture, QSGMaterial* newMaterial,
                            QSGMaterial*) override {
        QSGTexture* picture = static_cast<DiscMaterial*>(newMaterial)->texture;
        // Queues the texture's pending upload before the draw; skipped, a freshly loaded picture
        // could be sampled without its pixels.
        if (picture) picture->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = picture;
    }
};

QSGMaterialShader* DiscMaterial::createShader(QSGRendererInterface::RenderMode) const { return new DiscShader; }

// Follows the provider's texture on the render thread as soon as it changes, in the same frame:
// a texture the provider has let go of is never drawn. Blocked while there is nothing to draw.
class PictureNode : public QObject, public QSGNode {
public:
    explicit PictureNode(QQuickWindow* window)
        : m_software(window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        if (m_software) {
            // The software renderer reads an image node's texture whenever the node changes, also
            // while its parent is blocked: until there is a picture it shows a transparent pixel.
            QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
            nothing.fill(Qt::transparent);
            m_nothing.reset(window->createTextureFromImage(nothing));
            m_image = window->createImageNode();
            m_image->setFiltering(QSGTexture::Linear);
            m_image->setTexture(m_nothing.get());
            appendChildNode(m_image);
            return;
        }
        m_disc = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(discAttributes(), 4);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        m_disc->setGeometry(geometry);
        m_disc->setMaterial(new DiscMaterial);
        // Hands geometry and material to the node, which deletes them with itself.
        m_disc->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
        appendChildNode(m_disc);
    }

    // Connects once per provider, as a repeated connect would run refresh several times per
    // change. The refresh at the end is unconditional, so a new size or a changed texture behind
    // the same provider is picked up too.
    void follow(QSGTextureProvider* provider, const QSizeF& size) {
        if (provider != m_provider) {
            if (m_provider) disconnect(m_provider, nullptr, this, nullptr);
            m_provider = provider;
            if (provider) {
                connect(provider, &QSGTextureProvider::textureChanged, this, &PictureNode::refresh,
                        Qt::DirectConnection);
                // QPointer is already null when destroyed is emitted, so this refresh finds no
                // provider and stops showing its texture.
                connect(provider, &QObject::destroyed, this, &PictureNode::refresh, Qt::DirectConnection);
            }
        }
        m_size = size;
        refresh();
    }

    bool isSubtreeBlocked() const override { return !m_software && m_blocked; }

private:
    // Takes the provider's current texture or, when texture or item has no area, hides the
    // picture. The disc's material then keeps its last texture pointer, so the block is what keeps
    // that from being drawn.
    void refresh() {
        QSGTexture* texture = m_provider ? m_provider->texture() : nullptr;
        const bool blocked = texture == nullptr || m_size.isEmpty() || texture->textureSize().isEmpty();
        if (!blocked) {
            texture->setFiltering(QSGTexture::Linear);
            const QSizeF own = texture->textureSize();
            const QRectF crop = RoundPicture::cropOf(own, m_size);
            if (m_software) {
                m_image->setTexture(texture);
                m_image->setRect(QRectF(QPointF(), m_size));
                // The source rectangle is in texture pixels: a 200x100 picture in a 50x50 item has
                // the crop (0.25, 0, 0.5, 1), giving (50, 0, 100, 100).
                m_image->setSourceRect(QRectF(crop.x() * own.width(), crop.y() * own.height(),
                                              crop.width() * own.width(), crop.height() * own.height()));
            } else {
                drawDisc(texture, crop);
            }
        } else if (m_software) {
            m_image->setTexture(m_nothing.get());
        }
        // The renderer asks isSubtreeBlocked again after this dirty flag, so it is raised just
        // when the answer flips.
        if (!m_software && blocked != m_blocked) {
            m_blocked = blocked;
            markDirty(DirtySubtreeBlocked);
        }
    }

    void drawDisc(QSGTexture* texture, const QRectF& crop) {
        // Maps the crop into the texture's share of its atlas. With a share starting at 0.5 and
        // 0.25 wide, and a crop from 0.25 that is 0.5 wide, u runs from 0.5625 to 0.6875.
        const QRectF atlas = texture->normalizedTextureSubRect();
        const auto u = [&](qreal x) {
            return static_cast<float>(atlas.x() + (crop.x() + x * crop.width()) * atlas.width());
        };
        const auto v = [&](qreal y) {
            return static_cast<float>(atlas.y() + (crop.y() + y * crop.height()) * atlas.height());
        };
        const auto w = static_cast<float>(m_size.width()), h = static_cast<float>(m_size.height());
        // Half the shorter side: a 40x60 item gets radius 20, and its top left vertex the offset
        // (-20, -30). Offsets are interpolated over the quad, so each fragment knows its place
        // relative to the centre.
        const float radius = std::min(w, h) / 2;
        auto* vertices = static_cast<DiscVertex*>(m_disc->geometry()->vertexData());
        vertices[0] = {0, 0, u(0), v(0), -w / 2, -h / 2, radius};
        vertices[1] = {w, 0, u(1), v(0), w / 2, -h / 2, radius};
        vertices[2] = {0, h, u(0), v(1), -w / 2, h / 2, radius};
        vertices[3] = {w, h, u(1), v(1), w / 2, h / 2, radius};
        static_cast<DiscMaterial*>(m_disc->material())->texture = texture;
        // Vertices and texture were changed in place, which the scene graph does not notice by
        // itself.
        m_disc->markDirty(DirtyGeometry | DirtyMaterial);
    }

    const bool m_software;
    // Set for the software renderer alone. The image node does not own it, so it is kept here.
    std::unique_ptr<QSGTexture> m_nothing;
    QSGGeometryNode* m_disc = nullptr;
    QSGImageNode* m_image = nullptr;
    QPointer<QSGTextureProvider> m_provider;
    QSizeF m_size;
    // Starts true so that the first usable texture counts as a flip and marks the node dirty.
    bool m_blocked = true;
};

}  // namespace

// Without this flag the scene graph would not call updatePaintNode.
RoundPicture::RoundPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void RoundPicture::setSource(QQuickItem* source) {
    if (m_source == source) return;
    m_source = source;
    update();
    emit sourceChanged();
}

// The side that is relatively too long is cut equally at both ends: 200x100 in a square gives
// (0.25, 0, 0.5, 1), 100x200 gives (0, 0.25, 1, 0.5). An empty size yields the whole picture,
// which avoids dividing by zero.
QRectF RoundPicture::cropOf(const QSizeF& picture, const QSizeF& item) {
    if (picture.isEmpty() || item.isEmpty()) return {0, 0, 1, 1};
    const qreal pictureAspect = picture.width() / picture.height();
    const qreal itemAspect = item.width() / item.height();
    if (pictureAspect > itemAspect) {
        const qreal shown = itemAspect / pictureAspect;
        return {(1 - shown) / 2, 0, shown, 1};
    }
    const qreal shown = pictureAspect / itemAspect;
    return {0, (1 - shown) / 2, 1, shown};
}

void RoundPicture::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Shown again after a new picture loaded: its texture may have come at the address of the
    // one it replaced, which the provider does not report as a change.
    if (change == ItemVisibleHasChanged && value.boolValue) update();
}

void RoundPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new vertices, as they are relative to the item.
    if (newGeometry.size() != oldGeometry.size()) update();
}

// Runs on the render thread while the GUI thread waits, so m_source can be read here, and
// textureProvider() must be called from this thread. A node that is no longer wanted has to be
// deleted before returning null. The cast holds because PictureNode is the one type returned.
QSGNode* RoundPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QSGTextureProvider* provider = m_source && m_source->isTextureProvider() ? m_source->textureProvider() : nullptr;
    if (!provider || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<PictureNode*>(old);
    if (!node) node = new PictureNode(window());
    node->follow(provider, size());
    return node;
}

}  // namespace quillo
