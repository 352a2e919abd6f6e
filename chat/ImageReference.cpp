#include "chat/ImageReference.h"

namespace quillo::imageref {

bool isImageReference(const QString& item) {
    return item.size() >= 8 && QStringView(item).mid(3, 4) == QLatin1String(separator);
}

QString tag(const QString& item) { return item.left(3); }

QString target(const QString& item) { return item.mid(7); }

QString localFile(const QString& path) { return QLatin1String(localFileTag) + QLatin1String(separator) + path; }

}  // namespace quillo::imageref
