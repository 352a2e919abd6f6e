/*
 * Checks the file work behind backup, restore and import: message statistics, folder copies, the
 * rewriting of avatar paths, and the tests whether a folder lies in or overlaps the data root. The
 * tests build real trees below temporary folders and compare the results on disk. Those that use
 * messageFilePath, aiConversationFilePath or the data root checks first call freshRoot, because
 * these functions work from the global DataRoot. Copy failures are provoked with sockets, links
 * and folders in the way, not with permission bits.
 */
#include "store/DataTransfer.h"

#include "store/DataPaths.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace quillo::test {
namespace {

// Puts a "Quillo-AI" folder below one named for the test and makes it the global data root. It has
// to run before any message path is built, or the files would go below the root of an earlier
// test.
QString freshRoot(const char* name) {
    const QString root = TempHome::makeDir(QString::fromUtf8(name)) + QStringLiteral("/Quillo-AI");
    QDir().mkpath(root);
    DataRoot::set(root);
    return root;
}

TEST(DataTransfer, SizeText) {
    // The unit changes at exact powers of 1024, before rounding. 1048575 is still below 1048576,
    // so it stays in KB and rounds up to "1024.0 KB". The last value is 5 MB plus 104858 bytes,
    // about a tenth of a MB, hence "5.1 MB".
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},       {512, "512 B"},         {1023, "1023 B"},    {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5 * 1048576 + 104858, "5.1 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(DataTransfer, StatisticsCountListsAndSizesOfExistingFiles) {
    freshRoot("stats");
    writeBytes(messageFilePath("A"), R"([{},{},{}])");
    writeBytes(messageFilePath("B"), R"({"not":"a list"})");
    writeBytes(messageFilePath("C"), "[{broken");
    writeBytes(messageFilePath("D"), "");
    // Only elements of the outer list count: a list, an object, a string, null and a number make
    // 5, whatever they contain. The trailing space is no error.
    writeBytes(messageFilePath("E"), R"([[1,[2]],{"a":[3,4]},"x",null,5] )");
    writeBytes(messageFilePath("F"), "[\"\xff\"]");
    writeBytes(messageFilePath("G"), "[1] [2]");
    // All eight names count as chats, even the missing file. Messages come from A and E alone,
    // since the others hold no single valid list, but their bytes are still added: B gives 16, C
    // 8, F 5 and G 7.
    const MessageStatistics stats = messageStatistics({"A", "B", "C", "D", "E", "F", "G", "missing"});
    EXPECT_EQ(stats.chats, 8);
    EXPECT_EQ(stats.messages, 3 + 5);
    EXPECT_EQ(stats.bytes, 10 + 16 + 8 + 33 + 5 + 7);
    EXPECT_EQ(messageFileCount("A"), 3);
    EXPECT_EQ(messageFileCount("E"), 5);
    for (const char* uid : {"B", "C", "D", "F", "G", "missing"}) EXPECT_EQ(messageFileCount(uid), 0) << uid;
}

// Every file below a folder, by relative path (links listed, not followed).
QStringList filesBelow(const QString& folder) {
    QStringList names;
    // The System flag is what makes dangling links and sockets appear on Unix, and Hidden adds dot
    // files. Without them a stray entry could stay in the target unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, so the names are sorted to be comparable with a fixed list.
    names.sort();
    return names;
}

// A Unix socket bound at `path`: an entry that no one can open for reading, not even root.
void makeSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the closing zero, which the zeroed struct supplies. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_LT(static_cast<std::size_t>(name.size()), sizeof(address.sun_path)) << path.toStdString();
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding creates the entry in the folder, and it stays there after the descriptor is closed.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(fd);
    ASSERT_EQ(bound, 0) << std::strerror(errno);
}

TEST(DataTransfer, StatisticsCountTheLiveConversationOfEachChat) {
    const QString root = freshRoot("live");
    writeBytes(aiConversationFilePath("ai"), "[{},{}]");
    // This file shares the folder with the conversations but holds an object, so asking for its
    // name below must give 0.
    writeBytes(root + "/AIChat/ai_key.json", R"({"provider":"deepseek","model":"m"})");
    // A chat that has both: the AIChat file is the one it opens and writes; the old one is history.
    writeBytes(aiConversationFilePath("both"), "[{},{},{}]");
    writeBytes(messageFilePath("both"), "[{},{},{},{},{}]");
    writeBytes(messageFilePath("old"), "[{}]");
    // A damaged conversation counts no messages and does not fall back to the older file.
    writeBytes(aiConversationFilePath("damaged"), "[{");
    writeBytes(messageFilePath("damaged"), "[{},{}]");

    // "both" adds 3 messages and 10 bytes, not the 5 messages of its older file as well. "damaged"
    // adds no message, yet its 2 bytes are in the total.
    const MessageStatistics stats = messageStatistics({"ai", "both", "old", "damaged", "none"});
    EXPECT_EQ(stats.chats, 5);
    EXPECT_EQ(stats.messages, 2 + 3 + 1);
    EXPECT_EQ(stats.bytes, 7 + 10 + 4 + 2);
    const std::pair<const char*, int> counts[] = {{"ai", 2},      {"both", 3}, {"old", 1},
                                                  {"damaged", 0}, {"none", 0}, {"ai_key", 0}};
    for (const auto& [uid, count] : counts) EXPECT_EQ(messageFileCount(uid), count) << uid;
}

TEST(DataTransfer, AFileThatCannotBeReadLeavesItsTargetAsItWas) {
    const QString source = TempHome::makeDir("unreadable-source");
    const QString target = TempHome::makeDir("unreadable-target");
    writeBytes(source + "/Users/ok.json", "new");
    // The source entry exists but cannot be opened, so the failure comes from reading and not from
    // writing the target.
    makeSocket(source + "/Users/DIY.json");
    writeBytes(target + "/Users/DIY.json", "[\"mine\"]");
    CapturedLog log;
    const CopyCount count = copyFolderCounted(source, target);
    EXPECT_EQ(count.copied, 1);
    EXPECT_EQ(count.failed, 1);
    // The old text surviving shows that the target is not emptied or removed before the source has
    // been read.
    EXPECT_EQ(readBytes(target + "/Users/DIY.json"), "[\"mine\"]");
    EXPECT_EQ(readBytes(target + "/Users/ok.json"), "new");
    EXPECT_EQ(filesBelow(target), (QStringList{"Users", "Users/DIY.json", "Users/ok.json"}))
        << "no temporary file stays";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("文件复制失败(跳过): "))) << log.lines()[0].toStdString();
}

TEST(DataTransfer, CopiesDoNotFollowLinks) {
    const QString source = TempHome::makeDir("links-source");
    const QString outside = TempHome::makeDir("links-outside");
    writeBytes(outside + "/secret.txt", "secret");
    writeBytes(source + "/Messages/A.json", "[]");
    // Four kinds of link follow: to a file, to a folder, to the folder that contains the link, and
    // to nothing. The third would lead a copy that follows links round in circles.
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", source + "/Messages/B.json"));
    ASSERT_TRUE(QFile::link(outside, source + "/PictureCache"));
    ASSERT_TRUE(QFile::link(source + "/Messages", source + "/Messages/loop"));
    ASSERT_TRUE(QFile::link(source + "/nowhere", source + "/dangling"));

    const QString target = TempHome::makeDir("links-target");
    CapturedLog log;
    const CopyCount count = copyFolderCounted(source, target);
    EXPECT_EQ(count.copied, 1);
    // Each link counts as one failure with one log line, and none leaves an entry in the target.
    EXPECT_EQ(count.failed, 4);
    EXPECT_EQ(filesBelow(target), (QStringList{"Messages", "Messages/A.json"}));
    EXPECT_EQ(log.lines().size(), 4u);

    // The copy without counts has to treat links in the same way.
    const QString synced = TempHome::makeDir("links-synced");
    copyFolder(source, synced);
    EXPECT_EQ(filesBelow(synced), (QStringList{"Messages", "Messages/A.json"}));
}

TEST(DataTransfer, CountedCopyLeavesOutTheSkippedFiles) {
    const QString source = TempHome::makeDir("skip-source");
    const QString target = TempHome::makeDir("skip-target");
    writeBytes(source + "/Users/Settings.json", R"({"accountToken":"t"})");
    writeBytes(source + "/Users/DIY.json", "[]");
    // Skipped files are given as absolute paths and appear in neither count, so leaving one out on
    // purpose does not look like a failure.
    const CopyCount count =
        copyFolderCounted(source, target, {QFileInfo(source + "/Users/Settings.json").absoluteFilePath()});
    EXPECT_EQ(count.copied, 1);
    EXPECT_EQ(count.failed, 0);
    EXPECT_EQ(filesBelow(target), (QStringList{"Users", "Users/DIY.json"}));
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
    // a.json and b.png are copied, the latter into folders that did not exist in the target; c.txt
    // is the one failure. Files found only in the target, such as keep.txt, are left alone.
    EXPECT_EQ(count.copied, 2);
    EXPECT_EQ(count.failed, 1);
    EXPECT_EQ(readBytes(target + "/a.json"), "new");
    EXPECT_EQ(readBytes(target + "/sub/deeper/b.png"), "b");
    EXPECT_EQ(readBytes(target + "/keep.txt"), "mine");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("文件复制失败(跳过): "))) << log.lines()[0].toStdString();

    // A source folder that does not exist counts as nothing to do, not as a failure, and no empty
    // target is created for it.
    const CopyCount none = copyFolderCounted(source + "/absent", target + "/absent");
    EXPECT_EQ(none.copied + none.failed, 0);
    EXPECT_FALSE(QFileInfo::exists(target + "/absent"));
}

TEST(DataTransfer, FolderCopyLogsAndGoesOn) {
    const QString source = TempHome::makeDir("sync-source");
    const QString target = TempHome::makeDir("sync-target") + "/made/here";
    writeBytes(source + "/x.png", "x");
    writeBytes(source + "/y.png", "y");
    // A folder named x.png makes that one copy fail; y.png arriving all the same shows that the
    // rest is still processed.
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
    // The second path is in Windows form, with each backslash doubled as JSON requires. The later
    // entries must come through untouched: a web address, an object without an avatar, and an
    // element that is no object.
    const QByteArray original = R"([{"id":100001,"avatar":"/home/u/Quillo-AI/PictureCache/DIY/a.png","x":1},)"
                                R"({"id":100002,"avatar":"C:\\Users\\u\\Quillo-AI\\PictureCache\\DIY\\b.png"},)"
                                R"({"id":100003,"avatar":"https://host/c.png"},{"id":100004},"odd"])";
    writeBytes(file, original);
    // The caller decides with this function which avatars are rewritten. It sees the decoded text,
    // so it looks for single backslashes.
    auto portable = [](const QString& a) {
        return a.contains(QLatin1String("PictureCache/DIY/")) || a.contains(QLatin1String("PictureCache\\DIY\\"));
    };
    EXPECT_TRUE(rewriteCustomAvatars(file, portable));
    EXPECT_EQ(readBytes(file), R"([{"id":100001,"avatar":"NIY://a.png","x":1},{"id":100002,"avatar":"NIY://b.png"},)"
                               R"({"id":100003,"avatar":"https://host/c.png"},{"id":100004},"odd"])");
    const QByteArray unchangedText = readBytes(file);
    // The rewritten form matches neither pattern, so a second run finds nothing to change and
    // returns false.
    EXPECT_FALSE(rewriteCustomAvatars(file, portable));
    EXPECT_EQ(readBytes(file), unchangedText);
    writeBytes(file, "[{broken");
    // Text that does not parse gives the same answer as no change, and the file keeps its bytes.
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
    // The folders need not exist yet, and ".." and links are resolved before comparing.
    // "Quillo-AI-other" begins with the same text as the root but is a different folder, so a
    // plain prefix comparison would be wrong.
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

TEST(DataTransfer, OverlapWithTheDataRootOnResolvedPaths) {
    const QString root = freshRoot("overlap");
    const QString home = QFileInfo(root).path();
    const QString outside = TempHome::makeDir("overlap-outside");
    QDir().mkpath(root + "/Users");
    ASSERT_TRUE(QFile::link(root, outside + "/to-root"));
    ASSERT_TRUE(QFile::link(home, outside + "/to-home"));
    struct Case {
        QString path;
        bool overlaps;
    };
    // Unlike isInsideDataRoot, this also counts folders that contain the root, such as its parent
    // and "/". home + "/Quillo" is the reverse prefix trap: the root's path begins with that text
    // without lying below it.
    const Case cases[] = {
        {root, true},
        {root + "/", true},
        {root + "/Users", true},
        {root + "/Users/Quillo", true},
        {home, true},
        {"/", true},
        {outside + "/to-root", true},
        {outside + "/to-home", true},
        {outside + "/to-home/Quillo-AI/Users", true},
        {root + "-other", false},
        {home + "/Quillo", false},
        {outside, false},
    };
    for (const Case& c : cases) EXPECT_EQ(overlapsDataRoot(c.path), c.overlaps) << c.path.toStdString();
}

}  // namespace
}  // namespace quillo::test
