/*
 * Covers the rules for custom students, nicknames, avatars and expression pictures below the
 * screens, with real files in a fresh data root where a test touches the disk. Dialog input passes
 * the id and name checks before it reaches the catalogue, and the tests look at the toast as well
 * as the stored records. Catalogue changes start their own save, so tests that read a file first
 * run the save or wait for pending writes. The damaged file tests tie this to loading: a failed
 * load changes what the next save may overwrite.
 */
#include "StudentTestSupport.h"

#include "students/CatalogueLoading.h"
#include "students/CustomStudents.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillo;
using namespace quillo::test;

namespace {

// Completes a save before reading, so the order and the content checked are those of the file and
// not of the map in memory.
Json savedCustom(StudentCatalogue& c) {
    runTask(c.saveCustomStudents());
    return Json::parse(readText(dataPath("Users", "DIY.json")).toStdString());
}

struct IdCase {
    const char* id;
    bool accepted;
};

// The text is taken as it is: "012345" has six digits but lies below 100000, surrounding blanks
// are not trimmed, and full-width digits do not count as digits.
TEST(CustomStudentDialog, IdMustBeSixDigitsInRange) {
    freshDataRoot("ids");
    const IdCase cases[] = {{"100000", true},  {"999999", true},       {"99999", false},   {"1000000", false},
                            {"012345", false}, {"12345a", false},      {" 123456", false}, {"123456 ", false},
                            {"", false},       {"１２３４５６", false}};
    for (const auto& c : cases) {
        ScriptedInteraction ui;
        // A new catalogue for each id, so an accepted id cannot influence the next case as a taken
        // one.
        StudentCatalogue catalogue{nullptr};
        const bool applied = applyCustomStudentDialog(catalogue, QString::fromUtf8(c.id), "星野 光", "");
        EXPECT_EQ(applied, c.accepted) << c.id;
        EXPECT_EQ(catalogue.customStudents().size(), c.accepted ? 1 : 0) << c.id;
        EXPECT_EQ(ui.toasts, c.accepted ? QStringList{} : QStringList{"ID必须为6位数字（100000-999999）"}) << c.id;
        runTask(catalogue.saveCustomStudents());
    }
}

// Expressions, nicknames and chats are kept under a student's id: while any exists, the id
// cannot change (nothing would be left behind under the old one); the rest of the record can.
TEST(CustomStudentDialog, AnIdWithExpressionsNicknamesOrChatsStays) {
    freshDataRoot("id-change");
    ScriptedInteraction ui;
    StudentCatalogue c{nullptr};
    for (const char* id : {"100001", "100002", "100003", "100004"})
        ASSERT_TRUE(applyCustomStudentDialog(c, id, "甲", ""));
    writeText(customExpressionFolder(100001) + "/smile.png", "x");
    c.setNickname(100002, 0, QStringLiteral("小甲"));
    // The catalogue learns about chats through this callback. Ids 100001 to 100003 thus have one
    // obstacle each: a picture, a nickname and a chat.
    c.setChatCheck([](qint64 id) { return id == 100003; });
    const QString refused = QStringLiteral("该学生已有差分、昵称或聊天，不能修改ID");
    for (qint64 id : {100001, 100002, 100003}) {
        // Cleared on each round, so the comparison below sees this attempt's toast alone.
        ui.toasts.clear();
        EXPECT_FALSE(applyCustomStudentDialog(c, "200000", "乙", "", id)) << id;
        EXPECT_EQ(ui.toasts, QStringList{refused}) << id;
        EXPECT_TRUE(c.customStudents().contains(id));
        EXPECT_TRUE(applyCustomStudentDialog(c, QString::number(id), "乙", "", id)) << "same id: " << id;
    }
    // The control case: 100004 has nothing attached and may move. It also shows that 200000 was
    // still free, so the refusals above were not about a taken id.
    EXPECT_TRUE(applyCustomStudentDialog(c, "200000", "乙", "", 100004));
    EXPECT_TRUE(c.customStudents().contains(200000));
    c.setChatCheck({});
}

TEST(CustomStudentDialog, ChecksRunInOrderAndEditingMovesTheRecordToTheEnd) {
    freshDataRoot("edit");
    ScriptedInteraction ui;
    StudentCatalogue c{nullptr};
    ASSERT_TRUE(applyCustomStudentDialog(c, "100001", "甲 一", "NIY://a.png"));
    ASSERT_TRUE(applyCustomStudentDialog(c, "100002", "乙", ""));
    ASSERT_TRUE(applyCustomStudentDialog(c, "100003", "丙 三", ""));

    // Taken id, when adding and when editing to another student's id; a bad id wins over a bad name.
    EXPECT_FALSE(applyCustomStudentDialog(c, "100002", "丁", ""));
    // The last argument is the id being edited. Only that one is exempt from the clash check, so
    // 100001 cannot take over 100003.
    EXPECT_FALSE(applyCustomStudentDialog(c, "100003", "丁", "", 100001));
    // The id is free and valid here, so the blank name is what gets refused. The next call repeats
    // the name with a bad id and gets the id message.
    EXPECT_FALSE(applyCustomStudentDialog(c, "100004", "   ", ""));
    EXPECT_FALSE(applyCustomStudentDialog(c, "1", "   ", ""));
    EXPECT_EQ(ui.toasts, (QStringList{"该ID已被其它自定义学生占用", "该ID已被其它自定义学生占用", "姓名不能为空",
                                      "ID必须为6位数字（100000-999999）"}));

    // Editing under the same id is not "taken"; the record moves to the end of the file.
    ASSERT_TRUE(applyCustomStudentDialog(c, "100001", "甲 新", "NIY://b.png", 100001));
    // Changing the id replaces the old record.
    ASSERT_TRUE(applyCustomStudentDialog(c, "200002", "乙", "", 100002));
    // The order runs 1, 2, 3 at first; editing 100001 moves it behind 100003, and 200002 takes the
    // place of 100002 at the end. That leaves 100003, 100001, 200002.
    const Json saved = savedCustom(c);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0]["id"], 100003);
    EXPECT_EQ(saved[1]["id"], 100001);
    EXPECT_EQ(saved[1]["givenName"]["nm"], "新");
    EXPECT_EQ(saved[1]["avatar"], "NIY://b.png");
    EXPECT_EQ(saved[1]["birthday"], "0-0");
    EXPECT_EQ(saved[1]["introduction"], "DIY学生");
    EXPECT_EQ(saved[2]["id"], 200002);

    c.removeCustomStudent(100003);
    EXPECT_EQ(savedCustom(c).size(), 2u);
    // Turns a record back into the dialog's field text: family and given name joined by a blank,
    // or the given name alone when there is no family name.
    EXPECT_EQ(customNameFieldText(*c.customStudents().find(100001)), "甲 新");
    EXPECT_EQ(customNameFieldText(*c.customStudents().find(200002)), "乙");
}

struct SplitCase {
    const char* text;
    const char* family;
    const char* given;
    bool valid;
};

// A single part is the given name; otherwise the first part is the family name, the second the
// given name, and the rest is dropped. Two blanks leave an empty part between them, so "星野  光" has
// no given name. One part that is not empty is enough to be valid.
TEST(CustomStudentDialog, NameSplitsAtSingleBlanks) {
    const SplitCase cases[] = {
        {"光", "", "光", true},         {"星野 光", "星野", "光", true}, {"星野 光 三", "星野", "光", true},
        {"星野  光", "星野", "", true}, {"   ", "", "", false},          {"", "", "", false},
        {" 光", "", "光", true},        {"星野 ", "星野", "", true},
    };
    for (const auto& c : cases) {
        const NameParts parts = splitCustomName(QString::fromUtf8(c.text));
        EXPECT_EQ(parts.family, QString::fromUtf8(c.family)) << c.text;
        EXPECT_EQ(parts.given, QString::fromUtf8(c.given)) << c.text;
        EXPECT_EQ(parts.valid, c.valid) << c.text;
    }
}

// Each proposal is stored before the next is asked for, so a fixed answer would fail in the second
// round.
TEST(CustomStudentDialog, ProposedIdsAreFreeSixDigitIds) {
    StudentCatalogue c{nullptr};
    for (int i = 0; i < 200; ++i) {
        const qint64 id = proposeCustomId(c);
        ASSERT_GE(id, 100000);
        ASSERT_LE(id, 999999);
        ASSERT_FALSE(c.customStudents().contains(id));
        c.mutableCustom().put(EStudent::custom(id, "", "", ""));
    }
}

TEST(Nicknames, SetAndRemoveByPosition) {
    freshDataRoot("nick");
    StudentCatalogue c{nullptr};
    c.setNickname(100, 0, "甲");
    c.setNickname(100, 2, "乙");
    // Replacing keeps the key's place: skin 0 stays before skin 2, which the positions used below
    // rely on.
    c.setNickname(100, 0, "丙");  // replaces in place
    c.setNickname(200, 1, "丁");
    EXPECT_EQ(c.nicknames().dump(), R"({"100":{"0":"丙","2":"乙"},"200":{"1":"丁"}})");
    // A position past the end, a negative one and an unknown student are all ignored without
    // disturbing the rest.
    c.removeNickname(100, 5);
    c.removeNickname(100, -1);
    c.removeNickname(300, 0);
    c.removeNickname(100, 0);
    EXPECT_EQ(c.nicknames().dump(), R"({"100":{"2":"乙"},"200":{"1":"丁"}})");
    // After the first removal, position 0 is the entry of skin 2. It was the last one, so the key
    // 100 disappears from the file instead of staying as an empty object.
    c.removeNickname(100, 0);
    runTask(c.saveNicknames());
    EXPECT_EQ(readText(dataPath("Users", "NickName.json")), R"({"200":{"1":"丁"}})");
}

// The user's files that a loader could not read, and the change that would save over them.
struct DamagedUserFile {
    // A file that fails to load, a change that would save over it, and the two possible outcomes:
    // a copy was kept, or none could be made.
    const char* name;
    const char* file;
    // Null means that a folder stands in the file's place, so opening it fails whatever it
    // contains.
    QByteArray content;
    std::function<void(StudentCatalogue&)> change;
    QString keptToast;
    QString refusedToast;
};

std::vector<DamagedUserFile> damagedUserFiles() {
    // The id is built from the current count, so a second call adds another student and does not
    // replace the first.
    const auto addStudent = [](StudentCatalogue& c) {
        c.addCustomStudent(EStudent::custom(200000 + c.customStudents().size(), "新", "生", ""));
    };
    const QString diyKept = QStringLiteral("自定义学生数据读取失败，已在 Users 文件夹保留损坏文件的副本");
    const QString diyRefused = QStringLiteral("自定义学生数据读取失败且无法保留副本，本次修改未保存");
    const QString nickKept = QStringLiteral("学生备注读取失败，已在 Users 文件夹保留损坏文件的副本");
    const QString nickRefused = QStringLiteral("学生备注读取失败且无法保留副本，本次修改未保存");
    // The UTF-8 case uses an ordinary literal, because \xff would stay as four plain characters in
    // a raw string.
    return {
        {"DIY with a wrong element", "DIY.json",
         R"([{"id":100001,"givenName":{"nm":"甲"}},{"id":"100002"},{"id":100003}])", addStudent, diyKept, diyRefused},
        {"DIY not UTF-8", "DIY.json", "[{\"id\":100001,\"givenName\":{\"nm\":\"\xff\"}}]",
         [](StudentCatalogue& c) { c.removeCustomStudent(100001); }, diyKept, diyRefused},
        {"DIY a folder", "DIY.json", {}, addStudent, diyKept, diyRefused},
        {"nicknames cut", "NickName.json", R"({"10010":{"0":"小)",
         [](StudentCatalogue& c) { c.setNickname(10020, 0, "乙"); }, nickKept, nickRefused},
        {"nicknames a list", "NickName.json", R"(["10010"])",
         [](StudentCatalogue& c) { c.setNickname(10020, 0, "乙"); }, nickKept, nickRefused},
    };
}

// Writing a file below the path turns the path itself into a folder; damagedContent() looks in the
// same place for its bytes.
void writeDamaged(const QString& path, const QByteArray& content) {
    if (content.isNull())
        writeText(path + "/inside", "x");
    else
        writeText(path, content);
}

QByteArray damagedContent(const QString& path, const QByteArray& content) {
    return readText(content.isNull() ? path + "/inside" : path);
}

TEST(DamagedUserFiles, TheFirstChangeKeepsTheDamagedFileBesideTheNewOne) {
    for (const DamagedUserFile& c : damagedUserFiles()) {
        freshDataRoot(QString::fromUtf8(c.name).replace(' ', '_'));
        const QString path = dataPath("Users", QString::fromUtf8(c.file));
        writeDamaged(path, c.content);
        ScriptedInteraction ui;
        StudentCatalogue catalogue{nullptr};
        // Runs the one loader concerned and not the whole sequence, so the toasts counted later
        // come from the change and not from loading.
        const LoaderResult failed = QByteArray(c.file) == "DIY.json" ? runTask(loadCustomStudents(catalogue))
                                                                     : runTask(loadNicknames(catalogue));
        // A value here is the failure text. Without a failed load the change would save as usual
        // and no copy would be due.
        ASSERT_TRUE(failed.has_value()) << c.name;

        c.change(catalogue);
        waitForFileWrites();
        // The copy has to equal the damaged input byte for byte, and in the folder case its inner
        // file must have come along.
        EXPECT_EQ(damagedContent(path + ".corrupt", c.content), c.content.isNull() ? QByteArray("x") : c.content)
            << c.name;
        EXPECT_EQ(ui.toasts, QStringList{c.keptToast}) << c.name;
        // The original path now holds a readable file that matches the catalogue in memory, so the
        // change itself was not lost.
        const Json saved = Json::parse(readText(path).toStdString());
        if (QByteArray(c.file) == "DIY.json") {
            EXPECT_EQ(saved.size(), static_cast<size_t>(catalogue.customStudents().size())) << c.name;
        } else {
            EXPECT_EQ(saved, catalogue.nicknames()) << c.name;
        }

        // Further changes save as usual, without another copy.
        c.change(catalogue);
        waitForFileWrites();
        // The next copy would be named .corrupt.1. Its absence shows that one copy settles the
        // failure for all later changes.
        EXPECT_FALSE(QFileInfo::exists(path + ".corrupt.1")) << c.name;
        EXPECT_EQ(ui.toasts.size(), 1) << c.name;
    }
}

TEST(DamagedUserFiles, WithoutACopyEveryChangeIsRefusedWithAToast) {
    for (const DamagedUserFile& c : damagedUserFiles()) {
        freshDataRoot(QStringLiteral("refused_") + QString::fromUtf8(c.name).replace(' ', '_'));
        const QString path = dataPath("Users", QString::fromUtf8(c.file));
        writeDamaged(path, c.content);
        writeText(path + ".corrupt", "taken");
        // With .corrupt itself this occupies 100 names, up to .corrupt.99, so no free name is left
        // for a copy.
        for (int n = 1; n < 100; ++n) writeText(path + QStringLiteral(".corrupt.%1").arg(n), "taken");
        ScriptedInteraction ui;
        LogCapture log;
        StudentCatalogue catalogue{nullptr};
        if (QByteArray(c.file) == "DIY.json")
            runTask(loadCustomStudents(catalogue));
        else
            runTask(loadNicknames(catalogue));

        c.change(catalogue);
        waitForFileWrites();
        c.change(catalogue);
        waitForFileWrites();
        // With no copy possible, the damaged file is the sole record of the user's data, so it
        // must survive both changes untouched.
        EXPECT_EQ(damagedContent(path, c.content), c.content.isNull() ? QByteArray("x") : c.content) << c.name;
        // The refusal repeats with each change, unlike the notice about a kept copy, because
        // nothing has been settled and each of these changes goes unsaved.
        EXPECT_EQ(ui.toasts, (QStringList{c.refusedToast, c.refusedToast})) << c.name;
    }
}

TEST(CustomAvatar, ReferencesResolveToTheDiyFolderOrAPath) {
    const QString root = freshDataRoot("avatar");
    const QString diy = dataPath(QStringList{"PictureCache", "DIY"});
    writeText(diy + "/a.png", "png");
    EXPECT_EQ(customAvatarPath("NIY://a.png"), diy + "/a.png");
    // Both spellings of the prefix are accepted and lead to the same file.
    EXPECT_EQ(customAvatarPath("NIY:://a.png"), diy + "/a.png");
    // A plain path comes back unchanged, even though no such file was created. The check for
    // existence belongs to customAvatarSource(), which falls back to the lost image.
    EXPECT_EQ(customAvatarPath("/x/y.png"), "/x/y.png");
    EXPECT_EQ(customAvatarSource("NIY:://a.png"), QUrl::fromLocalFile(diy + "/a.png").toString());
    EXPECT_EQ(customAvatarSource("NIY://missing.png"), lostImageAsset());
    EXPECT_EQ(customAvatarSource(""), lostImageAsset());
}

TEST(CustomAvatar, PickCopiesIntoTheDiyFolderWithoutReplacingAnotherPicture) {
    const QString root = freshDataRoot("pick");
    const QString source = TempHome::makeDir("picked") + "/face.png";
    writeText(source, "new picture");
    // A different picture already holds the name face.png, so copying under the source's own name
    // would destroy it.
    writeText(dataPath(QStringList{"PictureCache", "DIY", "face.png"}), "someone else's");

    ScriptedInteraction ui;
    ui.queuePickCancel();
    // A cancelled pick returns the text "error" and not an empty string, so callers have to
    // compare with that.
    EXPECT_EQ(runTask(pickAvatarImage()), "error");
    ui.queuePick({source});
    const QString copy = runTask(pickAvatarImage());
    // The number goes before the extension, which keeps the file recognisable as a PNG.
    EXPECT_EQ(copy, dataPath(QStringList{"PictureCache", "DIY", "face_1.png"}));
    EXPECT_EQ(readText(copy), "new picture");
    EXPECT_EQ(readText(dataPath(QStringList{"PictureCache", "DIY", "face.png"})), "someone else's");
    // The same picture again reuses its copy.
    ui.queuePick({source});
    EXPECT_EQ(runTask(pickAvatarImage()), copy);
    // One for each of the three picks, the cancelled one included, and each was hidden again by
    // the end.
    EXPECT_EQ(ui.busyShows, 3);
    EXPECT_FALSE(ui.busyShown());
}

TEST(CustomExpressions, AddListAndDelete) {
    freshDataRoot("expr");
    const QString picked = TempHome::makeDir("many");
    writeText(picked + "/b.png", "b");
    writeText(picked + "/a.png", "a");
    ScriptedInteraction ui;
    EXPECT_TRUE(listCustomExpressions(100001).isEmpty());

    ui.queuePickCancel();
    // Cancelling counts as zero added and stays silent, with no toast about an empty result.
    EXPECT_EQ(runTask(addCustomExpressions(100001)), 0);
    EXPECT_TRUE(ui.toasts.isEmpty());

    ui.queuePick({picked + "/b.png", picked + "/a.png"});
    EXPECT_EQ(runTask(addCustomExpressions(100001)), 2);
    EXPECT_EQ(ui.lastToast(), "已添加 2 张差分");
    // A folder among the pictures must not be listed as one, hence two entries below.
    QDir().mkpath(customExpressionFolder(100001) + "/sub");
    const QStringList files = listCustomExpressions(100001);
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith("/DIYemotion/100001/a.png"));
    EXPECT_TRUE(listCustomExpressions(200002).isEmpty());

    ui.queueConfirm(false);
    EXPECT_FALSE(runTask(deleteCustomExpression(files[0])));
    ui.queueConfirm(true);
    EXPECT_TRUE(runTask(deleteCustomExpression(files[0])));
    EXPECT_EQ(ui.questions.back().title, "删除差分");
    EXPECT_EQ(ui.questions.back().text, "老师，您选择了删除该差分图片，是否继续？");
    EXPECT_EQ(ui.lastToast(), "删除差分成功");
    EXPECT_EQ(listCustomExpressions(100001).size(), 1);

    // More than twenty picked: twenty are taken and the Toast says the rest were left out; a file
    // that cannot be read is not counted as added.
    QStringList many;
    for (int i = 0; i < 23; ++i) {
        // Padding to two digits gives m00 to m22, so m03 falls within the first twenty and m20 to
        // m22 are the ones left out.
        many << picked + QStringLiteral("/m%1.png").arg(i, 2, 10, QLatin1Char('0'));
        if (i != 3) writeText(many.back(), "m");
    }
    ui.queuePick(many);
    // Twenty are taken and the missing m03 fails, which makes 19. The unread file does not join
    // the three reported as left out, and it is not replaced by m20.
    EXPECT_EQ(runTask(addCustomExpressions(300003)), 19);
    EXPECT_EQ(ui.lastToast(), "已添加 19 张差分，一次最多添加 20 张，其余 3 张未添加");
    EXPECT_EQ(listCustomExpressions(300003).size(), 19);
}

}  // namespace
