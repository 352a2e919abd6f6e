/*
 * Pins how a student record is read from JSON, written back and counted down to its birthday. The
 * tests pass literal records through EStudent::fromJson and compare fields or dumped text, which
 * fixes the defaults, the reduction of list entries and the key order of the output. A key of the
 * wrong type throws StudentReadError, while an odd birthday falls back to a default.
 * daysUntilBirthday takes the raw record and an explicit date, so its expected results do not
 * depend on the clock.
 */
#include "students/EStudent.h"

#include <gtest/gtest.h>

using quillo::EStudent;
using quillo::Json;

namespace {

// Month and day are expected as text because the digits stay as written: "04" remains "04", while
// the number 4 becomes "4".
struct BirthdayCase {
    const char* name;
    Json birthday;  // null: key absent
    const char* month;
    const char* day;
};

// Month and day default separately to "1": an object with only month "12" gives 12 and 1. Text
// without a dash, or a bare number such as 421, gives 1 and 1 instead of throwing.
TEST(EStudent, BirthdayForms) {
    const BirthdayCase cases[] = {
        {"absent", nullptr, "1", "1"},
        {"object of texts", Json{{"month", "04"}, {"day", "21"}}, "04", "21"},
        {"object of numbers", Json{{"month", 4}, {"day", 21}}, "4", "21"},
        {"object without day", Json{{"month", "12"}}, "12", "1"},
        {"dashed text", Json("4-21"), "4", "21"},
        {"dashed text, three parts", Json("4-21-x"), "4", "21"},
        {"text without dash", Json("4"), "1", "1"},
        {"number", Json(421), "1", "1"},
    };
    for (const auto& c : cases) {
        Json record{{"id", 100}};
        // Assigning a null would store the key with a null value, which is a different input from
        // a missing key.
        if (!c.birthday.is_null()) record["birthday"] = c.birthday;
        const EStudent s = EStudent::fromJson(record);
        EXPECT_EQ(s.birthdayMonth, QString::fromUtf8(c.month)) << c.name;
        EXPECT_EQ(s.birthdayDay, QString::fromUtf8(c.day)) << c.name;
    }
}

// List entries that are not objects are dropped, missing members become 0, empty text or an empty
// list, and extra members such as skin_cn and x are left out. mosign differs: its number 7 is kept
// as the text "7".
TEST(EStudent, ListsAreFilteredAndReducedAndDefaultsFillTheRest) {
    const Json record = Json::parse(R"({
        "id": 101,
        "skinList": [{"kivoId": 5, "avatar": "//a", "skin": "泳装", "skin_cn": "泳装", "x": 1}, "junk", {"skin": "s"}],
        "gallery": [{"title": "差分", "images": ["//1", "//2"]}, 3, {"images": ["//3"]}, {"title": "空"}],
        "mosign": ["line", 7]
    })");
    const EStudent s = EStudent::fromJson(record);
    EXPECT_EQ(s.skinList.dump(), R"([{"kivoId":5,"avatar":"//a","skin":"泳装"},{"kivoId":0,"avatar":"","skin":"s"}])");
    EXPECT_EQ(s.gallery.dump(),
              R"([{"title":"差分","images":["//1","//2"]},{"title":"","images":["//3"]},{"title":"空","images":[]}])");
    EXPECT_EQ(s.mosign, (QStringList{"line", "7"}));
    EXPECT_EQ(s.kivoId, 0);
    // The default cannot be 0 here, since 0 is a real school index and release 0 counts as
    // released in the picker tests.
    EXPECT_EQ(s.school, -1);
    EXPECT_EQ(s.release, 4);
    EXPECT_TRUE(s.familyName.empty());
    EXPECT_TRUE(s.avatar.isEmpty());
    EXPECT_TRUE(s.weaponType.isEmpty());
    EXPECT_TRUE(s.characterData.empty());
}

// One bad key rejects the whole record, even when it sits inside a name object, as with the number
// under "nm".
TEST(EStudent, AWronglyTypedKeyMakesTheRecordUnreadable) {
    const char* cases[] = {
        R"({"id": "100"})",
        R"({"id": 100.5})",
        R"({"kivoId": "1"})",
        R"({"familyName": ["a"]})",
        R"({"givenName": {"nm": 1}})",
        R"({"avatar": 3})",
        R"({"school": "0"})",
        R"({"release": "0"})",
        R"({"characterData": []})",
        R"({"skinList": {}})",
        R"({"gallery": "x"})",
        R"({"mosign": "x"})",
        R"([1])",
    };
    for (const char* text : cases)
        EXPECT_THROW(EStudent::fromJson(Json::parse(text)), quillo::StudentReadError) << text;
    // null reads as absent.
    EXPECT_NO_THROW(EStudent::fromJson(Json::parse(R"({"id": 100, "avatar": null, "school": null})")));
}

TEST(EStudent, WrittenFormKeepsKeyOrderAndRoundTrips) {
    const EStudent custom =
        EStudent::custom(123456, QStringLiteral("星野"), QStringLiteral("光"), QStringLiteral("NIY://a.png"));
    const Json written = custom.toJson();
    // Comparing the dumped text, not just the values, is what fixes the key order.
    EXPECT_EQ(written.dump(),
              R"({"id":123456,"kivoId":0,"skinList":[],"familyName":{"nm":"星野"},"givenName":{"nm":"光"},)"
              R"("avatar":"NIY://a.png","school":0,"weaponType":"weaponType","characterData":{},)"
              R"("introduction":"DIY学生","mosign":[],"gallery":[],"birthday":"0-0","release":2})");
    const EStudent again = EStudent::fromJson(written);
    EXPECT_EQ(again.toJson(), written);
    // "0-0" is split at its dash like other text, so the month is "0" and not the default "1".
    EXPECT_EQ(again.birthdayMonth, "0");
}

struct DaysCase {
    const char* name;
    QDate today;
    Json birthday;
    int release;
    // 0 means today. -1 means nothing to announce: the day has passed, is beyond next month,
    // cannot be read, or the student is not released.
    int expected;
};

// Month lengths matter: from 27 February to 1 March is 2 + 1 = 3 days in 2024 but 1 + 1 = 2 in
// 2025. December leads into January, so 30 December to 1 January gives 1 + 1 = 2.
TEST(EStudent, DaysUntilBirthday) {
    const DaysCase cases[] = {
        {"30 Apr -> 2 May", QDate(2025, 4, 30), Json{{"month", "05"}, {"day", "02"}}, 0, 2},
        {"30 Apr -> 30 Apr", QDate(2025, 4, 30), Json{{"month", "04"}, {"day", "30"}}, 0, 0},
        {"30 Apr -> 29 Apr", QDate(2025, 4, 30), Json{{"month", "04"}, {"day", "29"}}, 0, -1},
        {"27 Jan -> 1 Feb", QDate(2025, 1, 27), Json("2-1"), 0, 5},
        {"27 Feb leap -> 1 Mar", QDate(2024, 2, 27), Json{{"month", "3"}, {"day", "1"}}, 0, 3},
        {"27 Feb common -> 1 Mar", QDate(2025, 2, 27), Json{{"month", "3"}, {"day", "1"}}, 0, 2},
        {"30 Dec -> 1 Jan, across the year", QDate(2025, 12, 30), Json{{"month", "01"}, {"day", "01"}}, 0, 2},
        {"30 Dec -> 1 Feb", QDate(2025, 12, 30), Json{{"month", "02"}, {"day", "01"}}, 0, -1},
        {"two months ahead", QDate(2025, 4, 30), Json{{"month", "06"}, {"day", "01"}}, 0, -1},
        {"not released", QDate(2025, 4, 30), Json{{"month", "05"}, {"day", "02"}}, 4, -1},
        {"invalid month", QDate(2025, 4, 30), Json{{"month", "13"}, {"day", "02"}}, 0, -1},
        {"zero day", QDate(2025, 4, 30), Json{{"month", "04"}, {"day", "00"}}, 0, -1},
        {"not a number", QDate(2025, 4, 30), Json{{"month", "五"}, {"day", "02"}}, 0, -1},
        {"absent", QDate(2025, 4, 30), nullptr, 0, -1},
    };
    for (const auto& c : cases) {
        Json student{{"id", 100}, {"release", c.release}};
        if (!c.birthday.is_null()) student["birthday"] = c.birthday;
        EXPECT_EQ(quillo::daysUntilBirthday(student, c.today), c.expected) << c.name;
    }
    // The date alone would give 2, as in the first row, so the missing release is what turns the
    // result into -1.
    EXPECT_EQ(quillo::daysUntilBirthday(Json{{"birthday", "5-2"}}, QDate(2025, 4, 30)), -1) << "release absent";
}

}  // namespace
