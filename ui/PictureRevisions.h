#pragma once

#include "platform/QmlSingletons.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// Addresses of local picture files that change when a file is replaced. The image views keep
// decoded pictures by address, so a file written over under the same address would go on
// showing its old picture; after replaced(path) the file's address carries a new "?v=N" and
// every view bound to it loads the new picture at once.
//
// In QML, read `revision` in the binding so it asks again after each replacement:
//     source: PictureRevisions.revision >= 0 ? PictureRevisions.addressOf(path) :
class PictureRevisions : public QObject, public ProvidedSingleton<PictureRevisions> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit PictureRevisions(QObject* parent);

    // "file:///…" for a path (or a file address) never replaced in this run, "file:///…?v=N"
    // after its N-th replacement; "" for an empty path.
    Q_INVOKABLE QString addressOf(const QString& path) const;
    // Call after the file at `path` was written over.
    Q_INVOKABLE void replaced(const QString& path);

    // How often the file at `path` was replaced in this run.
    int revisionOf(const QString& path) const;

    // Counts every replacement of any file.
    int revision() const { return m_revision; }

signals:
    // `path` as it was given to replaced().
    void changed(const QString& path);

private:
    QHash<QString, int> m_revisions;  // by absolute, clean path
    int m_revision = 0;
};

}  // namespace quillo
