#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quillo {

class Account;
class PictureRevisions;

// The local account picture (Users/AccountAvatar.png); it never goes to the server.
class AccountAvatar : public QObject {
    Q_OBJECT
    // A file URL that changes with every new picture, so the image view drops its cached copy;
    // empty when the generic account icon is shown instead (signed out or no file).
    Q_PROPERTY(QString source READ source NOTIFY changed)
public:
    // `revisions` numbers the file's changes for the image views.
    AccountAvatar(Account& account, PictureRevisions& revisions, QObject* parent = nullptr);

    static QString filePath();
    QString source() const;

    // Pick one image, crop it to the centred square, store it as PNG.
    QCoro::Task<void> set();
    // After a confirmation, when there is a picture.
    QCoro::Task<void> remove();

signals:
    void changed();

private:
    void replaced();

    Account& m_account;
    PictureRevisions& m_revisions;
};

}  // namespace quillo
