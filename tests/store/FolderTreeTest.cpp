/*
 * Checks what createFolderTree does with an absent, a partly present and an impossible data root.
 * Each test sets DataRoot before the call, since the function takes no argument and works on that
 * global path. The outcome is read from the folders, the initial files and the captured log.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/DebugLog.h"
#include "store/DataPaths.h"
#include "store/FolderTree.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

namespace {

using quillo::test::CapturedLog;
using quillo::test::readBytes;

TEST(FolderTree, FirstStartCreatesTheTreeAndItsInitialFiles) {
    // Not even the parent "first" is made here, so the call has to create the whole chain of
    // folders.
    const QString root = quillo::test::TempHome::path() + QStringLiteral("/first/Quillo-AI");
    quillo::DataRoot::set(root);
    CapturedLog log;
    quillo::createFolderTree();

    // The complete list is compared, so an extra folder fails the test as well as a missing one.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"AIChat", "ChatTiles", "DIYemotion", "MessageCature", "Messages", "PictureCache",
                           "Resources", "Users"}));
    EXPECT_EQ(readBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json")),
              QByteArray(R"([{"groupName":"默认分组","chatTiles":[]}])"));
    EXPECT_EQ(readBytes(root + QStringLiteral("/Users/DIY.json")), QByteArray("[]"));
    EXPECT_EQ(readBytes(root + QStringLiteral("/Users/Usually.json")), QByteArray("[]"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Users/NickName.json")));
    EXPECT_TRUE(QDir(root + QStringLiteral("/Resources/Avatars")).exists());
    EXPECT_TRUE(QDir(root + QStringLiteral("/Resources/Emotions")).exists());
    EXPECT_FALSE(QDir(root + QStringLiteral("/AIWorkspace")).exists());
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("Custom sensei avatar exists: false")});
    EXPECT_EQ(quillo::senseiAvatarPath(), root + QStringLiteral("/Users/Sensei.png"));
}

TEST(FolderTree, ExistingFoldersAreLeftAsTheyAre) {
    const QString root = quillo::test::TempHome::path() + QStringLiteral("/again/Quillo-AI");
    QDir().mkpath(root + QStringLiteral("/ChatTiles"));
    QDir().mkpath(root + QStringLiteral("/Users"));
    // An empty file is enough, because the log line reports only whether the avatar exists.
    QFile avatar(root + QStringLiteral("/Users/Sensei.png"));
    ASSERT_TRUE(avatar.open(QIODevice::WriteOnly));
    avatar.close();
    quillo::DataRoot::set(root);
    CapturedLog log;
    quillo::createFolderTree();

    // Initial files are written only along with a newly made folder. ChatTiles and Users were
    // already there, so their missing files stay missing, while the absent Resources folders are
    // still added.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Users/DIY.json")));
    EXPECT_TRUE(QDir(root + QStringLiteral("/Resources/Avatars")).exists());
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("Custom sensei avatar exists: true")});
}

TEST(FolderTree, AFolderThatCannotBeMadeStopsTheStart) {
    const QString parent = quillo::test::TempHome::makeDir(QStringLiteral("blocked"));
    QFile asFile(parent + QStringLiteral("/Quillo-AI"));  // the data root is a regular file
    ASSERT_TRUE(asFile.open(QIODevice::WriteOnly));
    asFile.close();
    quillo::DataRoot::set(parent + QStringLiteral("/Quillo-AI"));
    CapturedLog log;
    // The failure reaches the caller as an exception and is not merely logged, so a start cannot
    // go on without its folders.
    EXPECT_THROW(quillo::createFolderTree(), quillo::FolderTreeError);
}

}  // namespace
