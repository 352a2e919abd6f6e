/*
 * Checks reading, encoding and saving of JSON files and the atomic write beneath them. A save
 * encodes its value, writes the text to a ".tmp" file beside the target and then renames it over
 * the target, so a failed save leaves the old content in place. Saves are coroutines that runTask
 * drives to their result, and overlapping saves of one path are carried out in order. Most
 * failures are provoked with a file or folder standing in the way, and the tests then look at the
 * result, the log and the disk, including what is left of the ".tmp" file.
 */
#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using quillo::test::runTask;
using quillo::test::TempHome;
using Json = nlohmann::ordered_json;

using quillo::test::CapturedLog;
using quillo::test::readBytes;
using quillo::test::writeBytes;

// --- Read JSON -----------------------------------------------------------------------------------

TEST(JsonStoreRead, EmptyFileReadsAsEmptyObject) {
    const QString path = TempHome::makeDir(QStringLiteral("read")) + QStringLiteral("/empty.json");
    // Zero bytes are the one special case: a file holding only white space is refused, as the
    // table of bad files shows.
    writeBytes(path, {});
    const Json value = quillo::readJson(path);
    EXPECT_TRUE(value.is_object());
    EXPECT_TRUE(value.empty());
}

TEST(JsonStoreRead, KeepsKeyOrderRealsAndTextThroughReadAndEncode) {
    const QString path = TempHome::makeDir(QStringLiteral("read")) + QStringLiteral("/order.json");
    // Keys deliberately not sorted; 1228.0 must not become the integer 1228; Chinese stays unescaped.
    const QByteArray text =
        QStringLiteral(R"({"zeta":1,"alpha":1228.0,"mid":[{"b":true,"a":null}],"名":"默认分组"})").toUtf8();
    writeBytes(path, text);

    const Json value = quillo::readJson(path);
    // The keys are collected in iteration order, which is the file's order only because
    // ordered_json is used; the plain json type would sort them.
    std::vector<std::string> keys;
    for (const auto& item : value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "名"}));
    // The number type has to survive reading, since encoding depends on it: a float is written as
    // 1228.0, an integer as 1228.
    EXPECT_TRUE(value["alpha"].is_number_float());
    EXPECT_TRUE(value["zeta"].is_number_integer());
    EXPECT_EQ(quillo::encodeJson(value), text);  // compact, same order, non-ASCII as is
}

TEST(JsonStoreRead, BadFilesThrowJsonReadErrorNamingThePath) {
    const QString dir = TempHome::makeDir(QStringLiteral("read-bad"));
    struct Case {
        const char* name;
        QByteArray content;
        bool create;  // false: the file does not exist
    };
    // The bytes c0 af are an overlong form of "/", which strict UTF-8 forbids although a lax
    // decoder would accept it. "{}{}" begins with a valid document, so the reader must also insist
    // that nothing follows.
    const Case cases[] = {
        {"missing.json", {}, false},
        {"invalid-utf8.json", QByteArray("{\"a\":\"ok\xff\xfe\"}"), true},
        {"overlong-utf8.json", QByteArray("[\"\xc0\xaf\"]"), true},
        {"truncated.json", QByteArray("[{\"a\":1}"), true},
        {"whitespace-only.json", QByteArray(" \n"), true},
        {"two-documents.json", QByteArray("{}{}"), true},
        // A shared or restored file nested past the bound: refused before anything walks it.
        {"nested-deep.json", QByteArray(50000, '[') + QByteArray(50000, ']'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        if (c.create) writeBytes(path, c.content);
        // Caught by hand instead of with EXPECT_THROW, because the path and the message of the
        // exception are checked as well.
        try {
            quillo::readJson(path);
            ADD_FAILURE() << "read did not fail";
        } catch (const quillo::JsonReadError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
    }
    // A folder is not a readable file either.
    EXPECT_THROW(quillo::readJson(dir), quillo::JsonReadError);
}

// --- Save JSON ------------------------------------------------------------------------------------

class JsonStoreSave : public ::testing::Test {
protected:
    // saveJson finds its files below the global data root, so this must be set before any save.
    // One test needs AIChat as a folder and another as a plain file, so they cannot work on each
    // other's leftovers.
    void SetUp() override {
        root = TempHome::makeDir(QStringLiteral("Quillo-AI"));
        quillo::DataRoot::set(root);
    }
    QString root;
};

TEST_F(JsonStoreSave, SavesTextAndValuesIntoMissingFoldersAndLeavesNoTemp) {
    const QString path = root + QStringLiteral("/ChatTiles/ChatTilesGroups.json");
    const QByteArray first = QStringLiteral(R"([{"groupName":"默认分组","chatTiles":[]}])").toUtf8();

    quillo::WriteResult result =
        runTask(quillo::saveJson(QStringLiteral("ChatTiles"), QStringLiteral("ChatTilesGroups.json"), first));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readBytes(path), first);

    // A leftover temporary file of an interrupted run is overwritten and does not survive.
    writeBytes(path + QStringLiteral(".tmp"), QByteArray(10000, 'x'));
    // The leftover of 10000 bytes is far longer than this value, so a write that did not truncate
    // would leave a tail of "x" behind the JSON.
    Json value = Json::parse(R"({"b":[1,2.5,"二"],"a":{}})");
    result = runTask(quillo::saveJson(QStringLiteral("ChatTiles"), QStringLiteral("ChatTilesGroups.json"), value));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readBytes(path), QStringLiteral(R"({"b":[1,2.5,"二"],"a":{}})").toUtf8());
    EXPECT_EQ(quillo::readJson(path), value);

    result = runTask(quillo::saveJsonToPath(path, QByteArrayLiteral("[]")));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(readBytes(path), QByteArrayLiteral("[]"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST_F(JsonStoreSave, ValueThatCannotBeEncodedFailsAndKeepsTheFile) {
    const QString path = root + QStringLiteral("/Users/DIY.json");
    ASSERT_TRUE(runTask(quillo::saveJsonToPath(path, QByteArrayLiteral("[1]"))).ok);

    // The string is not valid UTF-8, which the JSON library refuses to encode.
    Json bad = Json::array({std::string("ok\xff")});
    const quillo::WriteResult result = runTask(quillo::saveJsonToPath(path, std::move(bad)));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("cannot encode JSON"))) << result.error.toStdString();
    // Encoding comes before any change on disk, so the earlier save is still there in full.
    EXPECT_EQ(readBytes(path), QByteArrayLiteral("[1]"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST_F(JsonStoreSave, EmptyFolderInTheWayIsReplacedWithinTheFirstAttempt) {
    const QString path = root + QStringLiteral("/Users/NickName.json");
    ASSERT_TRUE(QDir().mkpath(path));  // rename(file, empty folder) fails with EISDIR
    CapturedLog log;

    const quillo::WriteResult result = runTask(quillo::saveJsonToPath(path, QByteArrayLiteral("{\"10000\":\"名\"}")));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(readBytes(path), QByteArrayLiteral("{\"10000\":\"名\"}"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    // Clearing away an empty folder is part of a normal save, so it leaves no failure in the log.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JsonStoreSave, FolderWithContentInTheWayIsNeverDeleted) {
    const QString path = root + QStringLiteral("/AIChat/chat.json");
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
    // One file is enough to make the folder count as user data. The removal has to fail on a
    // folder that is not empty, never delete recursively.
    writeBytes(path + QStringLiteral("/keep.txt"), QByteArrayLiteral("user data"));
    CapturedLog log;

    const quillo::WriteResult result = runTask(quillo::saveJsonToPath(path, QByteArrayLiteral("[]")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("cannot remove the folder in the way of ") + path))
        << result.error.toStdString();
    EXPECT_EQ(readBytes(path + QStringLiteral("/keep.txt")), QByteArrayLiteral("user data"));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inner")).isDir());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    // The attempts together give a single line, with the same error text that the caller receives.
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("保存失败(重试3次): ") + result.error});
}

TEST_F(JsonStoreSave, FolderThatCannotBeCreatedFailsAfterThreeAttemptsWithOneLogLine) {
    // Tests run as root, where permission bits stop nothing; a file where a folder must go does.
    writeBytes(root + QStringLiteral("/AIChat"), QByteArrayLiteral("not a folder"));
    // The file name may itself contain a folder, so the folder to create is AIChat/sub and not
    // just AIChat.
    const QString path = root + QStringLiteral("/AIChat/sub/chat.json");
    CapturedLog log;

    const quillo::WriteResult result =
        runTask(quillo::saveJson(QStringLiteral("AIChat"), QStringLiteral("sub/chat.json"), QByteArrayLiteral("[]")));
    ASSERT_FALSE(result.ok);
    // Making "sub" below a regular file fails with ENOTDIR, and the message names the folder that
    // was wanted, not the file that blocks it.
    EXPECT_EQ(result.error.toStdString(), (QStringLiteral("cannot create folder ") + root +
                                           QStringLiteral("/AIChat/sub: ") + qt_error_string(ENOTDIR))
                                              .toStdString());
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("保存失败(重试3次): ") + result.error});
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(readBytes(root + QStringLiteral("/AIChat")), QByteArrayLiteral("not a folder"));
}

TEST_F(JsonStoreSave, LinkLeftAtTheTemporaryNameIsNotFollowed) {
    const QString path = root + QStringLiteral("/Users/DIY.json");
    const QString outside = TempHome::makeDir(QStringLiteral("outside")) + QStringLiteral("/victim.txt");
    writeBytes(outside, QByteArrayLiteral("untouched"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Users")));
    // A writer that opened the temporary name in the ordinary way would follow this link and
    // overwrite the file outside the data folder.
    ASSERT_TRUE(QFile::link(outside, path + QStringLiteral(".tmp")));

    const quillo::WriteResult result = runTask(quillo::saveJsonToPath(path, QByteArrayLiteral("[\"x\"]")));
    ASSERT_TRUE(result.ok) << result.error.toStdString();  // the next attempt writes a fresh file
    EXPECT_EQ(readBytes(path), QByteArrayLiteral("[\"x\"]"));
    EXPECT_EQ(readBytes(outside), QByteArrayLiteral("untouched"));
    // The link itself is gone too; had it been renamed onto the target, later reads would have
    // gone to the outside file.
    EXPECT_FALSE(QFileInfo(path + QStringLiteral(".tmp")).isSymLink());
}

TEST(AtomicFile, OwnerOnlyFilesGetMode0600EvenOverALeftoverTemp) {
    const QString dir = TempHome::makeDir(QStringLiteral("modes"));
    // Fixes the expected mode whatever the environment sets: 0666 without the bits of 022 gives
    // 0644. The mask belongs to the whole process, so the old one is put back at the end.
    const mode_t oldMask = ::umask(022);
    struct stat st {};

    const QString shared = dir + QStringLiteral("/shared.json");
    ASSERT_TRUE(quillo::writeFileAtomically(shared, "{}").ok);
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const QString secret = dir + QStringLiteral("/prefs.json");
    writeBytes(secret + QStringLiteral(".tmp"), "old");
    // A mode given to open applies only to a file it creates. Reusing this leftover as it is would
    // therefore carry 0666 over to the secret file.
    ASSERT_EQ(::chmod(QFile::encodeName(secret + QStringLiteral(".tmp")).constData(), 0666), 0);
    // The third argument asks for a file that only its owner can read and write.
    ASSERT_TRUE(quillo::writeFileAtomically(secret, "{\"token\":\"t\"}", true).ok);
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(secret), QByteArrayLiteral("{\"token\":\"t\"}"));
    ::umask(oldMask);
}

TEST(AtomicFile, OverlappingSavesOfOneFileEndWithTheLastAndAreNeverTorn) {
    const QString path = TempHome::makeDir(QStringLiteral("overlap")) + QStringLiteral("/ChatTilesGroups.json");
    constexpr int kSaves = 50;
    std::vector<QByteArray> versions;
    for (int i = 0; i < kSaves; ++i) {
        Json doc = {{"version", i}, {"items", Json::array()}};
        // The list grows from 2000 entries to 2000 + 37 * 49 = 3813, so no two versions have the
        // same length. A mixture or a cut-off file cannot equal a known version.
        for (int k = 0; k < 2000 + 37 * i; ++k) doc["items"].push_back("消息" + std::to_string(k));
        versions.push_back(quillo::encodeJson(doc));
    }
    // The file has to exist before the reader starts, or its first reads would find nothing and
    // count as torn.
    ASSERT_TRUE(quillo::writeFileAtomically(path, versions.front()).ok);

    // A reader that keeps opening the file while the saves run: each read must be one whole version.
    std::atomic<bool> stop{false};
    // The counters are atomic because the reader thread changes them while the test thread looks
    // at them.
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    const std::set<QByteArray> known(versions.begin(), versions.end());
    std::thread reader([&] {
        while (!stop) {
            const QByteArray bytes = readBytes(path);
            if (!known.count(bytes)) ++torn;
            ++reads;
        }
    });

    while (reads == 0) std::this_thread::yield();  // the reader is under way before the saves start

    // QCoro tasks start running when they are created, so all the saves are under way before the
    // first is awaited. Awaiting each one inside the first loop would remove the overlap.
    std::vector<QCoro::Task<quillo::WriteResult>> saves;
    for (int i = 0; i < kSaves; ++i) saves.push_back(quillo::writeFileSerialized(path, versions[i]));
    std::vector<quillo::WriteResult> results;
    for (auto& save : saves) results.push_back(runTask(std::move(save)));
    // The flag has to be set before the join, as the reader loops until it sees it.
    stop = true;
    reader.join();

    for (int i = 0; i < kSaves; ++i) EXPECT_TRUE(results[i].ok) << i << ": " << results[i].error.toStdString();
    // Compared inside EXPECT_TRUE so that a failure does not print both large documents. The last
    // save started must win, not whichever happens to finish last.
    EXPECT_TRUE(readBytes(path) == versions.back()) << "the last save did not win";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(torn.load(), 0);
}

TEST(AtomicFile, AFailingPathLeavesOtherPathsAlone) {
    // Each path has its own queue: one path failing three times does not fail another's save.
    const QString dir = TempHome::makeDir(QStringLiteral("two-paths"));
    // "blocker" is a regular file, so the folder needed for blocker/x.json can never be made.
    writeBytes(dir + QStringLiteral("/blocker"), "file");
    CapturedLog log;
    // The failing save starts first and is awaited last. In a queue shared by both paths, the good
    // save would have to wait behind its retries.
    auto failing = quillo::writeFileSerialized(dir + QStringLiteral("/blocker/x.json"), QByteArrayLiteral("[]"));
    auto fine = quillo::writeFileSerialized(dir + QStringLiteral("/ok.json"), QByteArrayLiteral("[1]"));
    const quillo::WriteResult fineResult = runTask(std::move(fine));
    const quillo::WriteResult failResult = runTask(std::move(failing));
    EXPECT_TRUE(fineResult.ok);
    EXPECT_FALSE(failResult.ok);
    EXPECT_EQ(readBytes(dir + QStringLiteral("/ok.json")), QByteArrayLiteral("[1]"));
    // The only line comes from the failing path; the good save logs nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
