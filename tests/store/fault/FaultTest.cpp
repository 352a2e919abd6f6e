/*
 * Checks that a save survives failing system calls and sudden death by running a separate probe
 * program and examining what it leaves on disk. One group has libfiu make chosen POSIX calls fail,
 * one test kills a probe that saves in a loop, and one group records the order of system calls
 * with strace. The first and last go through runProcess, which waits for the end; the kill test
 * drives QProcess itself because it has to act in the middle of a run. Numbered documents from
 * versionDocument let the tests tell old content from new.
 */
#include <gtest/gtest.h>

#include "VersionDocument.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <random>
#include <thread>

#include <signal.h>

namespace {

using quillo::test::TempHome;

using quillo::test::readBytes;
using quillo::test::writeBytes;

struct ProbeRun {
    // Stays -1 when the program did not start, ran out of time or crashed. The probe's own codes
    // are 0 for saved, 2 for wrong usage or a fault that could not be armed, and 3 for a failed
    // save.
    int exitCode = -1;
    QString out;
    QString err;
};

ProbeRun runProcess(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProbeRun run;
    // Allows 30 seconds to start and 120 to finish. After the kill it waits again, so that the
    // QProcess is not destroyed while its child is still running.
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not run to the end: ") + process.errorString();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash becomes -1 and cannot pass
    // for a result.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Reads the number from the probe's hits line; the multiline option lets that line stand anywhere
// in the output. "hits=3" gives 3. Without such a line the result is -1, which stays distinct from
// a real count of 0.
int hitsIn(const QString& out) {
    const auto match =
        QRegularExpression(QStringLiteral("^hits=(\\d+)$"), QRegularExpression::MultilineOption).match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// --- libfiu faults around one save -----------------------------------------------------------------

enum class Outcome { Saved, FailedOldKept, FailedOldDeleted };

struct FaultCase {
    // Becomes part of the gtest name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    const char* point;
    int error;  // errno the wrapper reports (0: none, for the reduce point)
    bool once;  // fail only the first time the point is reached
    Outcome outcome;
    int hits;  // times the point was reached; -1: more than one, exact count open
};

// A fault armed once is switched off after its first failure, so its count is 1 however many calls
// follow. A lasting fault is hit in each of the three attempts. EEXIST on rename gives 3 x 2 = 6
// because the fallback tries a second rename, while EIO and EXDEV give 3 because it is not
// entered.
const FaultCase kFaultCases[] = {
    // Every attempt fails the same way: three attempts, the old file untouched.
    {"fsync_fails", "posix/io/sync/fsync", EIO, false, Outcome::FailedOldKept, 3},
    {"write_fails", "posix/io/rw/write", ENOSPC, false, Outcome::FailedOldKept, 3},
    {"open_fails", "posix/io/oc/open", EACCES, false, Outcome::FailedOldKept,
     3},  // proves the wrapped open(2) is the one used
    {"rename_io_error", "posix/io/dir/rename", EIO, false, Outcome::FailedOldKept, 3},
    {"rename_cross_device", "posix/io/dir/rename", EXDEV, false, Outcome::FailedOldKept, 3},
    // A passing fault: the next attempt writes the file.
    {"fsync_fails_once", "posix/io/sync/fsync", EIO, true, Outcome::Saved, 1},
    {"open_fails_once", "posix/io/oc/open", EMFILE, true, Outcome::Saved, 1},
    // Short writes: the write loop carries on until everything is written.
    {"short_writes", "posix/io/rw/write/reduce", 0, false, Outcome::Saved, -1},
    // The target refuses to be replaced once: the fallback deletes it and the second rename lands.
    {"rename_refused_once", "posix/io/dir/rename", EEXIST, true, Outcome::Saved, 1},
    // Refused every time: the fallback has deleted the old file and nothing replaces it. Two
    // renames per attempt.
    {"rename_refused_always", "posix/io/dir/rename", EEXIST, false, Outcome::FailedOldDeleted, 6},
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter; without it a
// FaultCase would appear as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.point << (c.once ? " once" : " always"); }

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, SaveEndsWholeOrFailsReportedWithTheOldFileWhole) {
    const FaultCase& c = GetParam();
    const QString dir = TempHome::makeDir(QStringLiteral("fault"));
    const QString target = dir + QStringLiteral("/ChatTiles/ChatTilesGroups.json");
    const QByteArray oldContent = quillo::test::versionDocument(1);
    const QByteArray newContent = quillo::test::versionDocument(2);  // large enough for several short writes
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/ChatTiles")));
    writeBytes(target, oldContent);
    const QString contentFile = dir + QStringLiteral("/content");
    writeBytes(contentFile, newContent);

    // fiu-run -x loads the wrappers that give POSIX calls their fault points. It only makes the
    // points available; the probe arms the chosen one itself, from the name, errno and once/always
    // arguments.
    const ProbeRun run =
        runProcess(QStringLiteral(QUILLO_FIU_RUN),
                   {QStringLiteral("-x"), QStringLiteral("-f"), QString(), QStringLiteral(QUILLO_SAVE_PROBE),
                    QStringLiteral("save"), QLatin1String(c.point), QString::number(c.error),
                    QLatin1String(c.once ? "once" : "always"), target, contentFile});
    // Counts the message that reports a save as given up. It is expected once per failed save, not
    // once per attempt, and not at all when a later attempt succeeds.
    const int failLines = run.out.count(QStringLiteral("保存失败(重试3次): "));
    SCOPED_TRACE(("stdout: " + run.out + "\nstderr: " + run.err).toStdString());

    if (c.hits >= 0) {
        EXPECT_EQ(hitsIn(run.out), c.hits);
    } else {
        EXPECT_GT(hitsIn(run.out), 1);  // the fault did bite more than once
    }
    switch (c.outcome) {
    case Outcome::Saved:
        EXPECT_EQ(run.exitCode, 0);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both large documents, as
        // EXPECT_EQ would.
        EXPECT_TRUE(readBytes(target) == newContent);
        EXPECT_EQ(failLines, 0);
        break;
    case Outcome::FailedOldKept:
        // Requiring exactly 3 also rules out code 2, with which the probe reports that the fault
        // was never armed.
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(readBytes(target) == oldContent) << "old file changed";
        EXPECT_EQ(failLines, 1);
        break;
    case Outcome::FailedOldDeleted:
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(failLines, 1);
        break;
    }
    // Holds for all outcomes: neither a successful nor a failed save may leave its temporary file
    // beside the target.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}

// Names each case after its name field, so a failing test shows rename_refused_once and not an
// index.
INSTANTIATE_TEST_SUITE_P(Points, FaultInjection, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- SIGKILL at random moments -----------------------------------------------------------------------

TEST(FaultKill, FileIsAlwaysOneWholeVersionAfterAKill) {
    const QString target = TempHome::makeDir(QStringLiteral("kill")) + QStringLiteral("/AIChat/chat.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    // A whole version 0 is in place before the first round, matching lastSeen, so there is
    // something valid to fall back on from the start.
    writeBytes(target, quillo::test::versionDocument(0));

    // The fixed seed repeats the engine's sequence in each run, though scheduling still shifts the
    // exact moment of the kill.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pauseMs(0, 40);
    int lastSeen = 0;
    int roundsThatSaved = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess probe;
        // Each round continues after the version last found: if the file holds 7, the probe starts
        // with 8. Numbers therefore only rise, and a lower one would mean that a finished save was
        // lost.
        probe.start(QStringLiteral(QUILLO_SAVE_PROBE), {QStringLiteral("loop"), target, QString::number(lastSeen + 1)});
        ASSERT_TRUE(probe.waitForStarted(30000));
        // Wait until saving is under way, then strike somewhere inside a later save.
        ASSERT_TRUE(probe.waitForReadyRead(30000)) << probe.readAllStandardError().toStdString();
        // The probe prints only after a save has returned, so version lastSeen + 1 is already
        // written here. The extra 0 to 40 ms vary the step at which the kill lands.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), SIGKILL), 0);
        ASSERT_TRUE(probe.waitForFinished(30000));
        // The probe's loop ends by itself only when a save fails, and then with a normal exit.
        // CrashExit confirms that the signal ended it.
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

        const std::optional<int> version = quillo::test::wholeVersionIn(readBytes(target));
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(version.has_value()) << "the file is not one whole version after the kill";
        EXPECT_GE(*version, lastSeen);  // a completed save is never undone
        if (*version > lastSeen) ++roundsThatSaved;
        lastSeen = *version;
    }
    // Without this check the test could pass on the untouched first document, with no save ever
    // having happened.
    EXPECT_GT(roundsThatSaved, 0);
}

// --- system-call order under strace ----------------------------------------------------------------

struct Syscall {
    QString name;
    QString args;
    // The number after the equals sign: the descriptor for a successful open, 0 for a successful
    // rename, -1 for a failure. It stays text so that it can be compared directly with the args of
    // later calls.
    QString result;
};

// Parses `strace -f -o` lines ("PID name(args) = result ..."); the probe is single-threaded, so
// no call is split into unfinished/resumed halves.
std::vector<Syscall> readTrace(const QString& path) {
    std::vector<Syscall> calls;
    // The greedy middle group runs to the last closing parenthesis that is followed by "= number",
    // so parentheses inside written data do not cut args short. "42 close(5) = 0" gives close, 5
    // and 0. Lines of another form are dropped.
    static const QRegularExpression line(QStringLiteral("^\\d+\\s+(\\w+)\\((.*)\\)\\s+=\\s+(-?\\d+)"));
    for (const QByteArray& raw : readBytes(path).split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw));
        if (match.hasMatch()) calls.push_back({match.captured(1), match.captured(2), match.captured(3)});
    }
    return calls;
}

class FaultSyscallOrder : public ::testing::Test {
protected:
    void SetUp() override {
        strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        // A skip in SetUp also keeps the test body from running, so the tests can rely on all
        // three members being set.
        if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
        dir = TempHome::makeDir(QStringLiteral("strace"));
        contentFile = dir + QStringLiteral("/content");
        writeBytes(contentFile, quillo::test::versionDocument(3));
    }

    // Runs one save under strace with no fault armed and returns its calls in the order they were
    // made. strace ends with the exit code of the program it traced, so expectedExit is the
    // probe's own code: 0 for saved, 3 for given up.
    std::vector<Syscall> traceSave(const QString& target, int expectedExit) {
        const QString trace = dir + QStringLiteral("/trace.txt");
        // With -f and -o together, strace starts each line with the process id, which the pattern
        // in readTrace requires. The -e list holds the calls the tests look for; a call missing
        // from it would never show up in the result.
        const ProbeRun run = runProcess(
            strace,
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-s"), QStringLiteral("4096"),
             QStringLiteral("-o"), trace, QStringLiteral("-e"),
             QStringLiteral("trace=open,openat,write,fsync,fdatasync,close,rename,renameat,renameat2,unlink,rmdir"),
             QStringLiteral(QUILLO_SAVE_PROBE), QStringLiteral("save"), QStringLiteral("none"), QStringLiteral("0"),
             QStringLiteral("always"), target, contentFile});
        EXPECT_EQ(run.exitCode, expectedExit) << run.err.toStdString();
        return readTrace(trace);
    }

    QString strace;
    QString dir;
    QString contentFile;
};

TEST_F(FaultSyscallOrder, TempIsSyncedAndClosedBeforeTheRenameAndTheFolderSyncedAfter) {
    const QString target = dir + QStringLiteral("/Users/DIY.json");
    const QString quotedTemp = QLatin1Char('"') + target + QStringLiteral(".tmp\"");
    // strace prints paths in double quotes. The closing quote matters, since without it the target
    // would also match its .tmp neighbour.
    const QString quotedTarget = QLatin1Char('"') + target + QLatin1Char('"');
    const QString quotedFolder = QLatin1Char('"') + dir + QStringLiteral("/Users\"");
    const std::vector<Syscall> calls = traceSave(target, 0);
    ASSERT_FALSE(calls.empty());

    // Returns the index of the first match at or after from, or calls.size() if there is none.
    // That end value is larger than any index, so a missing call fails a comparison that expects
    // it to be the smaller side.
    auto find = [&](size_t from, auto&& predicate) {
        for (size_t i = from; i < calls.size(); ++i)
            if (predicate(calls[i])) return i;
        return calls.size();
    };
    const size_t open = find(
        0, [&](const Syscall& s) { return s.name.startsWith(QStringLiteral("open")) && s.args.contains(quotedTemp); });
    ASSERT_LT(open, calls.size()) << "the temporary file was never opened";
    // Later write, fsync and close calls show only this number and no path. If open returned 5, a
    // write belongs to the file when its args start with "5,"; the comma keeps 50 out.
    const QString fd = calls[open].result;
    ASSERT_GE(fd.toInt(), 0);
    // Searches begin at the open because descriptor numbers are reused, and an earlier call with
    // the same number would belong to another file.
    const size_t firstWrite = find(open, [&](const Syscall& s) {
        return s.name == QStringLiteral("write") && s.args.startsWith(fd + QLatin1Char(','));
    });
    const size_t sync = find(open, [&](const Syscall& s) { return s.name == QStringLiteral("fsync") && s.args == fd; });
    const size_t close =
        find(open, [&](const Syscall& s) { return s.name == QStringLiteral("close") && s.args == fd; });
    // The temporary path followed by a comma is the source, and the target as the last argument is
    // the destination, so a rename the other way round does not match.
    const size_t rename = find(open, [&](const Syscall& s) {
        return s.name.startsWith(QStringLiteral("rename")) && s.args.contains(quotedTemp + QStringLiteral(", ")) &&
               s.args.endsWith(quotedTarget);
    });
    // Syncing a file does not cover its directory entry; on Linux that takes an fsync on the
    // folder. The search starts at the rename, because a sync before it would not make the new
    // name durable.
    const size_t openFolder = find(rename, [&](const Syscall& s) {
        return s.name.startsWith(QStringLiteral("open")) && s.args.contains(quotedFolder + QStringLiteral(", ")) &&
               s.args.contains(QStringLiteral("O_DIRECTORY"));
    });
    ASSERT_LT(openFolder, calls.size()) << "the folder was not opened after the rename";
    const QString folderFd = calls[openFolder].result;
    const size_t folderSync =
        find(openFolder, [&](const Syscall& s) { return s.name == QStringLiteral("fsync") && s.args == folderFd; });

    // The comparisons form a chain. A missing step breaks it as well: without a close, its index
    // is calls.size(), and close < rename fails.
    EXPECT_LT(firstWrite, sync);
    EXPECT_LT(sync, close);
    EXPECT_LT(close, rename);
    EXPECT_LT(rename, openFolder);
    EXPECT_LT(folderSync, calls.size()) << "the folder was not synced";
    EXPECT_EQ(calls[sync].result, QStringLiteral("0"));
    EXPECT_EQ(calls[rename].result, QStringLiteral("0"));
    // Nothing is written to the temporary file once it has been synced.
    const size_t lateWrite = find(sync, [&](const Syscall& s) {
        return s.name == QStringLiteral("write") && s.args.startsWith(fd + QLatin1Char(','));
    });
    // Once the descriptor is closed, its number may belong to another file, so a write after the
    // close is allowed, as is finding none at all.
    EXPECT_GT(lateWrite, close);
}

TEST_F(FaultSyscallOrder, FolderInTheWayCostsThreeAttemptsEachCleaningUp) {
    const QString target = dir + QStringLiteral("/AIChat/chat.json");
    // Puts a folder at the path where the file should go. The keep file inside makes it non-empty,
    // so neither rename nor rmdir can clear it away.
    ASSERT_TRUE(QDir().mkpath(target));
    writeBytes(target + QStringLiteral("/keep"), "x");
    const QString quotedTemp = QLatin1Char('"') + target + QStringLiteral(".tmp\"");
    const QString quotedTarget = QLatin1Char('"') + target + QLatin1Char('"');

    const std::vector<Syscall> calls = traceSave(target, 3);
    int opens = 0, renames = 0, rmdirs = 0, tempUnlinks = 0, targetRemovals = 0;
    for (const Syscall& s : calls) {
        if (s.name.startsWith(QStringLiteral("open")) && s.args.contains(quotedTemp)) ++opens;
        if (s.name.startsWith(QStringLiteral("rename")) && s.args.endsWith(quotedTarget)) {
            ++renames;
            EXPECT_NE(s.result, QStringLiteral("0"));
        }
        if (s.name == QStringLiteral("rmdir") && s.args == quotedTarget) {
            ++rmdirs;
            EXPECT_NE(s.result, QStringLiteral("0"));  // refused: the folder has content
        }
        // Counts only unlinks that returned 0, so each one stands for a temporary file that
        // existed and was removed.
        if (s.name == QStringLiteral("unlink") && s.args == quotedTemp && s.result == QStringLiteral("0"))
            ++tempUnlinks;
        // Counts these calls whatever their result, because the save is expected not to try unlink
        // on a folder at all.
        if (s.name == QStringLiteral("unlink") && s.args == quotedTarget) ++targetRemovals;
    }
    EXPECT_EQ(opens, 3);
    // One rename per attempt, not two as in rename_refused_always: the fallback could not remove
    // the folder, so no second rename follows.
    EXPECT_EQ(renames, 3);
    EXPECT_EQ(rmdirs, 3);
    EXPECT_EQ(tempUnlinks, 3);
    EXPECT_EQ(targetRemovals, 0);
    EXPECT_EQ(readBytes(target + QStringLiteral("/keep")), QByteArrayLiteral("x"));
}

}  // namespace
