#include <gtest/gtest.h>

#include <QDir>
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

    ShippedPictureProvider provider(folder);
    const Case cases[] = {
        {"icon/wide.png", {}, {600, 300}, {600, 300}},
        {"icon/wide.png", {300, 300}, {300, 150}, {600, 300}},    // fits within, keeps its shape
        {"icon/wide.png", {0, 100}, {200, 100}, {600, 300}},      // one side given
        {"icon/wide.png", {1200, 1200}, {600, 300}, {600, 300}},  // never larger than it is
        {"icon/missing.png", {}, {}, {}},
        {"icon/plain", {}, {}, {}},
        {"icon/fake.bmp", {}, {}, {}},
        {"../outside.png", {}, {}, {}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        QSize own(-5, -5);
        const QImage image = provider.requestImage(QString::fromLatin1(c.id), &own, c.requested);
        if (c.expected.isValid())
            EXPECT_EQ(image.size(), c.expected) << c.id;
        else
            EXPECT_TRUE(image.isNull()) << c.id;
        EXPECT_EQ(own, c.own.isValid() ? c.own : QSize()) << c.id;
    }
}

}  // namespace
