#include "ui/PictureRevisions.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace quillo {
namespace {

// One key per file however it is written: relative, with "..", or as a file address.
QString keyOf(const QString& path) {
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    return QDir::cleanPath(QFileInfo(local).absoluteFilePath());
}

}  // namespace

PictureRevisions::PictureRevisions(QObject* parent) : QObject(parent) {}

QString PictureRevisions::addressOf(const QString& path) const {
    if (path.isEmpty()) return {};
    const QString key = keyOf(path);
    QUrl url = QUrl::fromLocalFile(key);
    // The image views read a local file by its path alone and ignore the query, while their
    // decoded-picture cache tells addresses apart by it.
    if (const int n = revisionOf(key); n > 0) url.setQuery(QStringLiteral("v=%1").arg(n));
    return url.toString(QUrl::FullyEncoded);
}

int PictureRevisions::revisionOf(const QString& path) const {
    return path.isEmpty() ? 0 : m_revisions.value(keyOf(path));
}

void PictureRevisions::replaced(const QString& path) {
    if (path.isEmpty()) return;
    ++m_revisions[keyOf(path)];
    ++m_revision;
    emit changed(path);
}

}  // namespace quillo
