#pragma once

#include "students/EStudent.h"

#include <QStringList>

namespace quillo {

// The built-in club chat stickers: protocol-relative addresses on the wiki's image host,
// ordered by file name in plain character order.
QStringList stickerAddresses();

// The pseudo-student 7 whose only gallery group holds the stickers.
EStudent buildStickerStudent();

}  // namespace quillo
