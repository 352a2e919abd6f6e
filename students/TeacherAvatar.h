#pragma once

#include <QObject>
#include <QString>

namespace quillo {

class AvatarAddresses;
class PictureRevisions;

// The teacher's own picture, Users/Sensei.png below the data root. Every display of the teacher
// (student id 1) loads address(); after each change of the file the address carries a new
// revision, so image views, whose decoded-picture cache is keyed by address, draw the new file
// at once instead of a cached copy of the old one.
class TeacherAvatar : public QObject {
    Q_OBJECT
public:
    // `revisions` numbers the file's changes for the image views; `addresses` tells the avatar
    // views to ask again.
    TeacherAvatar(PictureRevisions& revisions, AvatarAddresses& addresses, QObject* parent);

    // "" while no data root is set.
    static QString filePath();
    static constexpr auto defaultPicture = "qrc:/assets/images/icon/SENSEI.png";

    // The file's URL ("?v=N" once it changed in this run), or the default picture without a file.
    QString address() const;
    // How often the file changed in this run.
    int revision() const;

    // The file was written or deleted: drop what the views hold and tell them.
    void replaced();

signals:
    void changed();

private:
    PictureRevisions& m_revisions;
    AvatarAddresses& m_addresses;
};

}  // namespace quillo
