/*
 * Picks the picture address for a student and skin. The teacher (id 1) and custom students return
 * early, ignoring the skin; other addresses must pass isPermittedPictureAddress or the lost-image
 * asset is shown.
 */
#include "students/StudentAvatar.h"

#include "store/DataTransfer.h"
#include "students/CustomStudents.h"
#include "students/StudentCatalogue.h"

namespace quillo {

namespace {

constexpr qint64 firstCustomId = 10001;

}  // namespace

QString avatarAddress(const StudentCatalogue& catalogue, qint64 id, int skin) {
    if (id == 1) return catalogue.teacherAvatarAddress();
    const EStudent& student = catalogue.findStudent(id);
    if (id >= firstCustomId) return customAvatarSource(student.avatar);
    QString address = student.avatar;
    // An index outside the skin list keeps the student's own avatar.
    if (skin >= 0 && skin < student.skinCount()) {
        const Json& entry = student.skinList[static_cast<size_t>(skin)];
        const auto it = entry.is_object() ? entry.find("avatar") : entry.end();
        // A skin without an avatar key yields an empty address.
        address = it != entry.end() ? jsonText(*it) : QString();
    }
    // Wiki addresses come without a scheme; shipped ones carry qrc: and stay as they are.
    if (address.startsWith(QLatin1String("//"))) address.prepend(QStringLiteral("https:"));
    return isPermittedPictureAddress(address) ? address : lostImageAsset();
}

}  // namespace quillo
