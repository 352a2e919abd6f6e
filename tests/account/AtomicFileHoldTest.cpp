/*
 * Covers the hold that pauses saves and deletions below one folder, and the draining of queued
 * saves. The held folder is state shared by the whole process, so the tests that set it release it
 * again with an empty path before they end. The debug sink is treated the same way, since it
 * refers to a local list.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

namespace quillo::test {
namespace {

TEST(AtomicFileHold, HeldFolderWritesNothingAndSaysSo) {
    const QString base = TempHome::makeDir(QStringLiteral("hold"));
    QStringList lines;
    setDebugLogSink([&](const QString& line) { lines.append(line); });
    // Given with a trailing slash here and without one in the next test; both forms must hold the
    // same files.
    holdWritesBelow(base + QStringLiteral("/root/"));

    const WriteResult held =
        runTask(writeFileSerialized(base + QStringLiteral("/root/Users/a.json"), QByteArray("new")));
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.error,
              QStringLiteral("保存已暂停（重启应用后恢复）: ") + base + QStringLiteral("/root/Users/a.json"));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/root/Users/a.json")));
    // The log gets the very text the caller gets, and gets it once.
    EXPECT_EQ(lines, QStringList{held.error});

    // A sibling whose name merely starts the same, and anything elsewhere, still saves.
    for (const QString& path : {base + QStringLiteral("/rootless/b.json"), base + QStringLiteral("/prefs.json")}) {
        // "/rootless" begins with "/root", so a bare comparison of prefixes would hold it as well;
        // the match has to end at a folder boundary.
        EXPECT_TRUE(runTask(writeFileSerialized(path, QByteArray("x"))).ok) << path.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }

    holdWritesBelow({});
    // The same save as before now lands. The refused attempt was not queued for later, as the
    // missing file above shows.
    EXPECT_TRUE(runTask(writeFileSerialized(base + QStringLiteral("/root/Users/a.json"), QByteArray("new"))).ok);
    setDebugLogSink({});
}

// Deletions below a held folder remove nothing and say so; elsewhere, and once released, they
// remove files and whole folders.
TEST(AtomicFileHold, HeldFolderLosesNothing) {
    const QString base = TempHome::makeDir(QStringLiteral("hold-remove"));
    for (const char* name : {"/root/a.json", "/root/Pictures/p.png", "/other/b.json"})
        ASSERT_TRUE(writeFileAtomically(base + QLatin1String(name), "x").ok);
    QStringList lines;
    setDebugLogSink([&](const QString& line) { lines.append(line); });
    holdWritesBelow(base + QStringLiteral("/root"));
    EXPECT_FALSE(removeUnlessHeld(base + QStringLiteral("/root/a.json")));
    // A folder inside the held one is refused as a whole, so the picture in it must survive.
    EXPECT_FALSE(removeUnlessHeld(base + QStringLiteral("/root/Pictures")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/root/a.json")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/root/Pictures/p.png")));
    EXPECT_EQ(lines.first(), QStringLiteral("删除已暂停（重启应用后恢复）: ") + base + QStringLiteral("/root/a.json"));
    EXPECT_TRUE(removeUnlessHeld(base + QStringLiteral("/other/b.json")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/other/b.json")));

    holdWritesBelow({});
    EXPECT_TRUE(removeUnlessHeld(base + QStringLiteral("/root/Pictures")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/root/Pictures")));
    // A file that is already missing counts as removed, so callers need no check for existence.
    EXPECT_TRUE(removeUnlessHeld(base + QStringLiteral("/root/missing.json")));
    setDebugLogSink({});
}

TEST(AtomicFileHold, DrainingWaitsForTheSaveBeingWritten) {
    const QString path = TempHome::makeDir(QStringLiteral("drain")) + QStringLiteral("/a.json");
    std::atomic<bool> release = false;
    // The producer blocks until release is set, and the timer that sets it needs this thread's
    // event loop. The test can therefore finish only if the content is produced on another thread.
    auto saving = writeFileSerialized(path, ContentProducer([&release] {
                                          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                          return QByteArray("landed");
                                      }));
    QTimer::singleShot(20, [&release] { release = true; });
    runTask(drainFileWrites());
    EXPECT_TRUE(fileWritesIdle());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("landed"));
    // Draining does not consume the result; the task still hands it to its own caller.
    EXPECT_TRUE(runTask(std::move(saving)).ok);
    runTask(drainFileWrites());  // nothing queued: done at once
}

}  // namespace
}  // namespace quillo::test
