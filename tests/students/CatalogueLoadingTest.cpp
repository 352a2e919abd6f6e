/*
 * Loads the student catalogue from small files written for each case and compares what ends up in
 * memory, in the log, in the toasts and on disk. The cache tests write a catalogue and a version
 * beside each other and read them back, directly or through the whole loading sequence. In most
 * fixtures id 100 marks a student from the cache and id 500 one from the shipped files, so a
 * lookup tells which source won. The last test loads the real bundled files instead and checks
 * that their pictures exist as resources.
 */
#include "StudentTestSupport.h"

#include "students/CatalogueLoading.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quillo;
using namespace quillo::test;

namespace {

// Every shipped path points into the given folder and the remote fetch is off, so an asserted
// school list can come from the local appDatas.json without a network.
LoadingOptions offlineOptions(const QString& folder) {
    LoadingOptions options;
    options.shippedCatalogue = folder + "/students.json";
    options.functionalStudents = folder + "/chatTools.json";
    options.shippedAppData = folder + "/appDatas.json";
    options.fetchRemoteAppData = false;
    return options;
}

// Shipped files of a small catalogue (ids 500...) beside a data root.
QString writeShippedFiles(const QString& root) {
    // The folder is a sibling of the data root, which keeps shipped files apart from the cache and
    // the Users files that the tests create or expect to be deleted.
    const QString folder = root + "/../shipped";
    writeText(folder + "/students.json", QByteArray::fromStdString(catalogueOf(3, 500).dump()));
    writeText(folder + "/chatTools.json", R"([{"id": 1, "givenName": {"nm": "工具"}}])");
    writeText(folder + "/appDatas.json", R"({"schoolList": ["甲校", "乙校"], "adtitle": ""})");
    return folder;
}

// A null version leaves the version file out, while an empty one that is not null would still
// create an empty file. That difference gives the "no version file" case its meaning.
void writeCache(const Json& list, const QByteArray& version) {
    writeText(catalogueCachePath(), QByteArray::fromStdString(list.dump()));
    if (!version.isNull()) writeText(catalogueCacheVersionPath(), version);
}

// One cache state and its outcome. The loaded count and the fate of the file are separate: 150
// good elements stay in the catalogue for this run although their file is deleted.
struct CacheCase {
    const char* name;
    // Counts well-formed elements, so the text id comes on top: 299 good plus one bad makes the
    // 300 entries named in the log.
    int good;
    bool oneTextId;
    QByteArray version;  // null: no version file
    int expectedLoaded;
    bool cacheKept;
    // The complete log in order; %1 stands for the length of the cache text, which is known once
    // the list has been built.
    QStringList lines;
};

// Blanks and line breaks around the version are tolerated ("3\n" and " 3 " both pass), but "2" or
// no version stops the read before any element is loaded. The 299 case has more good elements than
// the 250 that are kept, so there the skipped entry condemns the file and not the count.
TEST(CatalogueCache, VersionCountAndBadElementsDecideWhetherTheCacheStays) {
    const CacheCase cases[] = {
        {"version 3 with a line break",
         250,
         false,
         "3\n",
         250,
         true,
         {"缓存加载完成: 成功 250, 跳过 0 (文件 %1B, 250条)"}},
        {"version 2", 250, false, "2", 0, false, {"缓存加载: 版本不符或缺失，忽略旧缓存"}},
        {"no version file", 250, false, QByteArray(), 0, false, {"缓存加载: 版本不符或缺失，忽略旧缓存"}},
        {"150 good elements",
         150,
         false,
         "3",
         150,
         false,
         {"缓存加载完成: 成功 150, 跳过 0 (文件 %1B, 150条)", "缓存加载: 数据异常(150条)，删除缓存等待重新同步"}},
        {"one text id in 300",
         299,
         true,
         " 3 ",
         299,
         false,
         {"缓存加载: 跳过异常条目 id=bad e=id 不是整数", "缓存加载完成: 成功 299, 跳过 1 (文件 %1B, 300条)",
          "缓存加载: 数据异常(299条)，删除缓存等待重新同步"}},
    };
    for (const auto& c : cases) {
        freshDataRoot(QString::fromUtf8(c.name));
        Json list = catalogueOf(c.good);
        // Placed at position 10 and not at the end, so that loading 299 students proves the reader
        // goes on after a bad entry.
        if (c.oneTextId) list.insert(list.begin() + 10, Json{{"id", "bad"}});
        writeCache(list, c.version);
        // Measured on the decoded text in UTF-16 units. The byte array is longer, since a Chinese
        // character takes three bytes in UTF-8 but one unit here, so its size would not match the
        // logged figure.
        const qsizetype length = QString::fromUtf8(QByteArray::fromStdString(list.dump())).size();

        LogCapture log;
        StudentCatalogue catalogue{nullptr};
        EXPECT_EQ(readCatalogueCache(catalogue), c.expectedLoaded) << c.name;
        EXPECT_EQ(catalogue.catalogueStudents().size(), c.expectedLoaded) << c.name;
        EXPECT_EQ(QFileInfo::exists(catalogueCachePath()), c.cacheKept) << c.name;
        QStringList expected;
        // Lines without a placeholder skip arg(), because Qt prints a warning when there is
        // nothing to replace.
        for (const QString& line : c.lines) expected.append(line.contains("%1") ? line.arg(length) : line);
        EXPECT_EQ(log.lines, expected) << c.name;
    }
}

// The cache would load well but for its version. Finding 500 and not 100 shows that the sequence
// moved on to the shipped file in the same run and did not mix the two sources.
TEST(CatalogueCache, ADeletedCacheFallsBackToTheShippedCatalogueOnTheSequence) {
    const QString root = freshDataRoot("fallback");
    const QString shipped = writeShippedFiles(root);
    writeCache(catalogueOf(250), "2");
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    runTask(runLoadingSequence(catalogue, offlineOptions(shipped)));
    EXPECT_FALSE(QFileInfo::exists(catalogueCachePath()));
    EXPECT_TRUE(catalogue.catalogueStudents().contains(500));
    EXPECT_FALSE(catalogue.catalogueStudents().contains(100));
}

TEST(CatalogueCache, InvalidUtf8MakesTheCacheUnreadableAndTheShippedCatalogueLoads) {
    const QString root = freshDataRoot("invalid-utf8-cache");
    const QString shipped = writeShippedFiles(root);
    QByteArray text = QByteArray::fromStdString(catalogueOf(250).dump());
    const qsizetype name = text.indexOf("学生7");
    // indexOf gives -1 for a miss, and the next write would then hit byte 0, the opening bracket.
    // That would test broken JSON syntax in place of broken encoding.
    ASSERT_GT(name, 0);
    // The name starts with a three-byte character, so +1 lands on its second byte. 0xFF occurs
    // nowhere in valid UTF-8, and the JSON structure around it stays intact.
    text[name + 1] = '\xff';  // inside one student's name
    writeText(catalogueCachePath(), text);
    // The accepted version, so that the read gets as far as the damaged text and is not turned
    // away earlier.
    writeText(catalogueCacheVersionPath(), "3");

    LogCapture log;
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    runTask(runLoadingSequence(catalogue, offlineOptions(shipped)));
    EXPECT_FALSE(catalogue.catalogueStudents().contains(100)) << "nothing of the damaged cache is used";
    EXPECT_TRUE(catalogue.catalogueStudents().contains(500));
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("缓存加载异常: "))) << log.lines[0].toStdString();
    // Differs from a wrong version or a bad count, where the file is removed: a cache that fails
    // to parse stays byte for byte as it was.
    EXPECT_EQ(readText(catalogueCachePath()), text) << "an unreadable cache is not deleted";
}

// One run covers the order of the steps: the leading loader sees the flag unset, the callback
// after loading sees it set, and the signal fires once.
TEST(LoadingSequence, RunsEveryStepAndEndsWithTheLoadedFlag) {
    const QString root = freshDataRoot("sequence");
    const QString shipped = writeShippedFiles(root);
    // Today's birthday for one shipped student.
    const QDate today = QDate::currentDate();
    Json list = catalogueOf(3, 500);
    // Month and day are stored as text without a leading zero, so May becomes "5". The element at
    // index 1 has id 501, which is why the birthday list expects {501, 0}.
    list[1]["birthday"] = Json{{"month", QString::number(today.month()).toStdString()},
                               {"day", QString::number(today.day()).toStdString()}};
    writeText(shipped + "/students.json", QByteArray::fromStdString(list.dump()));

    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    int finished = 0;
    // Connected before the run, as an emission during loading would otherwise go uncounted.
    QObject::connect(&catalogue, &StudentCatalogue::loadingFinished, [&] { ++finished; });
    std::vector<QString> order;
    LoadingOptions options = offlineOptions(shipped);
    options.leadingLoaders.push_back({"本地聊天记录", [&]() -> QCoro::Task<LoaderResult> {
                                          order.push_back("chat");
                                          EXPECT_FALSE(catalogue.isLoaded());
                                          // For a loader, a returned text means failure and is the
                                          // reason shown to the user. The sequence logs it, raises
                                          // a toast and carries on with the later steps.
                                          co_return QStringLiteral("坏文件");
                                      }});
    bool afterRan = false;
    options.afterLoaded.push_back([&] { afterRan = catalogue.isLoaded(); });
    LogCapture log;
    runTask(runLoadingSequence(catalogue, options));

    EXPECT_TRUE(catalogue.isLoaded());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(afterRan);
    EXPECT_EQ(catalogue.catalogueStudents().size(), 4);  // three shipped + the unknown student
    EXPECT_EQ(jsonText(catalogue.findStudent(99).givenName["nm"]), "？？？");
    EXPECT_EQ(catalogue.upcomingBirthdays(), (BirthdayList{{501, 0}}));
    EXPECT_EQ(catalogue.functionalStudents().size(), 1);
    EXPECT_EQ(catalogue.schoolList(), (QStringList{"甲校", "乙校"}));
    // Id 7 is in none of the shipped files written here, yet the answer carries the id that was
    // asked for; compare 500 in the unreadable case, which yields 0.
    EXPECT_EQ(catalogue.findStudent(7).id, 7);
    EXPECT_EQ(order.size(), 1u);
    EXPECT_TRUE(log.has("加载本地聊天记录失败: 坏文件"));
    // Comparing the whole list also proves that no other step of this run raised a toast.
    EXPECT_EQ(ui.toasts, QStringList{"加载本地聊天记录失败：坏文件"});
    // A missing nickname file is created empty.
    quillo::test::waitForFileWrites();
    EXPECT_EQ(readText(dataPath("Users", "NickName.json")), QByteArray());
}

// Two of the shipped files are missing and one is not JSON. The catalogue failure alone reaches
// the user, the functional students fail in the log, and the sequence still finishes with the
// loaded flag set.
TEST(LoadingSequence, UnreadableShippedFilesAreReportedAndTheUnknownStudentStays) {
    const QString root = freshDataRoot("broken");
    const QString shipped = root + "/../nothing";
    writeText(shipped + "/chatTools.json", "{not json");
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    LogCapture log;
    runTask(runLoadingSequence(catalogue, offlineOptions(shipped)));
    ASSERT_EQ(ui.toasts.size(), 1);
    EXPECT_TRUE(ui.toasts[0].startsWith("学生数据加载失败:无法读取 ")) << ui.toasts[0].toStdString();
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                            [](const QString& l) { return l.startsWith("功能性学生加载失败: "); }));
    EXPECT_EQ(catalogue.catalogueStudents().size(), 1);
    EXPECT_TRUE(catalogue.schoolList().isEmpty());
    EXPECT_EQ(catalogue.findStudent(500).id, 0);
    EXPECT_TRUE(catalogue.isLoaded());
}

// One damaged or odd file under Users. The counts hold after a failure too, since a loader may
// keep what it read before the bad element.
struct LoaderCase {
    const char* name;
    const char* file;
    QByteArray content;
    QString toastPrefix;  // empty: no Toast
    int customCount;
    int usualCount;
};

// DIY.json keeps the good element before a bad one and merges a repeated id, so three entries with
// 100001 twice give 2. Usually.json is all or nothing: one number among the texts drops the list,
// and without a toast.
TEST(Loaders, FailuresFollowEachFilesRule) {
    const LoaderCase cases[] = {
        {"empty DIY.json", "DIY.json", "", "加载自定义学生失败：", 0, 0},
        {"DIY.json with a bad element after a good one", "DIY.json",
         R"([{"id": 100001, "givenName": {"nm": "a"}}, {"id": "100002"}])", "加载自定义学生失败：", 1, 0},
        {"DIY.json of two", "DIY.json", R"([{"id": 100001}, {"id": 100002}, {"id": 100001}])", "", 2, 0},
        {"NickName.json holding a list", "NickName.json", "[]", "加载学生备注失败：", 0, 0},
        {"Usually.json holding an object", "Usually.json", R"({"a": 1})", "", 0, 0},
        {"Usually.json with a number", "Usually.json", R"(["100||0", 5])", "", 0, 0},
        {"Usually.json of texts", "Usually.json", R"(["100||0", "123456||1"])", "", 0, 2},
    };
    for (const auto& c : cases) {
        const QString root = freshDataRoot(QString::fromUtf8(c.name));
        writeText(dataPath("Users", QString::fromUtf8(c.file)), c.content);
        ScriptedInteraction ui;
        StudentCatalogue catalogue{nullptr};
        // Valid shipped files are written for each case, so a toast can come from the user file
        // under test and not from the catalogue.
        LoadingOptions options = offlineOptions(writeShippedFiles(root));
        runTask(runLoadingSequence(catalogue, options));
        if (c.toastPrefix.isEmpty()) {
            EXPECT_TRUE(ui.toasts.isEmpty()) << c.name << ": " << ui.toasts.join('|').toStdString();
        } else {
            ASSERT_EQ(ui.toasts.size(), 1) << c.name;
            EXPECT_TRUE(ui.toasts[0].startsWith(c.toastPrefix)) << c.name << ": " << ui.toasts[0].toStdString();
        }
        EXPECT_EQ(catalogue.customStudents().size(), c.customCount) << c.name;
        EXPECT_EQ(catalogue.usualStudents().size(), c.usualCount) << c.name;
        // Lets events still queued for this case run while its catalogue exists and before the
        // next case changes the data root.
        spinEventLoop(50);
    }
}

}  // namespace

namespace {

// The bundled catalogue must show offline: every picture it names is inside the application.
TEST(ShippedAssets, CatalogueFunctionalStudentsAndSchoolsAreBundledWithTheirPictures) {
    // Calls the three loaders directly with the default paths, which leaves the cache and the
    // remote fetch out of the result.
    freshDataRoot("assets");
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    loadShippedCatalogue(catalogue, LoadingOptions().shippedCatalogue);
    loadFunctionalStudents(catalogue, LoadingOptions().functionalStudents);
    loadShippedSchoolList(catalogue, LoadingOptions().shippedAppData);
    EXPECT_TRUE(ui.toasts.isEmpty());
    // Stops here on a short catalogue, because the loop below would pass over an empty one without
    // checking anything.
    ASSERT_GE(catalogue.catalogueStudents().size(), 12);
    EXPECT_LE(catalogue.catalogueStudents().size(), 16);
    EXPECT_GE(catalogue.functionalStudents().size(), 1);
    EXPECT_GE(catalogue.schoolList().size(), 3);

    // QFileInfo knows resources as ":/path" and not by URL, so "qrc:/a.png" loses its first three
    // characters and becomes ":/a.png".
    auto bundled = [](const QString& address) {
        return address.startsWith("qrc:/") && QFileInfo::exists(address.mid(3));
    };
    // Demands two digits before the extension: "_spr_07.png" matches and "_spr_7.png" does not.
    static const QRegularExpression numbered(QStringLiteral("_spr_\\d{2}\\.png$"));
    int withSkins = 0;
    for (const EStudent& s : catalogue.catalogueStudents()) {
        SCOPED_TRACE(s.id);
        EXPECT_TRUE(bundled(s.avatar)) << s.avatar.toStdString();
        // The school is an index into the school list, so it has to stay below the list's size.
        EXPECT_LT(s.school, catalogue.schoolList().size());
        for (const char* key : {"nm", "cn", "en", "kr", "jp", "tw"})
            EXPECT_FALSE(jsonText(s.givenName[key]).isEmpty()) << key;
        ASSERT_EQ(s.gallery.size(), 1u);
        const Json& images = s.gallery[0]["images"];
        EXPECT_GE(images.size(), 4u);
        EXPECT_LE(images.size(), 8u);
        for (const Json& image : images) {
            EXPECT_TRUE(bundled(jsonText(image))) << image.dump();
            EXPECT_TRUE(numbered.match(jsonText(image)).hasMatch()) << image.dump();
        }
        for (const Json& skin : s.skinList) EXPECT_TRUE(bundled(jsonText(skin["avatar"]))) << skin.dump();
        // The comparison adds 1 for a student with several skins, so that the skin check above is
        // known to have had real data.
        withSkins += s.skinCount() > 1;
    }
    EXPECT_GE(withSkins, 1);
    for (const EStudent& s : catalogue.functionalStudents()) EXPECT_TRUE(bundled(s.avatar)) << s.avatar.toStdString();
    for (const QString& icon : {unknownStudentAvatar(), lostStudentAvatar()})
        EXPECT_TRUE(bundled(icon)) << icon.toStdString();
}

}  // namespace
