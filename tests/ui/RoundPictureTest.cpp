#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>

#include <cmath>

#include "support/RunTask.h"
#include "support/TempHome.h"
#include "ui/PictureScene.h"
#include "ui/RoundPicture.h"

namespace {

using quillo::RoundPicture;
using quillo::test::PictureScene;

const QByteArray kAvatarScene = R"(
import QtQuick
import Quillo.Ui
Item {
    property url picture
    property bool marked
    width: 200
    height: 100
    AvatarView {
        objectName: "avatar"
        x: 10
        y: 10
        size: 64
        source: parent.picture
        highlight: parent.marked
    }
}
)";

// A picture of `size` in blue with a yellow square in its middle: what the avatar shows at its
// centre and near its edges is told apart.
QString writePicture(const QString& name, const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    const int side = std::min(size.width(), size.height()) / 4;
    painter.fillRect(QRect(QPoint(size.width() / 2 - side / 2, size.height() / 2 - side / 2), QSize(side, side)),
                     Qt::yellow);
    painter.end();
    const QString path = quillo::test::TempHome::makeDir(QStringLiteral("round")) + u'/' + name;
    EXPECT_TRUE(image.save(path));
    return path;
}

QImage grab(QQuickItem* item) {
    QSharedPointer<QQuickItemGrabResult> result = item->grabToImage();
    if (!result) return {};
    bool ready = false;
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&ready] { ready = true; });
    quillo::test::spinUntil([&ready] { return ready; });
    return result->image().convertToFormat(QImage::Format_ARGB32);
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8 && std::abs(a.alpha() - b.alpha()) <= 8;
}

TEST(RoundPicture, CropsAPictureOfAnyShapeAroundItsCentre) {
    const struct {
        QSizeF picture, item;
        QRectF crop;
    } cases[] = {
        {{100, 100}, {50, 50}, {0, 0, 1, 1}},
        {{200, 100}, {50, 50}, {0.25, 0, 0.5, 1}},    // wide: the middle half of its width
        {{100, 400}, {50, 50}, {0, 0.375, 1, 0.25}},  // tall: the middle quarter of its height
        {{100, 100}, {100, 50}, {0, 0.25, 1, 0.5}},   // a wide item shows a band of a square one
        {{0, 0}, {50, 50}, {0, 0, 1, 1}},             // nothing to crop yet
    };
    for (const auto& c : cases) {
        const QRectF crop = RoundPicture::cropOf(c.picture, c.item);
        EXPECT_NEAR(crop.x(), c.crop.x(), 1e-9) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(crop.y(), c.crop.y(), 1e-9) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(crop.width(), c.crop.width(), 1e-9) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(crop.height(), c.crop.height(), 1e-9) << c.picture.width() << "x" << c.picture.height();
    }
}

// Under the scene graph's shaders (OpenGL, as the application draws) the avatar is a disc: the
// corners of its square are transparent, the picture inside the circle is drawn as it is, and the
// picker's tint lies on the disc only. The software renderer (offscreen tests) has no shaders and
// shows the picture square; that is checked there instead, so both renderers show the picture.
TEST(RoundPicture, AvatarCutsSquareAndWidePicturesToADiscWithTransparentCorners) {
    const struct {
        const char* name;
        QSize size;
        bool marked;
    } cases[] = {
        {"square.png", {128, 128}, false},
        {"wide.png", {256, 128}, false},
        {"marked.png", {128, 128}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writePicture(QString::fromLatin1(c.name), c.size);
        PictureScene scene(kAvatarScene, {{QStringLiteral("picture"), QUrl::fromLocalFile(path)},
                                          {QStringLiteral("marked"), c.marked}});
        ASSERT_EQ(scene.settledStatus("avatarPicture"), 1);
        auto* avatar = qobject_cast<QQuickItem*>(scene.find("avatar"));
        ASSERT_NE(avatar, nullptr);
        const bool shaders = avatar->window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;

        // The picture's texture reaches the round picture a frame after it loaded.
        QImage shot;
        quillo::test::spinUntil([&] {
            shot = grab(avatar);
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2).alpha() == 255;
        });
        ASSERT_EQ(shot.size(), QSize(64, 64) * avatar->window()->effectiveDevicePixelRatio());
        const int side = shot.width();
        const auto at = [&](double x, double y) {
            return shot.pixelColor(static_cast<int>(x * (side - 1) + 0.5), static_cast<int>(y * (side - 1) + 0.5));
        };

        // The centre shows the picture's own middle, tinted only where the picker marks it.
        const QColor centre = at(0.5, 0.5);
        EXPECT_EQ(near(centre, Qt::yellow), !c.marked) << centre.name(QColor::HexArgb).toStdString();
        // Just inside the circle, towards a corner and at an edge's middle: the picture.
        for (const QPointF inside : {QPointF(0.5 - 0.3, 0.5 - 0.3), QPointF(0.03, 0.5), QPointF(0.5, 0.97)}) {
            const QColor colour = at(inside.x(), inside.y());
            EXPECT_EQ(colour.alpha(), 255) << inside.x() << "," << inside.y();
            if (!c.marked) {
                EXPECT_TRUE(near(colour, Qt::blue)) << colour.name(QColor::HexArgb).toStdString();
            }
        }
        // The corners, and a point just outside the circle on the diagonal.
        for (const QPointF corner : {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1), QPointF(0.13, 0.13)}) {
            const QColor colour = at(corner.x(), corner.y());
            if (shaders) {
                EXPECT_EQ(colour.alpha(), 0) << corner.x() << "," << corner.y();
            } else if (!c.marked) {
                EXPECT_TRUE(near(colour, Qt::blue)) << colour.name(QColor::HexArgb).toStdString();
            }
        }
    }
}

}  // namespace
