#pragma once

#include "store/JsonText.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace quillo {

using Json = nlohmann::ordered_json;

// A record that cannot be read: a present key of the wrong type.
class StudentReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One student. Name maps, skins, gallery groups and character data keep the JSON shapes the
// files use, so unknown language keys and the order of groups survive a round trip.
struct EStudent {
    qint64 id = 0;
    qint64 kivoId = 0;
    Json skinList = Json::array();     // objects {kivoId, avatar, skin}
    Json familyName = Json::object();  // language key -> text
    Json givenName = Json::object();
    QString avatar;
    QString introduction;
    QStringList mosign;
    QString birthdayMonth = QStringLiteral("1");
    QString birthdayDay = QStringLiteral("1");
    qint64 school = -1;
    QString weaponType;
    Json characterData = Json::object();
    Json gallery = Json::array();  // objects {title, images}
    qint64 release = 4;

    // Throws StudentReadError when the value is not an object or a key has the wrong type.
    static EStudent fromJson(const Json& value);
    // The written form, keys in their fixed order; birthday as "month-day".
    Json toJson() const;
    // For diagnostics only.
    QString toText() const;

    // Custom students and the two placeholders.
    static EStudent custom(qint64 id, const QString& familyName, const QString& givenName, const QString& avatar);

    int skinCount() const { return static_cast<int>(skinList.size()); }
    // The skin's name, "" when the index is out of range or the name is absent.
    QString skinName(int index) const;
};

// The unknown student (id 99) as a record and in the stored form a synchronisation writes.
EStudent unknownStudent();
Json unknownStudentJson();

// Image addresses of the two placeholders; shipped so they show offline.
QString unknownStudentAvatar();
QString lostStudentAvatar();

// Days from `today` to the student's birthday as announced by the chat list, or -1 when the
// student is not released, the date is invalid, or the birthday is neither this month nor next.
// A January birthday is seen from December across the year end.
int daysUntilBirthday(const Json& student, const QDate& today = QDate::currentDate());

}  // namespace quillo
