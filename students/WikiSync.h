#pragma once

#include "platform/QmlSingletons.h"

#include "students/StudentCatalogue.h"

#include <QObject>

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>

namespace quillo {

class HttpClient;

struct WikiSyncOptions {
    QString apiBase;  // empty: the wiki's address from the endpoints
    QString shippedCatalogue = QStringLiteral(":/assets/students.json");
    // Spacing of list pages and of detail starts; keeps the load on the wiki low.
    std::chrono::milliseconds pause{60};
};

// Refreshes the catalogue students from the student wiki in the background.
class WikiSync : public QObject, public ProvidedSingleton<WikiSync> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit WikiSync(QObject* parent);
    ~WikiSync() override;

    void setOptions(WikiSyncOptions options) { m_options = std::move(options); }
    const WikiSyncOptions& options() const { return m_options; }

    bool isRunning() const { return m_running; }
    int progress() const { return m_progress; }

    // Never throws; replaces the catalogue when a complete result was written to the cache.
    QCoro::Task<void> synchronise(StudentCatalogue& catalogue);

    // Lists, fetches and converts. `students` is empty when the run is void; `failure` holds the
    // error of a malformed listing.
    struct Fetched {
        std::optional<Json> students;
        QString failure;
    };
    QCoro::Task<Fetched> fetchAndConvert(std::map<qint64, qint64> identifierMap);

    void reportProgress(int done, int total, const QString& label);

    // wiki id -> local id from a catalogue file; errors leave it empty or partial.
    static std::map<qint64, qint64> identifierMap(const QString& catalogueFile);
    static Json convert(const Json& detail, qint64 localId);
    static bool isExcludedImage(const QString& address);
    // Crash-safe write of the cache and then its version file (whose failure is ignored).
    // An empty list is not written.
    static QCoro::Task<WriteResult> writeCache(Json list);

signals:
    void runningChanged();
    void progressChanged();

private:
    struct Answer {
        std::optional<Json> object;
        QString error;
    };
    QCoro::Task<Answer> fetchObject(QString pathAndQuery);
    QCoro::Task<Answer> fetchDetail(qint64 wikiId);
    QCoro::Task<void> pause();
    void setRunning(bool running);
    void setProgress(int progress);

    WikiSyncOptions m_options;
    std::unique_ptr<HttpClient> m_http;
    bool m_running = false;
    int m_progress = 0;
};

}  // namespace quillo
