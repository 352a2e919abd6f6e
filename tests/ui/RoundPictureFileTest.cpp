/*
 * Checks roundPictureFile by reading back the square picture it writes into a folder, whether the
 * source is a path, a file address or a web address. A web address gives a file only once
 * PictureNetworkCache holds the picture, so the first test calls once before the download and
 * again after it. The loopback server's request count then shows that the second call fetched
 * nothing. The other test feeds sources that must leave no file behind.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "ui/PictureNetworkCache.h"
#include "ui/RoundPictureFile.h"

namespace {

using namespace quillo;
using namespace quillo::test;

QImage filled(const QColor& colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An ASSERT here returns from this helper only, so the calling test carries on; the first one
// guards the dereferences of the optional below.
void expectRound(const std::optional<QString>& file, const QString& folder, const QColor& middle, int size) {
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(QFileInfo(*file).absolutePath(), QDir(folder).absolutePath());
    const QImage written(*file);
    ASSERT_EQ(written.size(), QSize(size, size));
    EXPECT_EQ(written.pixelColor(size / 2, size / 2), middle);
    EXPECT_EQ(written.pixelColor(0, 0).alpha(), 0) << "the corners are cut away";
    EXPECT_EQ(written.pixelColor(size - 1, size - 1).alpha(), 0);
}

TEST(RoundPictureFile, FromAFileAFileAddressAndAKeptDownload) {
    const QString home = TempHome::makeDir(QStringLiteral("pictures"));
    const QString folder = home + QStringLiteral("/round");
    const QString picture = home + QStringLiteral("/wide.png");
    // A wide picture: its middle square is what shows.
    QImage wide = filled(Qt::blue, 90, 30);
    // Columns 30 to 59 are the centred square of the 90x30 picture, as (90 - 30) / 2 = 30.
    for (int x = 30; x < 60; ++x)
        for (int y = 0; y < 30; ++y) wide.setPixelColor(x, y, QColor(10, 200, 30));
    ASSERT_TRUE(wide.save(picture));

    expectRound(roundPictureFile(picture, folder, 64), folder, QColor(10, 200, 30), 64);
    const std::optional<QString> byAddress = roundPictureFile(QUrl::fromLocalFile(picture).toString(), folder, 64);
    expectRound(byAddress, folder, QColor(10, 200, 30), 64);
    // The same picture is written once.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);

    // A picture an avatar view downloaded before: read from the picture cache, no request made.
    LoopbackServer server;
    QByteArray png;
    {
        // The inner block destroys the buffer before its bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        filled(QColor(250, 200, 0), 40, 40).save(&buffer, "PNG");
    }
    server.reply("GET", "/avatar.png", 200, png.toStdString(), "image/png");
    const QUrl address = server.url(QStringLiteral("/avatar.png"));
    EXPECT_FALSE(roundPictureFile(address.toString(), folder).has_value()) << "never downloaded";
    PictureNetworkCache cache;
    std::unique_ptr<QNetworkAccessManager> manager(cache.create(nullptr));
    // Declared after the manager, so destroyed before it; the manager is the reply's parent and
    // would otherwise delete it first.
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(address)));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);
    // Counted after the download, so any later request must come from roundPictureFile.
    const std::size_t asked = server.requests().size();
    // With no size passed, the side is expected to be 128.
    expectRound(roundPictureFile(address.toString(), folder), folder, QColor(250, 200, 0), 128);
    EXPECT_EQ(server.requests().size(), asked);
}

TEST(RoundPictureFile, NothingForWhatIsNotAPictureOfThisMachine) {
    const QString home = TempHome::makeDir(QStringLiteral("pictures"));
    const QString folder = home + QStringLiteral("/round");
    const QString text = home + QStringLiteral("/note.png");
    {
        // Leaving the block closes the file, which flushes the text to disk before it is read.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    for (const QString& address : {QString(), home + QStringLiteral("/missing.png"), text,
                                   QStringLiteral("qrc:/no/such/picture.png"), QStringLiteral("relative/a.png")})
        EXPECT_FALSE(roundPictureFile(address, folder).has_value()) << address.toStdString();
    // The list is also empty when the folder was never created.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

}  // namespace
