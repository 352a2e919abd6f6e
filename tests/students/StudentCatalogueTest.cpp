/*
 * Covers the lookup of students by id, the names shown for them and the replacement of the
 * catalogue. A StudentCatalogue holds separate catalogue, functional and custom maps, and a lookup
 * goes through them in that order before it falls back to the sticker student or a placeholder.
 * Display names build on the same ids, with nicknames, language and skin applied on top. The
 * StudentMap test fixes the insertion order that iteration relies on.
 */
#include "students/StudentCatalogue.h"
#include "students/CatalogueLoading.h"
#include "students/StickerStudent.h"

#include <gtest/gtest.h>

using namespace quillo;

namespace {

// Goes through the JSON reader because EStudent::custom takes one text for each name and no skins,
// while the name tests need several languages and a skin list.
EStudent named(qint64 id, Json family, Json given, Json skins = Json::array()) {
    Json record{
        {"id", id}, {"familyName", std::move(family)}, {"givenName", std::move(given)}, {"skinList", std::move(skins)}};
    return EStudent::fromJson(record);
}

// Id 100 sits in all three maps and 200 in two, so the winner shows which map comes first. The
// order of the puts plays no part: the custom 100 goes in first and still loses.
TEST(StudentCatalogue, FindStudentSearchesTheMapsInOrderThenFallsBack) {
    StudentCatalogue c{nullptr};
    c.mutableCustom().put(EStudent::custom(100, "", "custom", ""));
    c.mutableFunctional().put(EStudent::custom(100, "", "functional", ""));
    c.mutableFunctional().put(EStudent::custom(200, "", "functional", ""));
    c.mutableCustom().put(EStudent::custom(200, "", "custom", ""));
    c.mutableCustom().put(EStudent::custom(123456, "", "custom", ""));
    c.mutableCatalogue().put(EStudent::custom(100, "", "catalogue", ""));

    auto givenOf = [&](qint64 id) { return jsonText(c.findStudent(id).givenName["nm"]).toStdString(); };
    EXPECT_EQ(givenOf(100), "catalogue");
    EXPECT_EQ(givenOf(200), "functional");
    EXPECT_EQ(givenOf(123456), "custom");

    // Before the sticker student is built, 7 is just unknown.
    EXPECT_EQ(c.findStudent(7).id, 0);
    installStickerStudent(c);
    EXPECT_EQ(c.findStudent(7).id, 7);
    EXPECT_EQ(c.lostStudent().release, 0);
    const EStudent& lost = c.findStudent(12345);
    // The placeholder carries id 0, not the id that was asked for, so a caller can tell a miss by
    // comparing the two.
    EXPECT_EQ(lost.id, 0);
    EXPECT_EQ(jsonText(lost.givenName["nm"]), "学生丢失");
    // A real student 7 wins over the sticker student.
    c.mutableCatalogue().put(EStudent::custom(7, "", "seven", ""));
    EXPECT_EQ(givenOf(7), "seven");
}

TEST(StudentCatalogue, StickerStudentHoldsTheStickersInFileNameOrder) {
    const EStudent sticker = buildStickerStudent();
    EXPECT_EQ(sticker.id, 7);
    EXPECT_EQ(jsonText(sticker.familyName["nm"]), "社团");
    EXPECT_EQ(jsonText(sticker.givenName["nm"]), "表情");
    ASSERT_EQ(sticker.gallery.size(), 1u);
    EXPECT_EQ(sticker.gallery[0]["title"], "社团表情");
    const Json& images = sticker.gallery[0]["images"];
    // The count is asserted before front(), back() and the index reads, which need a filled array.
    ASSERT_EQ(images.size(), 367u);
    const QString first = jsonText(images.front());
    EXPECT_TRUE(first.startsWith("//")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("/images/gallery/16/ClanChat_Emoji_01_Jp.png")) << first.toStdString();
    EXPECT_TRUE(jsonText(images[1]).endsWith("ClanChat_Emoji_01_Kr (1).png"));
    EXPECT_TRUE(jsonText(images[2]).endsWith("ClanChat_Emoji_01_Kr.png"));
    EXPECT_TRUE(jsonText(images.back()).endsWith("ClanChat_Emoji_Tab_7.png"));
    int cn = 0;
    // Starts as a null string, which sorts before a non-empty file name, so the first comparison
    // passes. The strict less-than in the loop then rejects duplicates as well as wrong order.
    QString previousName;
    for (const Json& image : images) {
        const QString address = jsonText(image);
        const QString name = address.section(QLatin1Char('/'), -1);
        EXPECT_LT(previousName, name);
        previousName = name;
        // Pictures from this folder are mixed into the same name order as the others, so they are
        // counted on the way: 84 of the 367.
        if (address.contains("/images/gallery/3.游戏内-表情包/")) {
            ++cn;
            EXPECT_TRUE(name.endsWith("_CN.png"));
        }
    }
    EXPECT_EQ(cn, 84);
}

struct NameCase {
    const char* name;
    NameOptions options;
    qint64 id;
    int skin;
    const char* expected;
};

// The first flag in the options adds the family name and the second puts the given name in front
// of it. A language is used for both parts or for neither: student 101 has an English family name
// but an empty English given name, so both come from "nm" and the result does not mix languages.
TEST(StudentCatalogue, DisplayName) {
    StudentCatalogue c{nullptr};
    c.mutableCatalogue().put(named(100, {{"nm", "小鸟游"}, {"cn", "小鸟游"}, {"en", "Takanashi"}},
                                   {{"nm", "星野"}, {"cn", "星野"}, {"en", "Hoshino"}},
                                   Json::array({{{"skin", ""}}, {{"skin", "泳装"}}, {{"skin", ""}}})));
    c.mutableCatalogue().put(named(101, {{"nm", "砂狼"}, {"en", "Sunaookami"}}, {{"nm", "白子"}, {"en", ""}}));
    c.mutableCatalogue().put(named(102, {{"nm", ""}}, {{"nm", "阿罗娜"}, {"jp", "アロナ"}}));
    c.mutableCustom().put(EStudent::custom(123456, "", "光", ""));
    // Keyed by student id and then by skin index, both as text. A nickname replaces the whole
    // name, family part included, and applies to that skin alone: skin 1 of student 100 shows it,
    // skin 0 does not.
    c.setNicknames(Json{{"100", {{"1", "大叔"}}}});

    const NameOptions plain{"cn", false, false};
    const NameOptions family{"cn", true, false};
    const NameOptions reversed{"en", true, true};
    const NameCase cases[] = {
        {"given only", plain, 100, 0, "星野"},
        {"family first", family, 100, 0, "小鸟游 星野"},
        {"reversed, english", reversed, 100, 0, "Hoshino Takanashi"},
        {"nickname for that skin", family, 100, 1, "大叔"},
        {"skin suffix", family, 100, 2, "小鸟游 星野"},
        {"missing language key falls back to nm", family, 101, 0, "砂狼 白子"},
        {"empty given in language: both from nm", NameOptions{"en", true, false}, 101, 0, "砂狼 白子"},
        {"no family: no separator", NameOptions{"jp", true, true}, 102, 0, "阿罗娜"},
        {"skin index out of range", plain, 100, 9, "星野"},
        {"custom student", family, 123456, 0, "光"},
        {"unknown id gives the placeholder", plain, 5555, 0, "学生丢失"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.displayName(k.id, k.skin, k.options), QString::fromUtf8(k.expected)) << k.name;

    // The skin name is added in brackets when the skin has one.
    c.setNicknames(Json::object());
    // Skin 1 had a nickname until the reset above, which would have hidden the suffix. Skin 2 has
    // an empty name, so no brackets are added below.
    EXPECT_EQ(c.displayName(100, 1, plain), "星野 (泳装)");
    EXPECT_EQ(c.displayName(100, 2, plain), "星野");
}

// Old entries must be gone after the swap, not merged: 100 disappears and 200 takes its place,
// along with the new birthday list. One replacement gives one signal.
TEST(StudentCatalogue, ReplaceCatalogueSwapsBothMapsAndAsksForARebuild) {
    StudentCatalogue c{nullptr};
    c.mutableCatalogue().put(EStudent::custom(100, "", "old", ""));
    c.mutableBirthdays().emplace_back(100, 1);
    int replaced = 0;
    QObject::connect(&c, &StudentCatalogue::catalogueReplaced, [&] { ++replaced; });

    StudentMap fresh;
    fresh.put(EStudent::custom(200, "", "new", ""));
    c.replaceCatalogue(std::move(fresh), BirthdayList{{200, 3}});
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(c.revision(), 1);
    EXPECT_FALSE(c.catalogueStudents().contains(100));
    EXPECT_TRUE(c.catalogueStudents().contains(200));
    ASSERT_EQ(c.upcomingBirthdays().size(), 1u);
    EXPECT_EQ(c.upcomingBirthdays()[0], (std::pair<qint64, int>{200, 3}));
}

// Putting an id that is present keeps its position, while removing and putting it again moves it
// to the end. So 5, 3, 9 stays in that order when 3 is replaced, and becomes 3, 9, 5 once 5 is
// removed and added.
TEST(StudentMap, KeepsInsertionOrderReplacingInPlace) {
    StudentMap map;
    for (qint64 id : {5, 3, 9}) map.put(EStudent::custom(id, "", "", ""));
    map.put(EStudent::custom(3, "", "again", ""));
    map.remove(5);
    map.put(EStudent::custom(5, "", "", ""));
    std::vector<qint64> order;
    for (const EStudent& s : map) order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<qint64>{3, 9, 5}));
    EXPECT_EQ(jsonText(map.find(3)->givenName["nm"]), "again");
    EXPECT_EQ(map.find(9)->id, 9);
    // A missing id gives a null pointer here, unlike findStudent, which returns a placeholder.
    EXPECT_EQ(map.find(4), nullptr);
}

}  // namespace
