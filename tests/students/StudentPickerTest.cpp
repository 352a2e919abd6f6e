/*
 * Exercises the student picker from its list models to the form that adds a custom student. Two
 * StudentPickerModels, one for built-in and one for custom students, draw on one catalogue and one
 * StudentFilter. A search or a closed filter dialog decides which ids a model lists, and a
 * catalogue change makes it list them again. CustomStudentDraft checks and stores a new student,
 * which then appears on the custom tab. The last tests cover the picker's route and the avatar
 * addresses.
 */
#include "StudentTestSupport.h"

#include "platform/QmlInteraction.h"
#include "students/CustomStudents.h"
#include "students/StudentAvatar.h"
#include "students/StudentPicker.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "ui/Routes.h"

#include <QAbstractItemModelTester>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace quillo;
using namespace quillo::test;

namespace {

using Ids = std::vector<qint64>;

// By default the student is released and belongs to the first school, since both codes are 0. The
// avatar address is derived from the id and has no scheme: 100 gives "//img/100.png".
EStudent student(qint64 id, Json family, Json given, qint64 release = 0, qint64 school = 0,
                 Json characterData = Json::object()) {
    return EStudent::fromJson(Json{{"id", id},
                                   {"familyName", std::move(family)},
                                   {"givenName", std::move(given)},
                                   {"avatar", "//img/" + std::to_string(id) + ".png"},
                                   {"release", release},
                                   {"school", school},
                                   {"characterData", std::move(characterData)}});
}

// Takes Json instead of int so that a test can store a code as text or as a real number, which the
// filter treats differently.
Json codes(Json bullet, Json defence) { return Json{{"bullet", std::move(bullet)}, {"defence", std::move(defence)}}; }

// A small catalogue: four catalogue students, a functional one that also sits in the catalogue
// map, and two custom students.
struct Picker {
    // The filter and the models are handed pointers to the members declared before them. Members
    // are destroyed in reverse order, so the catalogue outlives the filter and both outlive the
    // models; moving it further down would break that.
    StudentCatalogue catalogue{nullptr};
    StudentFilter filter;
    StudentPickerModel builtin;
    StudentPickerModel custom;

    Picker() {
        StudentMap& c = catalogue.mutableCatalogue();
        c.put(student(100, {{"nm", "星野"}, {"en", "Hoshino"}}, {{"nm", "光"}, {"en", "Hikari"}}, 0, 0, codes(0, 1)));
        c.put(student(101, {{"nm", "青柳"}, {"en", "Aoyagi"}}, {{"nm", "澪"}, {"jp", "ミオ"}}, 4, 1, codes(1, 0)));
        // The same id goes into the functional map below, and that is what keeps it off the
        // built-in tab.
        c.put(student(1, {{"nm", ""}}, {{"nm", "老师"}}, 2, -1));
        c.put(student(102, {{"nm", "朝比奈"}}, {{"nm", "星"}, {"en", "Hoshi"}}, 0, 1, codes("0", 4)));
        c.put(student(103, {{"nm", "鸣海"}, {"cn", "鸣海"}}, {{"nm", "凪"}}, 4, 0, codes(0.0, 2)));
        catalogue.mutableFunctional().put(student(1, {{"nm", ""}}, {{"nm", "老师"}}, 2, -1));
        catalogue.mutableCustom().put(EStudent::custom(200001, "自", "星月", ""));
        catalogue.mutableCustom().put(EStudent::custom(200002, "", "Moon", ""));
        catalogue.setSchoolList({QStringLiteral("晨星学园"), QStringLiteral("潮汐高等学校")});

        // Both tabs share this filter and catalogue, so a value set once reaches both models;
        // setCustom is what tells them apart.
        filter.setCatalogue(&catalogue);
        builtin.setFilter(&filter);
        builtin.setCatalogue(&catalogue);
        custom.setFilter(&filter);
        custom.setCustom(true);
        custom.setCatalogue(&catalogue);
    }

    // Each model keeps its own result, so the query has to be sent to both.
    void search(const QString& query) {
        builtin.search(query);
        custom.search(query);
    }
    // The query is passed again on closing because the search runs in either case; confirmed
    // decides whether the filter values are applied to its result.
    void closeFilter(const QString& query, bool confirmed) {
        builtin.filterClosed(query, confirmed);
        custom.filterClosed(query, confirmed);
    }
};

// Rows follow the insertion order of the maps. Student 1 is left out although it is in the
// catalogue map.
TEST(StudentPicker, TabsListTheirMapsInOrderWithoutFunctionalStudents) {
    Picker p;
    EXPECT_EQ(p.builtin.ids(), (Ids{100, 101, 102, 103}));
    EXPECT_EQ(p.custom.ids(), (Ids{200001, 200002}));

    const QModelIndex first = p.builtin.index(0);
    EXPECT_EQ(first.data(StudentPickerModel::StudentIdRole).toLongLong(), 100);
    // The stored address starts with "//", so "https:" is put in front of it for display.
    EXPECT_EQ(first.data(StudentPickerModel::AvatarRole).toString(), QStringLiteral("https://img/100.png"));
    EXPECT_EQ(first.data(StudentPickerModel::NameRole).toString(), p.catalogue.displayName(100));
    // Custom students show their own picture, or the lost-image picture without one.
    EXPECT_EQ(p.custom.index(0).data(StudentPickerModel::AvatarRole).toString(), lostImageAsset());
    const auto roles = p.builtin.roleNames();
    EXPECT_EQ(roles.value(StudentPickerModel::StudentIdRole), "studentId");
    EXPECT_EQ(roles.value(StudentPickerModel::AvatarRole), "avatar");
    EXPECT_EQ(roles.value(StudentPickerModel::NameRole), "name");
}

// Student 100 has the family name values 星野 and Hoshino, joined as "星野.Hoshino", which is why
// "野.Ho" finds it. The query is used exactly as given, spaces included, so " 星" finds nothing.
TEST(StudentPicker, SearchMatchesJoinedFamilyOrGivenNamesCaseSensitively) {
    struct Case {
        const char* query;
        Ids builtin;
        Ids custom;
    };
    const Case cases[] = {
        {"", {100, 101, 102, 103}, {200001, 200002}},
        // Any language of either name.
        {"星", {100, 102}, {200001}},
        {"ミオ", {101}, {}},
        {"Hoshi", {100, 102}, {}},
        {"hoshi", {}, {}},
        // The values of one name are joined with ".", so a query may span two of its languages.
        {"野.Ho", {100}, {}},
        {"鸣海.鸣海", {103}, {}},
        // Family and given name are never joined with each other.
        {"星野光", {}, {}},
        {"星野 光", {}, {}},
        // Matching only a custom student empties the built-in tab.
        {"Moon", {}, {200002}},
        {" 星", {}, {}},
    };
    // One picker serves all rows because a search starts from the full maps: "hoshi" empties both
    // tabs, and the next query still finds student 100.
    Picker p;
    for (const Case& c : cases) {
        p.search(QString::fromUtf8(c.query));
        EXPECT_EQ(p.builtin.ids(), c.builtin) << c.query;
        EXPECT_EQ(p.custom.ids(), c.custom) << c.query;
    }
}

// Filter values are positions in the option lists: 0 means no restriction and the others are one
// above the stored code. School 2 therefore keeps students with school 1, and special armour, 3,
// keeps defence 2. Release differs: 1 keeps the students with release 0 and 2 those with release
// 4.
TEST(StudentPicker, ConfirmedFiltersNarrowOnlyTheBuiltInTab) {
    struct Case {
        const char* name;
        int release, school, attack, defence;
        Ids builtin;
    };
    const Case cases[] = {
        {"all", 0, 0, 0, 0, {100, 101, 102, 103}},
        {"released", 1, 0, 0, 0, {100, 102}},
        {"not released", 2, 0, 0, 0, {101, 103}},
        {"first school", 0, 1, 0, 0, {100, 103}},
        {"second school", 0, 2, 0, 0, {101, 102}},
        // A code stored as text never passes; a whole real does.
        {"explosive", 0, 0, 1, 0, {100, 103}},
        {"piercing", 0, 0, 2, 0, {101}},
        {"no attack type", 0, 0, 5, 0, {}},
        {"light armour", 0, 0, 0, 1, {101}},
        {"special armour", 0, 0, 0, 3, {103}},
        {"no armour", 0, 0, 0, 5, {102}},
        {"all four together", 2, 1, 1, 3, {103}},
        {"released and explosive", 1, 0, 1, 0, {100}},
    };
    for (const Case& c : cases) {
        // A new picker for each row, so the unconfirmed check below starts from lists that no
        // earlier row has narrowed.
        Picker p;
        p.filter.setRelease(c.release);
        p.filter.setSchool(c.school);
        p.filter.setAttack(c.attack);
        p.filter.setDefence(c.defence);
        // Unconfirmed: only the search runs.
        p.closeFilter(QString(), false);
        // Setting the four values changes no list by itself; they take effect when the dialog is
        // closed with confirmation.
        EXPECT_EQ(p.builtin.ids(), (Ids{100, 101, 102, 103})) << c.name;
        p.closeFilter(QString(), true);
        EXPECT_EQ(p.builtin.ids(), c.builtin) << c.name;
        EXPECT_EQ(p.custom.ids(), (Ids{200001, 200002})) << c.name;
    }
}

// Closing the dialog trims the query, unlike a plain search: "  星 " works here, while " 星" on
// Enter finds nothing.
TEST(StudentPicker, FilterRunsAfterTheTrimmedSearchAndASearchDropsIt) {
    Picker p;
    p.filter.setAttack(1);
    p.closeFilter(QStringLiteral("  星 "), true);
    EXPECT_EQ(p.builtin.ids(), (Ids{100})) << "星 keeps 100 and 102; 102's bullet is text";
    EXPECT_EQ(p.custom.ids(), (Ids{200001}));

    // Enter searches the full maps again: the filtering is gone, its values stay.
    p.search(QStringLiteral("星"));
    EXPECT_EQ(p.builtin.ids(), (Ids{100, 102}));
    EXPECT_EQ(p.filter.attack(), 1);

    // "重置" sets everything back and closes unconfirmed: the search result only.
    p.filter.setRelease(2);
    // Both the release of 2 just set and the attack of 1 from the start are pending here, so the
    // zeros below show that reset clears old and new values alike.
    p.filter.reset();
    EXPECT_EQ(std::vector<int>({p.filter.release(), p.filter.school(), p.filter.attack(), p.filter.defence()}),
              std::vector<int>({0, 0, 0, 0}));
    p.closeFilter(QStringLiteral("星"), false);
    EXPECT_EQ(p.builtin.ids(), (Ids{100, 102}));
}

// The position of an option is the value the filter stores, so reordering these texts would change
// what a choice means. An empty school list removes even "全部", which is how the row disappears.
TEST(StudentPicker, FilterOptionsAndTheSchoolRowFollowTheSchoolList) {
    Picker p;
    EXPECT_EQ(StudentFilter::releaseOptions(), (QStringList{"全部", "已实装", "未实装"}));
    EXPECT_EQ(StudentFilter::attackOptions(), (QStringList{"全部", "爆发", "贯通", "神秘", "振动", "无"}));
    EXPECT_EQ(StudentFilter::defenceOptions(), (QStringList{"全部", "轻装甲", "重装甲", "特殊装甲", "弹力装甲", "无"}));
    EXPECT_EQ(p.filter.schoolOptions(), (QStringList{"全部", "晨星学园", "潮汐高等学校"}));
    int changes = 0;
    QObject::connect(&p.filter, &StudentFilter::schoolOptionsChanged, [&] { ++changes; });
    p.catalogue.setSchoolList({});
    EXPECT_TRUE(p.filter.schoolOptions().isEmpty()) << "no school row";
    EXPECT_EQ(changes, 1);
}

TEST(StudentPicker, TheModelStaysConsistentThroughSearchesFiltersAndCatalogueChanges) {
    Picker p;
    // In Fatal mode the tester aborts the run as soon as the model's signals and rows disagree. It
    // watches from here on, so it is created before the first search.
    QAbstractItemModelTester tester(&p.builtin, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester customTester(&p.custom, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int counts = 0;
    QObject::connect(&p.builtin, &StudentPickerModel::countChanged, [&] { ++counts; });
    p.search(QStringLiteral("星"));
    p.filter.setRelease(1);
    p.closeFilter(QStringLiteral("星"), true);
    EXPECT_EQ(p.builtin.ids(), (Ids{100, 102}));

    // A synchronisation replaces the catalogue: the same search and filtering over the new map.
    StudentMap next;
    next.put(student(300, {{"nm", "星宫"}}, {{"nm", "A"}}, 0));
    next.put(student(301, {{"nm", "星宫"}}, {{"nm", "B"}}, 4));
    next.put(student(302, {{"nm", "月"}}, {{"nm", "C"}}, 0));
    // The query "星" and release 1 outlast the swap. 300 passes both, 301 matches the name but has
    // release 4, and 302 does not match the name.
    p.catalogue.replaceCatalogue(std::move(next), {});
    EXPECT_EQ(p.builtin.ids(), (Ids{300}));
    // At least one, because how often the model reports a change is not part of what is tested.
    EXPECT_GE(counts, 1);
    // Rows of a flat list have no children, so a valid parent must give 0; a tree-like answer
    // would confuse views.
    EXPECT_EQ(p.builtin.rowCount(p.builtin.index(0)), 0);
    // index(5) lies beyond the single row and is invalid, so reading a role from it must give an
    // empty value and not fail.
    EXPECT_FALSE(p.builtin.index(5).data(StudentPickerModel::StudentIdRole).isValid());
}

// Checks run from the id's range to whether it is taken and then to the name, and the first
// failure ends them. A refusal leaves the map and the search alone; a success adds the student and
// clears the search on the custom tab.
TEST(StudentPickerAdd, ValidationRunsInOrderAndASuccessListsEveryCustomStudentAgain) {
    freshDataRoot("picker-add");
    ScriptedInteraction ui;
    Picker p;
    CustomStudentDraft draft;
    draft.setCatalogue(&p.catalogue);
    // Narrows the custom tab first, so that it can be seen whether a later save keeps or drops the
    // search.
    p.search(QStringLiteral("Moon"));
    ASSERT_EQ(p.custom.ids(), (Ids{200002}));

    draft.startAdd();
    bool numeric = false;
    // The proposed id is not a fixed number, so the test checks its range and that it is unused.
    // numeric tells a real number from the 0 that a failed conversion returns.
    const qint64 proposed = draft.idText().toLongLong(&numeric);
    EXPECT_TRUE(numeric);
    EXPECT_GE(proposed, 100000);
    EXPECT_LE(proposed, 999999);
    EXPECT_FALSE(p.catalogue.customStudents().contains(proposed));
    EXPECT_TRUE(draft.nameText().isEmpty());
    EXPECT_EQ(draft.preview(), CustomStudentDraft::uploadPicture());

    // Several rows break more than one rule to show the order: "12345" with a blank name reports
    // the id alone. "012345" has six characters but a value of 12345, below 100000.
    struct Case {
        const char* id;
        const char* name;
        const char* toast;
    };
    // Each refusal names only the first failing check.
    const Case refused[] = {
        {"12345", "   ", "ID必须为6位数字（100000-999999）"},
        {"012345", "甲 乙", "ID必须为6位数字（100000-999999）"},
        {"200001", "   ", "该ID已被其它自定义学生占用"},
        {"300000", "   ", "姓名不能为空"},
        {"300000", "", "姓名不能为空"},
    };
    for (const Case& c : refused) {
        draft.setIdText(QString::fromUtf8(c.id));
        draft.setNameText(QString::fromUtf8(c.name));
        EXPECT_FALSE(draft.save()) << c.id;
        EXPECT_EQ(ui.lastToast(), QString::fromUtf8(c.toast)) << c.id;
    }
    // One toast for each of the five refusals. The same count after the successful save shows that
    // it adds none.
    EXPECT_EQ(ui.toasts.size(), 5);
    EXPECT_EQ(p.catalogue.customStudents().size(), 2);
    EXPECT_EQ(p.custom.ids(), (Ids{200002})) << "a refusal keeps the search";

    draft.setIdText(QStringLiteral("300000"));
    // Spaces split the text: the first part becomes the family name, the second the given name,
    // and the third is dropped.
    draft.setNameText(QStringLiteral("早濑 优香 多余"));
    EXPECT_TRUE(draft.save());
    EXPECT_EQ(ui.toasts.size(), 5);
    const EStudent* added = p.catalogue.customStudents().find(300000);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->familyName, (Json{{"nm", "早濑"}}));
    EXPECT_EQ(added->givenName, (Json{{"nm", "优香"}}));
    EXPECT_EQ(added->release, 2);
    EXPECT_EQ(p.custom.ids(), (Ids{200001, 200002, 300000})) << "the search is dropped on the custom tab";
    // The built-in tab still searches for "Moon", which none of its students match, so it stays
    // empty.
    EXPECT_EQ(p.builtin.ids(), Ids{}) << "the built-in tab keeps its search";
    runTask(p.catalogue.saveCustomStudents());
}

// A picked picture is copied under the data root, and the draft keeps the path of the copy, not of
// the source. A cancelled pick leaves that path alone, and startAdd clears it for the next
// student.
TEST(StudentPickerAdd, ThePictureButtonSetsTheAvatarAndACancelKeepsIt) {
    freshDataRoot("picker-avatar");
    const QString source = TempHome::makeDir("pictures") + "/face.png";
    writeText(source, "picture");
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    CustomStudentDraft draft;
    draft.setCatalogue(&catalogue);
    draft.startAdd();

    // The answer is queued before the flow starts, because the flow takes it while it runs.
    ui.queuePick({source});
    runTask(draft.pickAvatarFlow());
    const QString copy = dataPath(QStringList{"PictureCache", "DIY", "face.png"});
    EXPECT_EQ(draft.avatar(), copy);
    // The avatar is stored as a plain path, while the preview needs a file URL that can be shown.
    EXPECT_EQ(draft.preview(), QUrl::fromLocalFile(copy).toString());

    ui.queuePickCancel();
    runTask(draft.pickAvatarFlow());
    EXPECT_EQ(draft.avatar(), copy);

    draft.setNameText(QStringLiteral("星"));
    // Asserted, because the next line dereferences the stored student and would crash if nothing
    // had been saved.
    ASSERT_TRUE(draft.save());
    EXPECT_EQ(catalogue.customStudents().find(draft.idText().toLongLong())->avatar, copy);
    // Opening again starts empty.
    draft.startAdd();
    EXPECT_TRUE(draft.avatar().isEmpty());
    EXPECT_EQ(draft.preview(), CustomStudentDraft::uploadPicture());
    runTask(catalogue.saveCustomStudents());
}

// The two functions name the route separately, and this keeps them equal; if one changed alone, a
// request for the picker would name another route than the one that draws it.
TEST(StudentPickerPort, OpensTheRouteThatDrawsThePicker) {
    EXPECT_EQ(QmlInteraction::studentPickerRoute(), Routes::studentPicker());
}

// The skin index picks an entry of skinList, so 1 gives the second picture, and an index past the
// end, such as 5, falls back to the student's own avatar. Addresses with "//" gain "https:", while
// "qrc:" ones stay as they are.
TEST(StudentAvatar, TheSameAddressEveryListUses) {
    freshDataRoot("avatars");
    StudentCatalogue catalogue{nullptr};
    catalogue.mutableCatalogue().put(EStudent::fromJson(
        Json{{"id", 120},
             {"avatar", "//img/base.png"},
             {"skinList", Json::array({{{"avatar", "//img/base.png"}}, {{"avatar", "qrc:/x.png"}}})}}));
    catalogue.mutableCustom().put(EStudent::custom(123456, "", "自", "NIY://gone.png"));
    EXPECT_EQ(avatarAddress(catalogue, 120), QStringLiteral("https://img/base.png"));
    EXPECT_EQ(avatarAddress(catalogue, 120, 1), QStringLiteral("qrc:/x.png"));
    EXPECT_EQ(avatarAddress(catalogue, 120, 5), QStringLiteral("https://img/base.png"));
    // No file gone.png was created under the fresh data root, so the lost-image picture is shown
    // instead.
    EXPECT_EQ(avatarAddress(catalogue, 123456), lostImageAsset());
    // Id 1 gets its own icon although no map in this catalogue holds a student 1.
    EXPECT_EQ(avatarAddress(catalogue, 1), QStringLiteral("qrc:/assets/images/icon/SENSEI.png"));
}

}  // namespace
