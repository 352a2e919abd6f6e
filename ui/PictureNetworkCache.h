#pragma once

#include <QByteArray>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>
#include <QUrl>

#include <memory>

class QQmlEngine;

namespace quillo {

// The network managers of the QML image views (student avatars, stickers, pictures in
// messages). Every manager keeps its downloads in one disk cache in the user's cache folder (one
// cache object per folder, whatever thread asks), so a picture seen once shows again without
// the network, also after a restart. Only whole pictures are kept: an image/* answer of the
// length it announced.
//
// The engine asks for managers from its image loading threads: create() only reads the folder
// fixed at construction. The factory must outlive every engine it is installed on.
class PictureNetworkCache : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 maximumSize = 200LL * 1024 * 1024;

    // <user's cache folder>/pictures
    static QString defaultFolder();

    explicit PictureNetworkCache(QString folder = defaultFolder());

    // The kept download of a picture address in that folder; empty when none was kept.
    static QByteArray cachedPicture(const QUrl& url, const QString& folder = defaultFolder());

    QString folder() const { return m_folder; }

    // Installs this factory on the engine; call before the engine loads anything.
    void install(QQmlEngine& engine);

    QNetworkAccessManager* create(QObject* parent) override;

private:
    const QString m_folder;
    const std::shared_ptr<void> m_store;  // the folder's one disk cache, shared by every manager
};

}  // namespace quillo
