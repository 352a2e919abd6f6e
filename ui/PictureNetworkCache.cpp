#include "ui/PictureNetworkCache.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

#include <utility>

namespace quillo {
namespace {

// Qt keeps only whole answers with a success status. A page of text (a sign-in portal of a
// public network answers every address with one) is not a picture either: kept, it would stand
// in for the picture from then on.
class PictureDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
        for (const auto& [name, value] : metaData.rawHeaders())
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value.trimmed().toLower().startsWith("text/"))
                return nullptr;
        return QNetworkDiskCache::prepare(metaData);
    }
};

// Picture addresses name one picture for good (a new picture gets a new address), so a kept
// copy is used without asking the server again: no round trip per avatar, and the picture
// shows when the server cannot be reached. Honouring the servers' cache headers instead would
// fail offline for every entry they let go stale, and Qt 6.4 checks freshness even for
// PreferCache and does not fall back to the cache after a network error; so a kept copy is
// read with AlwaysCache. What is not kept yet is downloaded as usual.
class PictureManager : public QNetworkAccessManager {
public:
    PictureManager(const QString& folder, QObject* parent) : QNetworkAccessManager(parent) {
        auto* cache = new PictureDiskCache(this);
        cache->setCacheDirectory(folder);
        cache->setMaximumCacheSize(PictureNetworkCache::maximumSize);
        setCache(cache);
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
        const QUrl url = original.url();
        const bool picture = op == GetOperation &&
                             (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                             !original.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid();
        if (!picture || !cache()->metaData(url).isValid())
            return QNetworkAccessManager::createRequest(op, original, data);
        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

}  // namespace

QString PictureNetworkCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures");
}

PictureNetworkCache::PictureNetworkCache(QString folder) : m_folder(std::move(folder)) {}

void PictureNetworkCache::install(QQmlEngine& engine) { engine.setNetworkAccessManagerFactory(this); }

QNetworkAccessManager* PictureNetworkCache::create(QObject* parent) { return new PictureManager(m_folder, parent); }

}  // namespace quillo
