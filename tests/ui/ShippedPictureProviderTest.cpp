#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include "support/TempHome.h"
#include "ui/ShippedPictureProvider.h"

namespace {

using quillo::ShippedPictureProvider;

struct Case {
    const char* id;
    QSize requested;
    QSize expected;  // of the picture read; invalid for none
    QSize own;       // what `size` reports
    QColor colour = Qt::red;
};

TEST(ShippedPictureProvider, ReadsByTheSuffixScaledToFitAndRefusesWhatItCannotServe) {
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("shipped"));
    QDir().mkpath(folder + QStringLiteral("/icon"));
    QImage wide(600, 300, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(folder + QStringLiteral("/icon/wide.png")));
    ASSERT_TRUE(wide.save(folder + QStringLiteral("/icon/plain"), "PNG"));
    // A picture whose suffix lies is not read as something else.
    ASSERT_TRUE(wide.save(folder + QStringLiteral("/icon/fake.bmp"), "PNG"));
    ASSERT_TRUE(wide.save(QDir(folder).filePath(QStringLiteral("../outside.png"))));
    // A logo with a companion for dense screens, told apart by its colour; and one whose
    // companion is damaged.
    QImage small(100, 100, QImage::Format_ARGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(folder + QStringLiteral("/icon/logo.png")));
    ASSERT_TRUE(small.save(folder + QStringLiteral("/icon/broken.png")));
    QImage dense(200, 200, QImage::Format_ARGB32);
    dense.fill(Qt::blue);
    ASSERT_TRUE(dense.save(folder + QStringLiteral("/icon/logo@2x.png")));
    QFile damaged(folder + QStringLiteral("/icon/broken@2x.png"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly) && damaged.write("not a picture") > 0);
    damaged.close();

    ShippedPictureProvider provider(folder);
    const Case cases[] = {
        {"icon/wide.png", {}, {600, 300}, {600, 300}},
        {"icon/wide.png", {300, 300}, {300, 150}, {600, 300}},    // fits within, keeps its shape
        {"icon/wide.png", {0, 100}, {200, 100}, {600, 300}},      // one side given
        {"icon/wide.png", {1200, 1200}, {600, 300}, {600, 300}},  // never larger than it is
        {"icon/logo.png", {}, {100, 100}, {100, 100}},
        {"icon/logo.png", {100, 100}, {100, 100}, {100, 100}},            // the plain one suffices
        {"icon/logo.png", {200, 200}, {200, 200}, {200, 200}, Qt::blue},  // a dense screen
        {"icon/logo.png", {150, 0}, {150, 150}, {200, 200}, Qt::blue},    // scaled from the larger
        {"icon/logo@2x.png", {}, {200, 200}, {200, 200}, Qt::blue},       // asked for by name
        {"icon/broken.png", {200, 200}, {100, 100}, {100, 100}},          // companion unreadable
        {"icon/missing.png", {}, {}, {}},
        {"icon/plain", {}, {}, {}},
        {"icon/fake.bmp", {}, {}, {}},
        {"../outside.png", {}, {}, {}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        QSize own(-5, -5);
        const QImage image = provider.requestImage(QString::fromLatin1(c.id), &own, c.requested);
        if (c.expected.isValid()) {
            EXPECT_EQ(image.size(), c.expected) << c.id;
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.colour) << c.id;
        } else
            EXPECT_TRUE(image.isNull()) << c.id;
        EXPECT_EQ(own, c.own.isValid() ? c.own : QSize()) << c.id;
    }
}

}  // namespace
