#include "store/DataTransfer.h"

#include "store/DataPaths.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

QString freshRoot(const char* name) {
    const QString root = TempHome::makeDir(QString::fromUtf8(name)) + QStringLiteral("/Quillo-AI");
    QDir().mkpath(root);
    DataRoot::set(root);
    return root;
}

TEST(DataTransfer, SizeText) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},          {512, "512 B"},        {1023, "1023 B"},      {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},  {5 * 1048576 + 104858, "5.1 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(DataTransfer, StatisticsCountListsAndSizesOfExistingFiles) {
    freshRoot("stats");
    writeBytes(messageFilePath("A"), R"([{},{},{}])");
    writeBytes(messageFilePath("B"), R"({"not":"a list"})");
    writeBytes(messageFilePath("C"), "[{broken");
    writeBytes(messageFilePath("D"), "");
    writeBytes(messageFilePath("E"), R"([[1,[2]],{"a":[3,4]},"x",null,5] )");
    writeBytes(messageFilePath("F"), "[\"\xff\"]");
    writeBytes(messageFilePath("G"), "[1] [2]");
    const MessageStatistics stats = messageStatistics({"A", "B", "C", "D", "E", "F", "G", "missing"});
    EXPECT_EQ(stats.chats, 8);
    EXPECT_EQ(stats.messages, 3 + 5);
    EXPECT_EQ(stats.bytes, 10 + 16 + 8 + 33 + 5 + 7);
    EXPECT_EQ(messageFileCount("A"), 3);
    EXPECT_EQ(messageFileCount("E"), 5);
    for (const char* uid : {"B", "C", "D", "F", "G", "missing"}) EXPECT_EQ(messageFileCount(uid), 0) << uid;
}

TEST(DataTransfer, CountedCopyReplacesFilesAndCountsFailures) {
    const QString source = TempHome::makeDir("copy-source");
    const QString target = TempHome::makeDir("copy-target");
    writeBytes(source + "/a.json", "new");
    writeBytes(source + "/sub/deeper/b.png", "b");
    writeBytes(source + "/sub/c.txt", "c");
    writeBytes(target + "/a.json", "old");
    writeBytes(target + "/keep.txt", "mine");
    // A folder where a file goes cannot be replaced by a copy, not even by root.
    writeBytes(target + "/sub/c.txt/inside", "x");
    CapturedLog log;
    const CopyCount count = copyFolderCounted(source, target);
    EXPECT_EQ(count.copied, 2);
    EXPECT_EQ(count.failed, 1);
    EXPECT_EQ(readBytes(target + "/a.json"), "new");
    EXPECT_EQ(readBytes(target + "/sub/deeper/b.png"), "b");
    EXPECT_EQ(readBytes(target + "/keep.txt"), "mine");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("文件复制失败(跳过): "))) << log.lines()[0].toStdString();

    const CopyCount none = copyFolderCounted(source + "/absent", target + "/absent");
    EXPECT_EQ(none.copied + none.failed, 0);
    EXPECT_FALSE(QFileInfo::exists(target + "/absent"));
}

TEST(DataTransfer, FolderCopyLogsAndGoesOn) {
    const QString source = TempHome::makeDir("sync-source");
    const QString target = TempHome::makeDir("sync-target") + "/made/here";
    writeBytes(source + "/x.png", "x");
    writeBytes(source + "/y.png", "y");
    writeBytes(target + "/x.png/blocker", "");
    CapturedLog log;
    copyFolder(source, target);
    EXPECT_EQ(readBytes(target + "/y.png"), "y");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("文件同步失败(跳过): ")));
}

TEST(DataTransfer, AvatarRewriteOnlyWritesWhenSomethingChanged) {
    const QString folder = TempHome::makeDir("diy");
    const QString file = folder + "/DIY.json";
    const QByteArray original =
        R"([{"id":100001,"avatar":"/home/u/Quillo-AI/PictureCache/DIY/a.png","x":1},)"
        R"({"id":100002,"avatar":"C:\\Users\\u\\Quillo-AI\\PictureCache\\DIY\\b.png"},)"
        R"({"id":100003,"avatar":"https://host/c.png"},{"id":100004},"odd"])";
    writeBytes(file, original);
    auto portable = [](const QString& a) {
        return a.contains(QLatin1String("PictureCache/DIY/")) || a.contains(QLatin1String("PictureCache\\DIY\\"));
    };
    EXPECT_TRUE(rewriteCustomAvatars(file, portable));
    EXPECT_EQ(readBytes(file),
              R"([{"id":100001,"avatar":"NIY://a.png","x":1},{"id":100002,"avatar":"NIY://b.png"},)"
              R"({"id":100003,"avatar":"https://host/c.png"},{"id":100004},"odd"])");
    const QByteArray unchangedText = readBytes(file);
    EXPECT_FALSE(rewriteCustomAvatars(file, portable));
    EXPECT_EQ(readBytes(file), unchangedText);
    writeBytes(file, "[{broken");
    EXPECT_FALSE(rewriteCustomAvatars(file, portable));
    EXPECT_EQ(readBytes(file), "[{broken");
    EXPECT_FALSE(rewriteCustomAvatars(folder + "/none.json", portable));
}

TEST(DataTransfer, InsideDataRootOnResolvedPaths) {
    const QString root = freshRoot("inside");
    const QString outside = TempHome::makeDir("outside");
    QDir().mkpath(root + "/Users");
    ASSERT_TRUE(QFile::link(root + "/Users", outside + "/link-into-root"));
    struct Case {
        QString path;
        bool inside;
    };
    const Case cases[] = {
        {root, true},
        {root + "/Quillo", true},
        {root + "/Users/not/yet/made/Quillo", true},
        {root + "/../Quillo-AI/Quillo", true},
        {outside + "/link-into-root/Quillo", true},
        {root + "-other/Quillo", false},
        {outside + "/Quillo", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isInsideDataRoot(c.path), c.inside) << c.path.toStdString();
}

}  // namespace
}  // namespace quillo::test
