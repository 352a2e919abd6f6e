#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

#include "support/RunTask.h"
#include "support/services/TestServices.h"

namespace quillo::test {

// A PNG filled with one colour.
inline QByteArray pngOf(const QColor& colour, int side = 16) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One QML scene in its own engine, drawn in an offscreen window, so a test sees the pixels an
// image view shows.
class PictureScene {
public:
    // `prepare` runs on the engine before the scene is made (install factories there).
    template <typename Prepare>
    PictureScene(const QByteArray& qml, const QVariantMap& properties, Prepare&& prepare) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        quillo::test::services().provideTo(m_engine);
        prepare(m_engine);
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/picture-scene.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(200, 100);
        m_window.show();
    }
    PictureScene(const QByteArray& qml, const QVariantMap& properties = {})
        : PictureScene(qml, properties, [](QQmlEngine&) {}) {}
    ~PictureScene() { m_root.reset(); }

    QQuickItem* root() const { return m_root.get(); }
    QObject* find(const char* name) const {
        return m_root ? m_root->findChild<QObject*>(QLatin1String(name)) : nullptr;
    }

    // Waits until the named Image has loaded or failed; its final status.
    int settledStatus(const char* name) const {
        QObject* image = find(name);
        if (!image) return -1;
        spinUntil([image] {
            const int status = image->property("status").toInt();
            return status == 1 || status == 3;  // Image.Ready, Image.Error
        });
        return image->property("status").toInt();
    }

    // The colour drawn at the middle of the named item.
    QColor colourAt(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(find(name));
        if (!item) return {};
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return m_window.grabWindow().pixelColor(centre.toPoint());
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

}  // namespace quillo::test
