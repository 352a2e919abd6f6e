/*
 * Converts a student between its JSON record and EStudent, builds the placeholder and custom
 * students, and counts the days to a birthday. fromJson takes each key through a small reader that
 * treats missing and null alike, giving a fallback, and throws StudentReadError on a wrong type.
 * toJson writes the same fields back. daysUntilBirthday works on the raw record instead and
 * answers -1 where fromJson would throw.
 */
#include "students/EStudent.h"
#include "store/JsonText.h"

#include <array>

namespace quillo {
namespace {

std::string ss(const QString& s) { return s.toStdString(); }

// A key counts as absent when missing or null.
const Json* present(const Json& object, const char* key) {
    // The result points into object, so it is valid only while that object lives unchanged.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char* key, const Json& value) {
    throw StudentReadError(std::string("字段类型错误: ") + key + " (" + value.type_name() + ")");
}

// A number with a fraction part, even 3.0, counts as a wrong type; nothing is rounded or parsed
// from text.
qint64 readInteger(const Json& object, const char* key, qint64 fallback) {
    const Json* v = present(object, key);
    if (!v) return fallback;
    if (!v->is_number_integer()) wrongType(key, *v);
    return v->get<qint64>();
}

QString readText(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return {};
    if (!v->is_string()) wrongType(key, *v);
    return qs(v->get<std::string>());
}

// The map is copied whole, unknown language keys included. A null name is tolerated and kept,
// while a number or a nested object rejects the record.
Json readNameMap(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return Json::object();
    if (!v->is_object()) wrongType(key, *v);
    for (const auto& [k, name] : v->items())
        if (!name.is_string() && !name.is_null()) wrongType(key, name);
    return *v;
}

// Returns a reference, either into object or to empty, so callers can loop without a copy. The
// fallback must therefore outlive the loop, which is why fromJson passes a static array rather
// than a temporary.
const Json& readArray(const Json& object, const char* key, const Json& empty) {
    const Json* v = present(object, key);
    if (!v) return empty;
    if (!v->is_array()) wrongType(key, *v);
    return *v;
}

// No type check here: the value goes through jsonText, and an absent part becomes "1", the same as
// the field's default.
QString birthdayPart(const Json& birthday, const char* key) {
    const Json* v = present(birthday, key);
    return v ? jsonText(*v) : QStringLiteral("1");
}

}  // namespace

EStudent EStudent::fromJson(const Json& value) {
    if (!value.is_object()) throw StudentReadError(std::string("学生记录不是对象: ") + value.type_name());
    static const Json emptyArray = Json::array();
    EStudent s;
    s.id = readInteger(value, "id", 0);
    s.kivoId = readInteger(value, "kivoId", 0);

    for (const Json& entry : readArray(value, "skinList", emptyArray)) {
        if (!entry.is_object()) continue;
        // Only the three keys the application uses; wiki extras such as skin_cn are dropped.
        Json skin = Json::object();
        // A Json default makes value() return the entry as it is, whatever its type; a plain 0 or
        // "" would make it convert, and throw on a mismatch. The default replaces a missing key
        // only, so a null stays null.
        skin["kivoId"] = entry.value("kivoId", Json(0));
        skin["avatar"] = entry.value("avatar", Json(""));
        skin["skin"] = entry.value("skin", Json(""));
        s.skinList.push_back(std::move(skin));
    }

    s.familyName = readNameMap(value, "familyName");
    s.givenName = readNameMap(value, "givenName");
    s.avatar = readText(value, "avatar");
    s.introduction = readText(value, "introduction");
    for (const Json& line : readArray(value, "mosign", emptyArray)) s.mosign.append(jsonText(line));

    // Both stored shapes are read: {"month": 5, "day": 12} and "5-12" each give month 5 and day
    // 12. Any other type, or a string without a dash, leaves the defaults of 1 and 1 and raises no
    // error.
    if (const Json* b = present(value, "birthday")) {
        if (b->is_object()) {
            s.birthdayMonth = birthdayPart(*b, "month");
            s.birthdayDay = birthdayPart(*b, "day");
        } else if (b->is_string()) {
            const QStringList parts = qs(b->get<std::string>()).split(QLatin1Char('-'));
            if (parts.size() >= 2) {
                s.birthdayMonth = parts[0];
                s.birthdayDay = parts[1];
            }
        }
    }

    s.school = readInteger(value, "school", -1);
    s.weaponType = readText(value, "weaponType");
    if (const Json* c = present(value, "characterData")) {
        if (!c->is_object()) wrongType("characterData", *c);
        s.characterData = *c;
    }
    for (const Json& group : readArray(value, "gallery", emptyArray)) {
        // Inside the gallery a bad shape is smoothed over instead of thrown: a group that is no
        // object is skipped, images that are no array become an empty list, and a missing title
        // becomes "".
        if (!group.is_object()) continue;
        Json images = Json::array();
        if (const Json* list = present(group, "images"); list && list->is_array())
            for (const Json& image : *list) images.push_back(ss(jsonText(image)));
        const Json* title = present(group, "title");
        s.gallery.push_back(
            Json{{"title", title ? ss(jsonText(*title)) : std::string()}, {"images", std::move(images)}});
    }
    s.release = readInteger(value, "release", 4);
    return s;
}

Json EStudent::toJson() const {
    // ordered_json keeps insertion order, so the order of these assignments is the key order of
    // the written record. Moving a line changes the output.
    Json out = Json::object();
    out["id"] = id;
    out["kivoId"] = kivoId;
    out["skinList"] = skinList;
    out["familyName"] = familyName;
    out["givenName"] = givenName;
    out["avatar"] = ss(avatar);
    out["school"] = school;
    out["weaponType"] = ss(weaponType);
    out["characterData"] = characterData;
    out["introduction"] = ss(introduction);
    Json lines = Json::array();
    for (const QString& line : mosign) lines.push_back(ss(line));
    out["mosign"] = std::move(lines);
    out["gallery"] = gallery;
    out["birthday"] = ss(birthdayMonth + QLatin1Char('-') + birthdayDay);
    out["release"] = release;
    return out;
}

QString EStudent::toText() const {
    auto j = [](const Json& v) { return qs(v.dump(-1, ' ', false)); };
    // Each arg call fills the lowest numbered markers still left, so the calls must follow the
    // numbering: id and kivoId take %1 and %2, the eight texts %3 to %10, school %11, the next
    // three %12 to %14 and release %15.
    return QStringLiteral("EStudent{id: %1, kivoId: %2, skinList: %3, familyName: %4, givenName: %5, avatar: %6, "
                          "introduction: %7, mosign: [%8], birthday: {month: %9, day: %10}, school: %11, "
                          "weaponType: %12, characterData: %13, gallery: %14, release: %15}")
        .arg(id)
        .arg(kivoId)
        .arg(j(skinList), j(familyName), j(givenName), avatar, introduction, mosign.join(QStringLiteral(", ")),
             birthdayMonth, birthdayDay)
        .arg(school)
        .arg(weaponType, j(characterData), j(gallery))
        .arg(release);
}

EStudent EStudent::custom(qint64 id, const QString& familyName, const QString& givenName, const QString& avatar) {
    EStudent s;
    s.id = id;
    // A custom name is stored under the single key "nm"; the other language keys are simply
    // absent.
    s.familyName = Json{{"nm", ss(familyName)}};
    s.givenName = Json{{"nm", ss(givenName)}};
    s.avatar = avatar;
    s.introduction = QStringLiteral("DIY学生");
    s.school = 0;
    s.weaponType = QStringLiteral("weaponType");
    s.birthdayMonth = QStringLiteral("0");
    s.birthdayDay = QStringLiteral("0");
    // Any release other than 0 makes daysUntilBirthday answer -1, so a custom student is never
    // announced. The month and day of "0" would fail its range check too.
    s.release = 2;
    return s;
}

QString EStudent::skinName(int index) const {
    if (index < 0 || index >= skinCount()) return {};
    const Json& skin = skinList[static_cast<size_t>(index)];
    auto it = skin.find("skin");
    return it == skin.end() ? QString() : jsonText(*it);
}

QString unknownStudentAvatar() { return QStringLiteral("qrc:/assets/images/icon/UNKNOWNSTUDENT.png"); }
QString lostStudentAvatar() { return QStringLiteral("qrc:/assets/images/icon/NOAVATAR.png"); }

// The birthday is an object here, not the "month-day" string toJson writes; fromJson accepts
// either.
Json unknownStudentJson() {
    Json out = Json::object();
    out["id"] = 99;
    out["kivoId"] = 0;
    out["skinList"] = Json::array();
    out["familyName"] = Json{{"nm", ""}, {"cn", ""}, {"en", ""}, {"kr", ""}, {"jp", ""}, {"tw", ""}};
    out["givenName"] = Json{{"nm", "？？？"}, {"cn", "？？？"}, {"en", ""}, {"kr", ""}, {"jp", ""}, {"tw", ""}};
    out["avatar"] = ss(unknownStudentAvatar());
    out["introduction"] = "";
    out["mosign"] = Json::array();
    out["birthday"] = Json{{"month", "00"}, {"day", "00"}};
    out["release"] = 4;
    out["school"] = -1;
    out["weaponType"] = "";
    out["characterData"] = Json::object();
    out["gallery"] = Json::array();
    return out;
}

// Built by reading the stored form, so the record and the JSON cannot drift apart.
EStudent unknownStudent() { return EStudent::fromJson(unknownStudentJson()); }

int daysUntilBirthday(const Json& student, const QDate& today) {
    try {
        if (!student.is_object()) return -1;
        auto release = student.find("release");
        if (release == student.end() || !release->is_number() || release->get<double>() != 0) return -1;

        // Missing or unparsable text becomes 0, which the range check below turns into -1.
        // Surrounding blanks are allowed.
        auto number = [](const Json* v) {
            if (!v) return 0;
            bool ok = false;
            const int n = jsonText(*v).trimmed().toInt(&ok);
            return ok ? n : 0;
        };
        int m = 0, d = 0;
        if (const Json* b = present(student, "birthday")) {
            if (b->is_object()) {
                m = number(present(*b, "month"));
                d = number(present(*b, "day"));
            } else if (b->is_string()) {
                const QStringList parts = qs(b->get<std::string>()).split(QLatin1Char('-'));
                if (parts.size() >= 2) {
                    // The halves are wrapped as Json so the same parser serves the string shape
                    // and the object shape.
                    const Json month(ss(parts[0])), day(ss(parts[1]));
                    m = number(&month);
                    d = number(&day);
                }
            }
        }
        if (m < 1 || m > 12 || d < 1 || d > 31) return -1;

        const int M = today.month(), D = today.day();
        // Seen on the 12th, a birthday on the 20th gives 8, and one on the 12th gives 0.
        if (m == M) return d - D;
        // December looks ahead into January as well.
        if (m == M + 1 || (M == 12 && m == 1)) {
            // Days left in this month plus the day in the next: from 30 December to 2 January is
            // 31 - 30 + 2 = 3. From 27 February to 1 March it is 3 in a leap year and 2 otherwise.
            static constexpr std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int length = lengths[static_cast<size_t>(M - 1)];
            if (M == 2 && QDate::isLeapYear(today.year())) length = 29;
            return length - D + d;
        }
        return -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace quillo
