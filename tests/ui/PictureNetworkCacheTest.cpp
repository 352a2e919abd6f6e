/*
 * Checks, against a loopback HTTP server, that pictures fetched through PictureNetworkCache are
 * kept on disk and found again by other managers, other factories and a later QML engine. Apart
 * from the default-folder test, the tests take emptied folders from TempHome::makeDir, so a hit
 * can only come from a download made in the same test. Most evidence is indirect: the reply's
 * cache attribute, the number of requests the server saw, or a picture that still appears once the
 * server is gone. Network replies finish only while the event loop turns, hence the waits through
 * spinUntil.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

#include <atomic>
#include <memory>

#include "PictureScene.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "ui/PictureNetworkCache.h"

namespace {

using namespace quillo;
using namespace quillo::test;

// The error starts as a failure, so a result that nobody filled in cannot pass for a successful
// download.
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    QByteArray body;
    bool fromCache = false;
};

// One GET through a manager of the factory, as an image view makes it.
Fetched fetch(PictureNetworkCache& factory, const QUrl& url) {
    // Each call makes its own manager, so a hit has to come from what the factory's managers
    // share. The reply is declared second and destroyed first, while the manager that is its
    // parent still exists.
    std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); })) << url.toString().toStdString();
    return Fetched{reply->error(), reply->readAll(),
                   reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()};
}

int filesBelow(const QString& folder) {
    int count = 0;
    // The iterator starts before the first entry, so next() in the loop step is what moves it on.
    // A folder that does not exist counts as 0.
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++count;
    return count;
}

// The address is a required property, so every scene has to supply it at creation. The image is
// bound to it, which lets a test load another picture by setting the property on the root.
const QByteArray sceneQml = R"(
    import QtQuick
    Item {
        width: 200; height: 100
        required property url address
        Image {
            objectName: "picture"
            width: 40; height: 40
            source: parent.address
            // Decoded pictures are shared across engines; this one must come from the cache folder.
            cache: false
        }
    })";

TEST(PictureNetworkCache, LivesInTheUserCacheFolderAndHoldsTwoHundredMegabytes) {
    const QString folder = PictureNetworkCache::defaultFolder();
    EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures"));
    // The default factory below writes into this folder, so it must lie in the temporary home and
    // not in the cache of whoever runs the tests.
    EXPECT_TRUE(folder.startsWith(TempHome::path() + QLatin1Char('/'))) << folder.toStdString();

    // Binary megabytes: 200 * 1024 * 1024 is 209,715,200 bytes.
    EXPECT_EQ(PictureNetworkCache::maximumSize, 200LL * 1024 * 1024);

    PictureNetworkCache factory;
    LoopbackServer server;
    server.reply("GET", "/avatar.png", 200, pngOf(Qt::red).toStdString(), "image/png");
    ASSERT_EQ(fetch(factory, server.url(QStringLiteral("/avatar.png"))).error, QNetworkReply::NoError);
    // The manager that loaded the picture is already destroyed, so this counts what stays on disk
    // without it.
    EXPECT_GT(filesBelow(folder), 0);
}

// The managers of every loader thread, and a second factory on the same folder, see one cache:
// what one kept the others find at once, and the size is counted once.
TEST(PictureNetworkCache, EveryManagerOfAFolderSharesOneCache) {
    const QString folder = TempHome::makeDir(QStringLiteral("picture-cache-shared"));
    LoopbackServer server;
    server.reply("GET", "/a.png", 200, pngOf(Qt::red).toStdString(), "image/png");
    const QUrl url = server.url(QStringLiteral("/a.png"));
    PictureNetworkCache factory(folder);
    std::unique_ptr<QNetworkAccessManager> first(factory.create(nullptr));
    std::unique_ptr<QNetworkAccessManager> second(factory.create(nullptr));
    PictureNetworkCache again(folder);
    std::unique_ptr<QNetworkAccessManager> third(again.create(nullptr));
    // All three managers exist before the download. This miss shows that the hits below come from
    // the request made through the first one and not from something left in the folder.
    EXPECT_FALSE(second->cache()->metaData(url).isValid());

    std::unique_ptr<QNetworkReply> reply(first->get(QNetworkRequest(url)));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(second->cache()->metaData(url).isValid());
    EXPECT_TRUE(third->cache()->metaData(url).isValid());
    // Without this check the two comparisons below would also hold for three empty caches.
    EXPECT_GT(first->cache()->cacheSize(), 0);
    EXPECT_EQ(second->cache()->cacheSize(), first->cache()->cacheSize());
    EXPECT_EQ(third->cache()->cacheSize(), first->cache()->cacheSize());
}

// The application's image views, restarted with the server gone, still show a picture they
// loaded once; a picture never loaded fails as before.
TEST(PictureNetworkCache, ImageViewShowsAPictureSeenOnceAfterRestartWithoutServer) {
    const QString folder = TempHome::makeDir(QStringLiteral("picture-cache-restart"));
    auto server = std::make_unique<LoopbackServer>();
    // The path is a pattern that matches both addresses, so the unseen picture would load if the
    // server were running. Its failure at the end therefore shows that neither server nor cache
    // supplied it.
    server->reply("GET", "/(avatar|other)\\.png", 200, pngOf(QColor(0, 200, 0)).toStdString(), "image/png");
    const QUrl seen = server->url(QStringLiteral("/avatar.png"));
    const QUrl unseen = server->url(QStringLiteral("/other.png"));
    {
        // Declared before the scene, so the factory outlives the engine it is installed in. The
        // block ends both before the restart.
        PictureNetworkCache factory(folder);
        PictureScene scene(sceneQml, {{QStringLiteral("address"), seen}},
                           [&](QQmlEngine& engine) { factory.install(engine); });
        ASSERT_EQ(scene.settledStatus("picture"), 1);
        EXPECT_EQ(scene.colourAt("picture"), QColor(0, 200, 0));
    }
    EXPECT_GT(filesBelow(folder), 0);
    // From here on only the folder can supply the picture. Both addresses were taken earlier
    // because they carry this server's port, and a cached picture is found by its full address.
    server.reset();

    PictureNetworkCache restarted(folder);
    PictureScene again(sceneQml, {{QStringLiteral("address"), seen}},
                       [&](QQmlEngine& engine) { restarted.install(engine); });
    ASSERT_EQ(again.settledStatus("picture"), 1);
    EXPECT_EQ(again.colourAt("picture"), QColor(0, 200, 0));

    again.root()->setProperty("address", unseen);
    EXPECT_EQ(again.settledStatus("picture"), 3);
}

TEST(PictureNetworkCache, AKeptPictureIsNotDownloadedAgain) {
    const QString folder = TempHome::makeDir(QStringLiteral("picture-cache-reuse"));
    LoopbackServer server;
    const QByteArray png = pngOf(Qt::blue);
    server.reply("GET", "/sticker.png", 200, png.toStdString(), "image/png");
    const QUrl url = server.url(QStringLiteral("/sticker.png"));

    PictureNetworkCache factory(folder);
    const Fetched first = fetch(factory, url);
    ASSERT_EQ(first.error, QNetworkReply::NoError);
    EXPECT_EQ(first.body, png);
    EXPECT_FALSE(first.fromCache);

    // A second manager, as a second engine or loader thread would have.
    const Fetched second = fetch(factory, url);
    EXPECT_EQ(second.body, png);
    EXPECT_TRUE(second.fromCache);
    // Two fetches, one request: the second never reached the server.
    EXPECT_EQ(server.requests().size(), 1u);

    // Requests that ask for the network themselves get it.
    std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
    QNetworkRequest fresh(url);
    fresh.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply> reply(manager->get(fresh));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), png);
    // The count is the proof here, as the bytes would be the same from the cache.
    EXPECT_EQ(server.requests().size(), 2u);
}

// An answer that is not the picture never stands in for it: the next view downloads it again.
TEST(PictureNetworkCache, FailedDownloadsAndPagesAreNotKept) {
    const QByteArray png = pngOf(Qt::yellow);
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> fail;
    };
    const std::vector<Case> cases = {
        {"not found",
         [](httplib::Response& res) { LoopbackServer::sendWhole(res, 404, "no such picture", "text/plain"); }},
        {"server error",
         [](httplib::Response& res) { LoopbackServer::sendWhole(res, 502, "<html>bad gateway</html>", "text/html"); }},
        {"sign-in page",
         [](httplib::Response& res) {
             // The status is 200, so only the content type tells this page from a picture.
             LoopbackServer::sendWhole(res, 200, "<html>please sign in</html>", "text/html; charset=utf-8");
         }},
        {"not a picture type",
         [](httplib::Response& res) {
             LoopbackServer::sendWhole(res, 200, R"({"error":"busy"})", "application/json");
         }},
        {"truncated",
         [&](httplib::Response& res) {
             // Status and type are those of a good answer; half the bytes go out with the full
             // size given as the length, so only the shortfall gives it away.
             LoopbackServer::sendTruncated(res, 200, png.left(png.size() / 2).toStdString(), png.size(), "image/png");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // The handler runs on the server's threads, hence the atomic. It also holds its own share
        // of the counter, because the local pointer is destroyed before the server, which is
        // declared earlier.
        auto calls = std::make_shared<std::atomic<int>>(0);
        server.get("/face.png", [&, calls](const httplib::Request&, httplib::Response& res) {
            // The value before the increment decides: the first request reads 0 and gets the bad
            // answer, the second reads 1 and gets the picture.
            if ((*calls)++ == 0) {
                c.fail(res);
            } else {
                LoopbackServer::sendWhole(res, 200, png.toStdString(), "image/png");
            }
        });
        const QUrl url = server.url(QStringLiteral("/face.png"));
        // makeDir empties the folder, so no case starts with the picture the case before it
        // stored.
        PictureNetworkCache factory(TempHome::makeDir(QStringLiteral("picture-cache-failed")));

        // Only the body is compared, since the pages sent with status 200 need not produce a
        // network error.
        EXPECT_NE(fetch(factory, url).body, png);
        const Fetched retried = fetch(factory, url);
        EXPECT_EQ(retried.error, QNetworkReply::NoError);
        EXPECT_EQ(retried.body, png);
        EXPECT_FALSE(retried.fromCache);
        EXPECT_TRUE(fetch(factory, url).fromCache);
        // Three fetches, two requests: the bad answer, the retry, then a hit. Had the bad answer
        // been kept, the retry would have come from the cache and the count would be 1.
        EXPECT_EQ(calls->load(), 2);
    }
}

}  // namespace
