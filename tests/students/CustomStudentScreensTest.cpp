/*
 * Exercises the models behind the custom student, expression and nickname screens without any QML.
 * Each test fills a catalogue in memory, attaches a model to it, and queues the user's answers
 * before starting the task that asks for them. Results are then read from the model's rows, the
 * recorded toasts and questions, and the saved JSON. The models follow changes made in the
 * catalogue, so edits through a draft or a direct call must show up in rows or signals without a
 * reload by the test.
 */
#include "StudentTestSupport.h"

#include "students/CustomStudentList.h"
#include "students/CustomStudents.h"
#include "students/NicknameModel.h"
#include "students/StudentPicker.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "ui/Routes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace quillo;
using namespace quillo::test;

namespace {

using Ids = std::vector<qint64>;

// Parsing throws on empty or broken text, so the save has to be finished before this is called.
Json savedFile(const char* name) { return Json::parse(readText(dataPath("Users", name)).toStdString()); }

// Renders one role of all rows as text, numbers included. A row without data for the role gives an
// empty string and keeps its place, which is why the nickname tests cut the header rows off with
// mid().
QStringList column(const QAbstractItemModel& model, int role) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data(role).toString();
    return out;
}

// Two custom students and a catalogue student with two skins, the first one unnamed.
struct Students {
    StudentCatalogue catalogue{nullptr};
    Students() {
        catalogue.mutableCustom().put(EStudent::custom(200001, "早濑", "优香", ""));
        catalogue.mutableCustom().put(EStudent::custom(200002, "", "月", ""));
        Json skins = Json::array(
            {Json{{"skin", ""}, {"avatar", "//img/a.png"}}, Json{{"skin", "泳装"}, {"avatar", "//img/b.png"}}});
        catalogue.mutableCatalogue().put(EStudent::fromJson(
            Json{{"id", 10010}, {"familyName", {{"nm", "星野"}}}, {"givenName", {{"nm", "光"}}}, {"skinList", skins}}));
    }
};

TEST(CustomStudentList, RowsFollowTheMapAndEditsThroughTheDialog) {
    freshDataRoot("list");
    Students s;
    ScriptedInteraction ui;
    CustomStudentListModel model;
    // Attached before the catalogue is set, so the filling of the model is watched as well as
    // later edits. Fatal mode aborts on the first inconsistent index or signal.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCatalogue(&s.catalogue);
    EXPECT_EQ(model.ids(), (Ids{200001, 200002}));
    EXPECT_EQ(column(model, CustomStudentListModel::SubtitleRole), (QStringList{"学生ID: 200001", "学生ID: 200002"}));
    EXPECT_EQ(column(model, CustomStudentListModel::NameRole),
              (QStringList{s.catalogue.displayName(200001), s.catalogue.displayName(200002)}));

    // Opening for an edit fills the fields from the student; a blank-free name for no family name.
    CustomStudentDraft draft;
    draft.setCatalogue(&s.catalogue);
    // The stored avatar is empty, so the draft reports that no avatar is chosen.
    draft.startEdit(200002);
    EXPECT_TRUE(draft.editing());
    EXPECT_EQ(draft.idText(), "200002");
    EXPECT_EQ(draft.nameText(), "月");
    EXPECT_EQ(draft.avatarState(), "未选择头像");
    draft.startEdit(200001);
    EXPECT_EQ(draft.nameText(), "早濑 优香");

    // Keeping the id is no clash; taking the other student's id is, and nothing changes.
    draft.setIdText("200002");
    EXPECT_FALSE(draft.save());
    EXPECT_EQ(ui.lastToast(), "该ID已被其它自定义学生占用");
    EXPECT_EQ(model.ids(), (Ids{200001, 200002}));
    // The same draft goes on after the refusal: a failed save leaves it in edit mode with its
    // record still known, so correcting the id is enough.
    draft.setIdText("200001");
    draft.setNameText("早濑 优花");
    ASSERT_TRUE(draft.save());
    EXPECT_EQ(model.ids(), (Ids{200002, 200001}));  // an edited student moves to the end
    // The field text is split at the blank, so "早濑 优花" changes the given name and leaves the
    // family name.
    EXPECT_EQ(s.catalogue.customStudents().find(200001)->givenName["nm"], "优花");

    // A new id replaces the old record instead of adding one.
    draft.startEdit(200001);
    // Allowed because 200001 has no expressions, nicknames or chats here. The replacement goes to
    // the end, giving 200002, 300003.
    draft.setIdText("300003");
    ASSERT_TRUE(draft.save());
    EXPECT_EQ(model.ids(), (Ids{200002, 300003}));

    // Opening for an add after an edit adds again.
    draft.startAdd();
    EXPECT_FALSE(draft.editing());
    // No id is typed after startAdd(), so the save below succeeds with an id the draft supplied
    // itself.
    draft.setNameText("新");
    ASSERT_TRUE(draft.save());
    EXPECT_EQ(model.count(), 3);
    // The comma operator finishes the save before the file is read; the other way round would
    // parse an old or missing file.
    const Json saved = (runTask(s.catalogue.saveCustomStudents()), savedFile("DIY.json"));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1]["id"], 300003);
}

TEST(CustomStudentList, DeleteAsksFirstAndLeavesThePicturesOnDisk) {
    freshDataRoot("delete");
    Students s;
    ScriptedInteraction ui;
    CustomStudentListModel model;
    model.setCatalogue(&s.catalogue);
    // Gives the student a picture, so that the last check can tell removing the record from
    // removing its folder.
    writeText(customExpressionFolder(200001) + "/a.png", "a");

    ui.queueConfirm(false);
    // A declined question makes the task return false and leaves the row. The answer has to be
    // queued beforehand, as the question comes up while the task runs.
    EXPECT_FALSE(runTask(model.deleteStudent(200001)));
    EXPECT_EQ(model.count(), 2);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].title, "删除学生");
    EXPECT_EQ(ui.questions[0].text, "老师，您选择了删除学生，是否继续？\n(请确保该学生未存在于其他消息记录)！");

    ui.queueConfirm(true);
    EXPECT_TRUE(runTask(model.deleteStudent(200001)));
    EXPECT_EQ(model.ids(), (Ids{200002}));
    runTask(s.catalogue.saveCustomStudents());
    EXPECT_EQ(savedFile("DIY.json").size(), 1u);
    // The folder is found by id alone, so its picture can still be listed after the student is
    // gone.
    EXPECT_EQ(listCustomExpressions(200001).size(), 1);
}

TEST(CustomStudentList, ChoiceDialogCancelAndTheExpressionRoute) {
    freshDataRoot("choice");
    Students s;
    ScriptedInteraction ui;
    CustomStudentListModel model;
    model.setCatalogue(&s.catalogue);
    model.choiceCancelled();
    EXPECT_EQ(ui.toasts, QStringList{"取消操作"});
    model.openExpressions(200002);
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QString::fromLatin1(routes::customExpressions));
    EXPECT_EQ(ui.navigations[0].args.value("studentId").toLongLong(), 200002);
}

TEST(CustomExpressionPage, TitleAndAListReloadedAfterEveryChange) {
    freshDataRoot("expressions");
    Students s;
    ScriptedInteraction ui;
    const QString picked = TempHome::makeDir("pictures");
    writeText(picked + "/b.png", "b");
    writeText(picked + "/a.png", "a");
    // Another student's picture, there to show that the empty list below depends on the id and not
    // on an empty disk.
    writeText(customExpressionFolder(200002) + "/other.png", "x");

    CustomExpressionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCatalogue(&s.catalogue);
    model.setStudentId(200001);
    EXPECT_EQ(model.title(), "管理自定义差分 · " + s.catalogue.displayName(200001));
    EXPECT_EQ(model.count(), 0);

    ui.queuePickCancel();
    runTask(model.addPictures());
    EXPECT_EQ(model.count(), 0);

    // Picked as b, then a, but listed as a, then b: rows are ordered by file name and not by the
    // order of picking.
    ui.queuePick({picked + "/b.png", picked + "/a.png"});
    runTask(model.addPictures());
    EXPECT_EQ(ui.lastToast(), "已添加 2 张差分");
    EXPECT_EQ(column(model, CustomExpressionModel::FileNameRole), (QStringList{"a.png", "b.png"}));
    EXPECT_TRUE(model.index(0, 0).data(CustomExpressionModel::SourceRole).toString().startsWith("file://"));

    const QString first = model.index(0, 0).data(CustomExpressionModel::PathRole).toString();
    ui.queueConfirm(false);
    runTask(model.deletePicture(first));
    EXPECT_EQ(model.count(), 2);
    ui.queueConfirm(true);
    runTask(model.deletePicture(first));
    EXPECT_EQ(ui.lastToast(), "删除差分成功");
    EXPECT_EQ(column(model, CustomExpressionModel::FileNameRole), QStringList{"b.png"});

    // A nickname for the base look is the Display name, so the title follows it.
    QSignalSpy titles(&model, &CustomExpressionModel::titleChanged);
    // Index 0 is the base look. A nickname there changes the display name, and the page has to
    // announce its new title without being given the student again.
    s.catalogue.setNickname(200001, 0, "会计");
    EXPECT_EQ(titles.count(), 1);
    EXPECT_EQ(model.title(), "管理自定义差分 · 会计");
    runTask(s.catalogue.saveNicknames());
}

TEST(NicknamePage, PanelsInKeyOrderOneExpandedAndRemovalByPosition) {
    freshDataRoot("panels");
    Students s;
    ScriptedInteraction ui;
    // 200002 stands before 10010 and skin 1 before skin 0 on purpose. Neither numeric nor
    // alphabetical sorting would give this order, so the rows must follow the order of the keys in
    // the file.
    s.catalogue.setNicknames(Json::parse(R"({"200002":{"0":"月月"},"10010":{"1":"泳装光","0":"小光"}})"));
    NicknameModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCatalogue(&s.catalogue);
    EXPECT_EQ(column(model, NicknameModel::KindRole), (QStringList{"header", "header"}));
    EXPECT_EQ(column(model, NicknameModel::StudentIdRole), (QStringList{"200002", "10010"}));

    model.toggle(10010);
    // Skips the two headers; the opened panel belongs to the second one, so its nicknames are the
    // last rows.
    EXPECT_EQ(column(model, NicknameModel::TextRole).mid(2), (QStringList{"泳装光", "小光"}));
    EXPECT_EQ(column(model, NicknameModel::SkinIndexRole).mid(2), (QStringList{"1", "0"}));
    EXPECT_TRUE(model.index(1, 0).data(NicknameModel::ExpandedRole).toBool());
    model.toggle(200002);  // the other panel closes
    // With the first panel open, the rows are header, 月月, header. That makes the nickname row 1
    // and the count 3.
    EXPECT_EQ(column(model, NicknameModel::TextRole).mid(1, 1), QStringList{"月月"});
    EXPECT_EQ(model.count(), 3);
    model.toggle(200002);
    EXPECT_EQ(model.count(), 2);

    model.toggle(10010);
    // The 0 is a position and not a skin index: it removes 泳装光, which is stored under skin 1, and
    // leaves 小光 of skin 0.
    model.remove(10010, 0);
    EXPECT_EQ(column(model, NicknameModel::TextRole).mid(2), QStringList{"小光"});
    model.remove(10010, 0);  // the last one takes the student's key with it
    EXPECT_EQ(model.count(), 1);
    // With the student's key gone no panel is left to be open, so the expanded student falls back
    // to -1.
    EXPECT_EQ(model.expandedStudent(), -1);
    runTask(s.catalogue.saveNicknames());
    EXPECT_EQ(savedFile("NickName.json"), Json::parse(R"({"200002":{"0":"月月"}})"));
}

// The answers given in one run through the add dialogs and the nicknames stored afterwards. A skin
// answer of -1 stands for closing the skin dialog without a choice.
struct AddCase {
    const char* name;
    qint64 student;
    int skinAnswer;  // ignored for students with fewer than two skins
    const char* text;
    const char* expected;  // NickName.json afterwards
};

// The steps are student, then skin if there are several, then text. Each step is requested by a
// signal and answered by a call, so the test plays the part of the page.
TEST(NicknamePage, AddingAsksStudentSkinAndText) {
    const AddCase cases[] = {
        {"one skin: no skin question", 200001, 0, "优香酱", R"({"200001":{"0":"优香酱"}})"},
        {"a chosen skin", 10010, 1, "泳装", R"({"10010":{"1":"泳装"}})"},
        {"a dismissed skin dialog is the base look", 10010, -1, "光", R"({"10010":{"0":"光"}})"},
        {"an empty field changes nothing", 10010, 1, "", R"({})"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        freshDataRoot(QString::fromUtf8(c.name));
        Students s;
        ScriptedInteraction ui;
        NicknameModel model;
        model.setCatalogue(&s.catalogue);
        QSignalSpy skinAsked(&model, &NicknameModel::skinChoiceRequested);
        QSignalSpy textAsked(&model, &NicknameModel::inputRequested);

        ui.queueStudentPick(c.student);
        runTask(model.add());
        const bool manySkins = c.student == 10010;
        EXPECT_EQ(skinAsked.count(), manySkins ? 1 : 0);
        if (manySkins) {
            // The first skin has no name in the data and is offered as 普通.
            EXPECT_EQ(model.skinOptions(), (QStringList{"普通", "泳装"}));
            EXPECT_EQ(textAsked.count(), 0);
            // Must be ignored: the skin is still open, and accepting the text would store it under
            // a skin nobody chose.
            model.finishInput("too early");  // no text before the skin is known
            model.chooseSkin(c.skinAnswer);
        }
        EXPECT_EQ(textAsked.count(), 1);
        model.finishInput(QString::fromUtf8(c.text));
        // The first call ends the request, even with an empty text. Otherwise this one would
        // replace the nickname, or add one in the empty case.
        model.finishInput("a second close adds nothing");
        runTask(s.catalogue.saveNicknames());
        EXPECT_EQ(s.catalogue.nicknames(), Json::parse(c.expected));
        EXPECT_EQ(model.studentCount(), s.catalogue.nicknames().size());
    }
}

TEST(NicknamePage, LeavingThePickerAsksNothingMore) {
    freshDataRoot("leave");
    Students s;
    ScriptedInteraction ui;
    NicknameModel model;
    model.setCatalogue(&s.catalogue);
    QSignalSpy textAsked(&model, &NicknameModel::inputRequested);
    // An empty optional stands for leaving the picker. No request is open after it, so the later
    // finishInput() has nothing to store.
    ui.queueStudentPick(std::nullopt);
    runTask(model.add());
    EXPECT_EQ(ui.studentPicks, 1);
    EXPECT_EQ(textAsked.count(), 0);
    model.finishInput("x");
    EXPECT_TRUE(s.catalogue.nicknames().empty());
}

}  // namespace
