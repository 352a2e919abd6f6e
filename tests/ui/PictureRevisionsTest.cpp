#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QUrl>

#include "PictureScene.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"
#include "ui/PictureRevisions.h"

namespace {

using namespace quillo;
using namespace quillo::test;

QString queryOf(const QString& address) { return QUrl(address).query(); }
QString fileOf(const QString& address) { return QUrl(address).toLocalFile(); }

// Revisions last for the process: each run of a case (--gtest_repeat) takes files never seen.
QString freshFolder(const QString& name) {
    static int runs = 0;
    return TempHome::makeDir(name + QString::number(++runs));
}

TEST(PictureRevisions, AddressNamesTheFileAndChangesOnlyWhenThatFileIsReplaced) {
    PictureRevisions& revisions = quillo::test::services().pictureRevisions();
    const QString folder = freshFolder(QStringLiteral("revisions 地址 "));
    // Spaces, CJK and URL delimiters in names must survive the round trip through an address.
    for (const QString& name :
         {QStringLiteral("plain.png"), QStringLiteral("头像 1.png"), QStringLiteral("a#b?c%d.png")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + QLatin1Char('/') + name;
        const QString before = revisions.addressOf(path);
        EXPECT_TRUE(before.startsWith(QStringLiteral("file:///")));
        EXPECT_EQ(fileOf(before), path);
        EXPECT_EQ(queryOf(before), QString());

        QSignalSpy spy(&revisions, &PictureRevisions::changed);
        const int revision = revisions.revision();
        revisions.replaced(path);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), path);
        EXPECT_EQ(revisions.revision(), revision + 1);
        const QString after = revisions.addressOf(path);
        EXPECT_EQ(fileOf(after), path);
        EXPECT_EQ(queryOf(after), QStringLiteral("v=1"));

        // Another spelling of the same file is the same file.
        revisions.replaced(QUrl::fromLocalFile(path).toString());
        EXPECT_EQ(queryOf(revisions.addressOf(folder + QStringLiteral("/./") + name)), QStringLiteral("v=2"));
    }
    EXPECT_EQ(queryOf(revisions.addressOf(folder + QStringLiteral("/untouched.png"))), QString());
    EXPECT_EQ(revisions.addressOf(QString()), QString());
}

// Two views of a file written over: the decoded picture stays under the old address, and both
// views draw the new picture once the replacement is announced.
TEST(PictureRevisions, EveryViewOfAReplacedFileRedraws) {
    const QString path = freshFolder(QStringLiteral("revisions-views-")) + QStringLiteral("/avatar.png");
    writeBytes(path, pngOf(Qt::red));
    PictureScene scene(R"(
        import QtQuick
        import Quillo.Ui
        Item {
            width: 200; height: 100
            required property string path
            property url stale
            Image {
                objectName: "first"
                width: 40; height: 40
                source: PictureRevisions.revision >= 0 ? PictureRevisions.addressOf(parent.path) : ""
            }
            Image {
                objectName: "second"
                x: 50; width: 40; height: 40
                source: PictureRevisions.revision >= 0 ? PictureRevisions.addressOf(parent.path) : ""
            }
            Image {
                objectName: "third"
                x: 100; width: 40; height: 40
                source: parent.stale
            }
        })",
                       {{QStringLiteral("path"), path}});
    ASSERT_NE(scene.root(), nullptr);
    ASSERT_EQ(scene.settledStatus("first"), 1);
    ASSERT_EQ(scene.settledStatus("second"), 1);
    EXPECT_EQ(scene.colourAt("first"), QColor(Qt::red));

    writeBytes(path, pngOf(Qt::blue));
    // Without the announcement the old address still gives the old picture.
    scene.root()->setProperty("stale", QUrl(quillo::test::services().pictureRevisions().addressOf(path)));
    ASSERT_EQ(scene.settledStatus("third"), 1);
    EXPECT_EQ(scene.colourAt("third"), QColor(Qt::red));

    quillo::test::services().pictureRevisions().replaced(path);
    for (const char* view : {"first", "second"}) {
        SCOPED_TRACE(view);
        ASSERT_EQ(scene.settledStatus(view), 1);
        EXPECT_EQ(scene.colourAt(view), QColor(Qt::blue));
        EXPECT_EQ(queryOf(scene.find(view)->property("source").toUrl().toString()), QStringLiteral("v=1"));
    }
}

}  // namespace
