#include "ui/PictureNetworkCache.h"

#include <QDir>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace quillo {
namespace {

// Qt keeps only answers with a success status. Only a picture is kept, and only whole: a page
// of text (a sign-in portal of a public network answers every address with one) or a body cut
// short, kept, would stand in for the picture from then on.
class PictureDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
        QByteArray type;
        qint64 announced = -1;
        bool encoded = false;
        for (const auto& [name, value] : metaData.rawHeaders()) {
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) type = value.trimmed().toLower();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                announced = value.trimmed().toLongLong(&ok);
                if (!ok) announced = -1;
            }
            if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) encoded = true;
        }
        if (!type.startsWith("image/")) return nullptr;
        QIODevice* device = QNetworkDiskCache::prepare(metaData);
        // A coded body is kept decoded: its announced length counts other bytes. The device may
        // hold the entry's header already: the body is what is written after it.
        if (device && announced >= 0 && !encoded)
            m_expected.insert(device, {metaData.url(), device->size() + announced});
        return device;
    }

    void insert(QIODevice* device) override {
        const auto expected = m_expected.take(device);
        if (!expected.first.isEmpty() && device->size() != expected.second) {
            remove(expected.first);  // drops the unfinished entry with its temporary file
            return;
        }
        QNetworkDiskCache::insert(device);
    }

    bool remove(const QUrl& url) override {
        for (auto it = m_expected.begin(); it != m_expected.end();)
            it = it->first == url ? m_expected.erase(it) : std::next(it);
        return QNetworkDiskCache::remove(url);
    }

private:
    // The size each entry's device reaches when the body has the length it announced.
    QHash<QIODevice*, std::pair<QUrl, qint64>> m_expected;
};

// The one disk cache of a folder, shared by every manager: the image views load on several
// threads, each with a manager of its own, and two caches on one folder would each count and
// expire the files as if alone. Every call goes through the lock.
struct SharedStore {
    std::mutex mutex;
    PictureDiskCache cache;
};

std::shared_ptr<SharedStore> storeFor(const QString& folder) {
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<SharedStore>> registry;
    std::lock_guard lock(registryMutex);
    std::weak_ptr<SharedStore>& slot = registry[QDir(folder).absolutePath()];
    if (auto store = slot.lock()) return store;
    auto store = std::make_shared<SharedStore>();
    store->cache.setCacheDirectory(folder);
    store->cache.setMaximumCacheSize(PictureNetworkCache::maximumSize);
    slot = store;
    return store;
}

// A manager's view of its folder's store.
class SharedPictureCache : public QAbstractNetworkCache {
public:
    SharedPictureCache(std::shared_ptr<SharedStore> store, QObject* parent)
        : QAbstractNetworkCache(parent), m_store(std::move(store)) {}

    QNetworkCacheMetaData metaData(const QUrl& url) override {
        std::lock_guard lock(m_store->mutex);
        return m_store->cache.metaData(url);
    }
    void updateMetaData(const QNetworkCacheMetaData& metaData) override {
        std::lock_guard lock(m_store->mutex);
        m_store->cache.updateMetaData(metaData);
    }
    QIODevice* data(const QUrl& url) override {
        std::lock_guard lock(m_store->mutex);
        return m_store->cache.data(url);
    }
    bool remove(const QUrl& url) override {
        std::lock_guard lock(m_store->mutex);
        return m_store->cache.remove(url);
    }
    qint64 cacheSize() const override {
        std::lock_guard lock(m_store->mutex);
        return m_store->cache.cacheSize();
    }
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
        std::lock_guard lock(m_store->mutex);
        return m_store->cache.prepare(metaData);
    }
    void insert(QIODevice* device) override {
        std::lock_guard lock(m_store->mutex);
        m_store->cache.insert(device);
    }
    void clear() override {
        std::lock_guard lock(m_store->mutex);
        m_store->cache.clear();
    }

private:
    std::shared_ptr<SharedStore> m_store;
};

// Picture addresses name one picture for good (a new picture gets a new address), so a kept
// copy is used without asking the server again: no round trip per avatar, and the picture
// shows when the server cannot be reached. Honouring the servers' cache headers instead would
// fail offline for every entry they let go stale, and Qt 6.4 checks freshness even for
// PreferCache and does not fall back to the cache after a network error; so a kept copy is
// read with AlwaysCache. What is not kept yet is downloaded as usual.
class PictureManager : public QNetworkAccessManager {
public:
    PictureManager(std::shared_ptr<SharedStore> store, QObject* parent) : QNetworkAccessManager(parent) {
        setCache(new SharedPictureCache(std::move(store), this));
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

PictureNetworkCache::PictureNetworkCache(QString folder)
    : m_folder(std::move(folder)), m_store(std::static_pointer_cast<void>(storeFor(m_folder))) {}

QByteArray PictureNetworkCache::cachedPicture(const QUrl& url, const QString& folder) {
    const std::shared_ptr<SharedStore> store = storeFor(folder);
    std::lock_guard lock(store->mutex);
    const std::unique_ptr<QIODevice> data(store->cache.data(url));
    return data ? data->readAll() : QByteArray();
}

void PictureNetworkCache::install(QQmlEngine& engine) { engine.setNetworkAccessManagerFactory(this); }

QNetworkAccessManager* PictureNetworkCache::create(QObject* parent) {
    return new PictureManager(std::static_pointer_cast<SharedStore>(m_store), parent);
}

}  // namespace quillo
