/*
 * Tests both directions of a backup: packing the data root into a zip, and unpacking a zip over
 * the data root. makeZip and readZip use libzip directly, so neither relies on the code under
 * test. The packing tests look at which files enter, in what order, how progress is counted and
 * how long the archive lives. The extraction tests prepare the data root, unpack, and compare what
 * is there afterwards, in some cases with a folder outside it too. Settings take a path of their
 * own: they are packed from the live store as the last entry and merged back into that store on
 * restore.
 */
#include "AccountFixture.h"

#include "account/BackupArchive.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillo::test {
namespace {

using BackupArchiveTest = AccountFixture;

// One entry for makeZip to write. The mode holds the file type bits as well as the permissions:
// 0100644 is a regular file, 0120777 a symbolic link.
struct Entry {
    std::string name;
    std::string content;
    mode_t mode = 0100644;  // S_IFLNK for a link entry, whose content is its target
};

// Returns void because the ASSERT macros need it; they leave only this helper, and the calling
// test goes on after a failure. The entries' contents are borrowed, not copied, and must live
// until zip_close has written the file.
void makeZip(const QString& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const Entry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
        // Duplicate names are what a hostile archive may hold: written as given.
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << e.name;
        // Unix archives keep the mode in the upper 16 bits of the external attributes, hence the
        // shift. This is what makes an entry a link to its reader.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(e.mode) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// One entry as found in an archive, with the metadata the packing tests compare: time, mode and
// compression method.
struct ReadEntry {
    QString name;
    QByteArray content;
    time_t mtime = 0;
    mode_t mode = 0;
    zip_uint16_t method = 0;
};

// Lists the entries in archive order, so back() is the entry stored last. An archive that cannot
// be opened gives an empty list, which the callers' size checks turn into a failure.
std::vector<ReadEntry> readZip(const QString& path) {
    std::vector<ReadEntry> out;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // fromUtf8 copies the name, which belongs to libzip and goes away with the archive.
        ReadEntry e{QString::fromUtf8(st.name), {}, st.mtime, 0, st.comp_method};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
        // The reverse of makeZip's shift: the upper 16 bits are the Unix mode with its type bits.
        e.mode = static_cast<mode_t>(attributes >> 16);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // st.size is the unpacked size, so one read of that length takes in the whole content.
        e.content.resize(static_cast<qsizetype>(st.size));
        zip_fread(file, e.content.data(), st.size);
        zip_fclose(file);
        out.push_back(e);
    }
    // Closes the archive without writing anything, as it was only read.
    zip_discard(archive);
    return out;
}

TEST_F(BackupArchiveTest, PackHoldsEveryFileButResourcesWithTimeModeAndSettingsLast) {
    // Plants secrets in the store, and others in settings files on disk, so that the checks at the
    // end have something to find if one of them leaks into the archive.
    runTask(settings.set(QStringLiteral("accountToken"), PrefValue{QStringLiteral("token-of-this-device")}));
    runTask(settings.set(
        QStringLiteral("aiProviderConfigs"),
        PrefValue{QStringLiteral(R"({"deepseek":{"apiKey":"sk-mine","model":"m","customUrl":"","enabled":true}})")}));
    writeFile(root() + "/Users/DIY.json", R"({"a":1})");
    writeFile(root() + "/AIChat/1.json", QByteArray(200000, 'z'));
    writeFile(root() + "/Resources/students.json", "cache");
    writeFile(root() + "/Resources/deep/a.png", "cache");
    // Begins with "Resources" but lies beside that folder. A filter that compared only the start
    // of the path would lose it.
    writeFile(root() + "/ResourcesList.txt", "packed");
    writeFile(root() + "/.hidden", "h");
    // Settings files on disk (an import's, an interrupted restore's) never enter the archive.
    writeFile(root() + "/Users/Settings.json", R"({"accountToken":"disk-token","apiKey":"sk-on-disk"})");
    writeFile(root() + "/Settings.json", R"({"accountToken":"disk-token","apiKey":"sk-on-disk"})");
    // Zip's classic time field counts in steps of two seconds. An even second, 8, survives the
    // round trip and allows an exact comparison.
    const QDateTime old(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    {
        QFile f(root() + "/Users/DIY.json");
        // setFileTime works only on an open file, and nothing may be written after it, since that
        // would renew the time.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    ::chmod(QFile::encodeName(root() + "/.hidden").constData(), 0600);

    std::vector<std::pair<qint64, qint64>> steps;
    PackResult pack =
        runTask(packArchive(settings.store(), [&](qint64 done, qint64 total) { steps.emplace_back(done, total); }));
    ASSERT_TRUE(pack.ok) << pack.error.toStdString();
    // Only this user can read it: a private folder in the temporary folder, the file itself 0600.
    const QString folder = QFileInfo(pack.path).path();
    EXPECT_EQ(QFileInfo(folder).path(), QDir::tempPath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask 077 keeps the bits of group and others, so zero means that nobody but the owner has
    // access.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(QFile::encodeName(pack.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^quillo_\\d{14}\\.zip$")).match(QFileInfo(pack.path).fileName()).hasMatch());
    // Four files count: .hidden, AIChat/1.json, ResourcesList.txt and Users/DIY.json. The settings
    // entry, the cache and the settings files on disk are in neither number.
    EXPECT_EQ(steps, (std::vector<std::pair<qint64, qint64>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

    const auto entries = readZip(pack.path);
    QStringList names;
    for (const auto& e : entries) names << e.name;
    // The four counted files plus the settings entry. The last place is checked before the sort,
    // which would lose the archive's order.
    ASSERT_EQ(names.size(), 5) << names.join(",").toStdString();
    EXPECT_EQ(names.last(), QStringLiteral("Settings.json"));
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden", "AIChat/1.json", "ResourcesList.txt", "Settings.json", "Users/DIY.json"}));
    for (const auto& e : entries) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name.toStdString();
        if (e.name == "Users/DIY.json") {
            EXPECT_EQ(e.content, QByteArray(R"({"a":1})"));
            EXPECT_EQ(e.mtime, old.toSecsSinceEpoch());
        }
        if (e.name == ".hidden") {
            // 07777 strips the type bits, leaving 0600 as set by chmod above.
            EXPECT_EQ(e.mode & 07777, 0600u);
        }
        if (e.name == "AIChat/1.json") {
            EXPECT_EQ(e.content.size(), 200000);
        }
    }
    const QByteArray settingsEntry = entries.back().content;
    const auto json = nlohmann::ordered_json::parse(settingsEntry.toStdString());
    EXPECT_FALSE(json.contains("accountToken"));
    // The id does travel in the archive; it is the restoring side that refuses it, as the settings
    // test at the end shows.
    EXPECT_EQ(json["deviceId"], settings.deviceId().toStdString());
    EXPECT_FALSE(settingsEntry.contains("sk-mine"));
    EXPECT_FALSE(settingsEntry.contains("token-of-this-device"));
    EXPECT_FALSE(settingsEntry.contains("on-disk"));

    // The archive goes with the last copy of its result, folder and all.
    const QString path = pack.path;
    // Overwriting the result drops its last copy. The path and the folder were copied out before,
    // because pack.path is empty from here on.
    pack = PackResult{};
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// With nothing but cache files the total is zero, and progress is then not reported at all, not
// even as 0 of 0. The archive is still valid because of its settings entry.
TEST_F(BackupArchiveTest, OnlyResourcesGivesTheSettingsEntryAloneAndNoProgress) {
    writeFile(root() + "/Resources/students.json", "cache");
    int calls = 0;
    const PackResult pack = runTask(packArchive(settings.store(), [&](qint64, qint64) { ++calls; }));
    ASSERT_TRUE(pack.ok);
    const auto entries = readZip(pack.path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, QStringLiteral("Settings.json"));
    EXPECT_EQ(calls, 0);
}

TEST_F(BackupArchiveTest, AFileThatCannotBeReadIsSkippedAndStillCounted) {
    writeFile(root() + "/a.json", "a");
    // A socket cannot be opened for reading, not even by root.
    const QString socketPath = root() + QStringLiteral("/Users/socket");
    QDir().mkpath(root() + "/Users");
    // Binding creates the socket as a node in the file system, so the packer meets it in its
    // listing like any other file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // sun_path is a short fixed array. The strict comparison leaves room for the closing zero,
    // which the zeroed struct provides.
    ASSERT_LT(static_cast<size_t>(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    std::vector<std::pair<qint64, qint64>> steps;
    const PackResult pack =
        runTask(packArchive(settings.store(), [&](qint64 done, qint64 total) { steps.emplace_back(done, total); }));
    ::close(fd);
    ASSERT_TRUE(pack.ok) << pack.error.toStdString();
    // One step for a.json and one for the socket. Skipped files are counted too, so progress still
    // ends at 2 of 2.
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.back(), std::make_pair(qint64(2), qint64(2)));
    // The log line has the path followed by a reason in brackets. Ending the filter with " (" ties
    // the match to the full path.
    const auto skipped = log().filter(QStringLiteral("打包跳过: ") + socketPath + QStringLiteral(" ("));
    EXPECT_EQ(skipped.size(), 1) << log().join("\n").toStdString();
    EXPECT_EQ(readZip(pack.path).size(), 2u);  // a.json and Settings.json
}

TEST_F(BackupArchiveTest, FilesThatVanishWhileTheArchiveIsWrittenAreSkipped) {
    for (const char* name : {"a.json", "AIChat/1.json", "Users/DIY.json"})
        writeFile(root() + "/" + name, QByteArray(3000, 'c'));
    // libzip reads the files in listing order when it writes the archive; once the first one is
    // in, the others disappear.
    QDirIterator listing(root(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    // The order of a directory listing is up to the file system, so the test asks which file comes
    // first instead of naming one.
    const QString first = listing.next();
    QStringList vanished;
    std::vector<std::pair<qint64, qint64>> steps;
    // The archive is written outside the data root, so it can neither be packed into itself nor be
    // deleted by the callback.
    const QString archive = TempHome::makeDir(QStringLiteral("packed")) + QStringLiteral("/a.zip");
    // Calls the inner step directly with "{}" as the settings, so the test chooses the archive's
    // path and needs no store.
    const PackResult pack = packFolder(root(), archive, QByteArray("{}"), [&](qint64 done, qint64 total) {
        steps.emplace_back(done, total);
        // The files go at the first step only, when the first one is already in the archive and
        // the other two are still to be read.
        if (done != 1) return;
        QDirIterator rest(root(), QDir::Files, QDirIterator::Subdirectories);
        while (rest.hasNext())
            if (const QString path = rest.next(); path != first && QFile::remove(path)) vanished << path;
    });
    ASSERT_TRUE(pack.ok) << pack.error.toStdString();
    ASSERT_EQ(vanished.size(), 2);
    // The two vanished files still take their steps, so the total of 3 stays true to the end.
    EXPECT_EQ(steps, (std::vector<std::pair<qint64, qint64>>{{1, 3}, {2, 3}, {3, 3}}));
    for (const QString& path : vanished)
        EXPECT_EQ(log().filter(QStringLiteral("打包跳过: ") + path + QStringLiteral(" (")).size(), 1)
            << log().join("\n").toStdString();
    const auto entries = readZip(archive);
    // Only the surviving file and the settings: a vanished file leaves no empty entry behind.
    ASSERT_EQ(entries.size(), 2u);
    // Cuts off the root and the slash after it, because entries are named relative to the data
    // root.
    EXPECT_EQ(entries[0].name, first.mid(root().size() + 1));
    EXPECT_EQ(entries[0].content, QByteArray(3000, 'c'));
    EXPECT_EQ(entries[1].name, QStringLiteral("Settings.json"));
}

TEST_F(BackupArchiveTest, ExtractionKeepsEveryEntryInsideTheDataRoot) {
    // The parent of the data root, where "../x" and "a/../../x3" would land if their dots were
    // followed.
    const QString box = QFileInfo(root()).path();
    const QString outside = TempHome::makeDir(QStringLiteral("outside"));
    const QString archive = QDir::tempPath() + QStringLiteral("/hostile.zip");
    // The entries try to leave the root by dots, backslashes, an absolute path, drive letters, and
    // a link followed by a file beneath it. The harmless ones between them show that a refused
    // entry does not stop the rest.
    makeZip(archive, {
                         {"../x", "climb"},
                         {"..\\x2", "climb"},
                         {"a/../../x3", "climb"},
                         {(outside + "/abs").toStdString(), "absolute"},
                         {"C:\\abs", "drive"},
                         {"C:/abs", "drive"},
                         {"link", outside.toStdString(), 0120777},
                         {"link/evil.txt", "through the link"},
                         {"ok/../fine.txt", "fine"},
                         {"folder/", ""},
                         {"Users/DIY.json", "mine"},
                         {"empty.txt", ""},
                         // Another device's search index is never taken in.
                         {"Resources/SearchIndex.sqlite", "foreign index"},
                         {"Resources/SearchIndex.sqlite-wal", "foreign journal"},
                     });
    // The old text is longer than "mine", so a file overwritten in place without being cut would
    // show its old tail.
    writeFile(root() + "/Users/DIY.json", "old content, longer than the new");
    writeFile(root() + "/Resources/SearchIndex.sqlite", "this device's index");
    std::vector<std::pair<qint64, qint64>> steps;
    const ExtractResult result = runTask(
        extractArchive(settings.store(), archive, [&](qint64 done, qint64 total) { steps.emplace_back(done, total); }));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The result counts the archive's 14 entries, refused ones included, and progress runs to the
    // same total.
    EXPECT_EQ(result.entries, 14);
    ASSERT_EQ(steps.size(), 14u);
    EXPECT_EQ(steps.back(), std::make_pair(qint64(14), qint64(14)));
    EXPECT_EQ(readFile(root() + "/Resources/SearchIndex.sqlite"), QByteArray("this device's index"));
    EXPECT_FALSE(QFile::exists(root() + "/Resources/SearchIndex.sqlite-wal"));

    // "x2" would appear if the backslash were taken as a separator, "..\\x2" if it were kept as
    // part of a file name; neither may exist beside the root.
    for (const char* name : {"x", "x2", "x3", "..\\x2"}) EXPECT_FALSE(QFile::exists(box + "/" + name)) << name;
    // An empty folder rules out both ways to it: the absolute path and the write through the link.
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo(root() + "/link").isSymLink());
    // "ok/../fine.txt" has dots as well but resolves to a place inside the root, so it is restored
    // there.
    EXPECT_EQ(readFile(root() + "/fine.txt"), QByteArray("fine"));
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo(root() + "/empty.txt").isFile());
    EXPECT_FALSE(QFile::exists(root() + "/C:"));
}

TEST_F(BackupArchiveTest, ALinkAlreadyInTheDataRootLeadsNowhereAndTheLastDuplicateWins) {
    const QString outside = TempHome::makeDir(QStringLiteral("outside"));
    // Here the link is in place before the restore. Written through it, Users/DIY.json would land
    // outside, and so would note.txt, whose target does not exist yet and would be created.
    ASSERT_TRUE(QFile::link(outside, root() + "/Users"));
    ASSERT_TRUE(QFile::link(outside + "/target.txt", root() + "/note.txt"));
    const QString archive = QDir::tempPath() + QStringLiteral("/dup.zip");
    // libzip refuses duplicate names when writing; patch the second name into the first's.
    makeZip(
        archive,
        {{"Users/DIY.json", "escaped"}, {"dup.txt", "first"}, {"dvp.txt", "second"}, {"note.txt", "replaced link"}});
    QByteArray bytes = readFile(archive);
    // Both names have seven characters, so no offset in the archive moves. The replacement reaches
    // the local header and the directory at the end, which must agree.
    bytes.replace("dvp.txt", "dup.txt");
    writeFile(archive, bytes);

    const ExtractResult result = runTask(extractArchive(settings.store(), archive));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Entries take effect in archive order, so of two with the same name the later content
    // remains.
    EXPECT_EQ(readFile(root() + "/dup.txt"), QByteArray("second"));
    EXPECT_FALSE(QFileInfo(root() + "/note.txt").isSymLink());
    EXPECT_EQ(readFile(root() + "/note.txt"), QByteArray("replaced link"));
}

// The third entry cannot be written (a folder stands where its file would go): nothing of the
// archive lands, neither the replaced file, nor the new one, nor the folders made for it.
TEST_F(BackupArchiveTest, AnEntryThatCannotBeWrittenLeavesTheDataRootAsItWas) {
    writeFile(root() + "/Users/one.json", "old one");
    writeFile(root() + "/blocker/inside.txt", "kept");
    // Relative paths of files and folders, hidden ones included. Sorting makes two listings
    // comparable, since the directory order may change in between.
    const auto listing = [this] {
        QStringList entries;
        for (QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            entries << QDir(root()).relativeFilePath(it.next());
        entries.sort();
        return entries;
    };
    const QStringList before = listing();
    const QString archive = QDir::tempPath() + QStringLiteral("/blocked.zip");
    // The entry that fails comes last on purpose: a restore that wrote entries one by one would
    // already have replaced one.json and made Deep/new.
    makeZip(archive, {{"Users/one.json", "new one"}, {"Deep/new/two.txt", "two"}, {"blocker", "a file"}});

    const ExtractResult result = runTask(extractArchive(settings.store(), archive));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("blocker"))) << result.error.toStdString();
    EXPECT_EQ(readFile(root() + "/Users/one.json"), QByteArray("old one"));
    EXPECT_EQ(readFile(root() + "/blocker/inside.txt"), QByteArray("kept"));
    // The same listing as before also proves that no temporary file and no empty folder stayed
    // behind.
    EXPECT_EQ(listing(), before);
}

TEST_F(BackupArchiveTest, DamagedArchivesFailWithTheirError) {
    const QString archive = QDir::tempPath() + QStringLiteral("/damaged.zip");
    writeFile(archive, "this is not a zip archive at all");
    ExtractResult result = runTask(extractArchive(settings.store(), archive));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("无法打开备份文件: "))) << result.error.toStdString();

    // Stored entries, so a flipped byte is a flipped byte of content: the checksum catches it.
    std::string big(100000, 'q');
    // makeZip leaves compression to libzip's default, so the archive is reopened below and both
    // entries are switched to stored. The rewriting happens in zip_close.
    makeZip(archive, {{"first.txt", "intact"}, {"second.txt", big}});
    {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(archive).constData(), 0, &error);
        zip_set_file_compression(z, 0, ZIP_CM_STORE, 0);
        zip_set_file_compression(z, 1, ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    QByteArray bytes = readFile(archive);
    // A thousand q's in a row occur only in second.txt, so the match is the start of its content.
    // Byte 500 after it lies well inside the 100000, and neither a header nor a length changes.
    const qsizetype at = bytes.indexOf(QByteArray(1000, 'q'));
    ASSERT_GT(at, 0);
    bytes[at + 500] = 'Q';
    writeFile(archive, bytes);
    // The damage is found before anything changes: every target keeps its old bytes, and no
    // temporary file is left beside them.
    writeFile(root() + "/first.txt", "old first");
    writeFile(root() + "/second.txt", "old second");
    result = runTask(extractArchive(settings.store(), archive));
    EXPECT_FALSE(result.ok);
    // first.txt is intact and comes earlier in the archive, yet it must not be replaced either:
    // the error names the damaged entry and the whole restore is refused.
    EXPECT_TRUE(result.error.contains(QStringLiteral("second.txt"))) << result.error.toStdString();
    EXPECT_EQ(readFile(root() + "/first.txt"), QByteArray("old first"));
    EXPECT_EQ(readFile(root() + "/second.txt"), QByteArray("old second"));
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"first.txt", "second.txt"}));

    // Cut in half: the directory at the end is gone.
    writeFile(archive, bytes.left(bytes.size() / 2));
    EXPECT_FALSE(runTask(extractArchive(settings.store(), archive)).ok);
}

TEST_F(BackupArchiveTest, RestoredSettingsKeepThisDevicesSecretsAndIdentity) {
    // Taken before the restore, as the values to compare with afterwards. The assertion makes sure
    // that two missing values cannot pass as equal.
    const std::optional<PrefValue> ownDeviceId = settings.store().value("deviceId");
    const std::optional<PrefValue> ownDeviceName = settings.store().value("deviceName");
    ASSERT_TRUE(ownDeviceId && ownDeviceName);
    runTask(settings.set(QStringLiteral("accountToken"), PrefValue{QStringLiteral("my-token")}));
    runTask(settings.set(
        QStringLiteral("aiProviderConfigs"),
        PrefValue{QStringLiteral(R"({"deepseek":{"apiKey":"sk-mine","model":"m","customUrl":"","enabled":true}})")}));
    // One key for each rule of the merge: the token and the device's identity are ignored,
    // themeIndex is taken over, and the provider settings are combined field by field.
    const nlohmann::ordered_json incoming = {
        {"accountToken", "foreign-token"},
        {"deviceId", "0123456789abcdef"},
        {"deviceName", "Windows 电脑 · 01234567"},
        {"themeIndex", 3},
        {"aiProviderConfigs", R"({"deepseek":{"apiKey":"","model":"x","customUrl":"","enabled":true}})"},
    };
    const QString archive = QDir::tempPath() + QStringLiteral("/settings.zip");
    makeZip(archive, {{"Users/DIY.json", "{}"}, {"Settings.json", incoming.dump()}});
    ASSERT_TRUE(runTask(extractArchive(settings.store(), archive)).ok);

    PreferenceStore& store = settings.store();
    EXPECT_EQ(store.value("accountToken"), std::optional<PrefValue>(QStringLiteral("my-token")));
    // Another installation's identity never arrives with its data.
    EXPECT_EQ(store.value("deviceId"), ownDeviceId);
    EXPECT_EQ(store.value("deviceName"), ownDeviceName);
    // A whole number in the JSON arrives in the store as a qint64, so the expected value needs
    // that type to compare equal.
    EXPECT_EQ(store.value("themeIndex"), std::optional<PrefValue>(qint64{3}));
    // The provider settings are JSON kept as text inside a string value, so they need a parse of
    // their own.
    const auto configs =
        nlohmann::ordered_json::parse(std::get<QString>(*store.value("aiProviderConfigs")).toStdString());
    // The archive's key is empty, so this device's "sk-mine" stays, while the model changes from
    // "m" to the archive's "x".
    EXPECT_EQ(configs["deepseek"]["apiKey"], "sk-mine");
    EXPECT_EQ(configs["deepseek"]["model"], "x");
    // Settings that were applied leave no file in the data root. The broken ones below do, which
    // is how the two outcomes differ on disk.
    EXPECT_FALSE(QFile::exists(root() + "/Settings.json"));

    // Settings that cannot be applied stay on disk; the files are restored all the same.
    makeZip(archive, {{"Users/Other.json", "{}"}, {"Settings.json", "{not json"}});
    ASSERT_TRUE(runTask(extractArchive(settings.store(), archive)).ok);
    EXPECT_TRUE(QFile::exists(root() + "/Users/Other.json"));
    EXPECT_TRUE(QFile::exists(root() + "/Settings.json"));
    // The extraction still reports success, so this single log line is where the failed settings
    // show.
    EXPECT_EQ(log().filter(QStringLiteral("恢复设置失败: ")).size(), 1);
}

}  // namespace
}  // namespace quillo::test
