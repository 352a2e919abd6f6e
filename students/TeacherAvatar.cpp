/*
 * Works out the teacher's picture afresh on each call: the path and the file check are not stored,
 * so a file that appears or vanishes shows in the next address().
 */
#include "students/TeacherAvatar.h"

#include "store/DataPaths.h"
#include "ui/AvatarAddresses.h"
#include "ui/PictureRevisions.h"

#include <QFileInfo>

namespace quillo {

TeacherAvatar::TeacherAvatar(PictureRevisions& revisions, AvatarAddresses& addresses, QObject* parent)
    : QObject(parent), m_revisions(revisions), m_addresses(addresses) {}

QString TeacherAvatar::filePath() {
    if (DataRoot::path().isEmpty()) return {};
    return dataPath(QStringLiteral("Users"), QStringLiteral("Sensei.png"));
}

QString TeacherAvatar::address() const {
    const QString own = filePath();
    if (own.isEmpty() || !QFileInfo(own).isFile()) return QString::fromLatin1(defaultPicture);
    return m_revisions.addressOf(own);
}

int TeacherAvatar::revision() const { return m_revisions.revisionOf(filePath()); }

void TeacherAvatar::replaced() {
    // Numbered before the signal goes out, so a slot that asks for address() gets the new
    // revision.
    m_revisions.replaced(filePath());
    emit changed();
    m_addresses.invalidate();
}

}  // namespace quillo
