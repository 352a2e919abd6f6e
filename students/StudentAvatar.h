#pragma once

#include <QString>

namespace quillo {

class StudentCatalogue;

// The address an avatar view loads for (id, skin): the teacher's own picture in Users when there
// is one, else the shipped teacher picture; for students below 10001 the skin's avatar (the
// student's own when the skin is out of range), "//..." made https; for custom students the
// resolved local file, or the lost-image picture when it is missing.
QString avatarAddress(const StudentCatalogue& catalogue, qint64 id, int skin = 0);

}  // namespace quillo
