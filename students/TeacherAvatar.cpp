#include "students/TeacherAvatar.h"

#include "store/DataPaths.h"
#include "ui/AvatarAddresses.h"
#include "ui/PictureRevisions.h"

#include <QFileInfo>

namespace quillo {

TeacherAvatar::TeacherAvatar(QObject* parent) : QObject(parent) {}

TeacherAvatar& TeacherAvatar::instance() {
    static TeacherAvatar avatar{nullptr};
    return avatar;
}

QString TeacherAvatar::filePath() {
    if (DataRoot::path().isEmpty()) return {};
    return dataPath(QStringLiteral("Users"), QStringLiteral("Sensei.png"));
}

QString TeacherAvatar::address() const {
    const QString own = filePath();
    if (own.isEmpty() || !QFileInfo(own).isFile()) return QString::fromLatin1(defaultPicture);
    return PictureRevisions::instance().addressOf(own);
}

int TeacherAvatar::revision() const { return PictureRevisions::instance().revisionOf(filePath()); }

void TeacherAvatar::replaced() {
    PictureRevisions::instance().replaced(filePath());
    emit changed();
    AvatarAddresses::instance().invalidate();
}

}  // namespace quillo
