#include "chat/SearchIndexer.h"

#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "store/DataPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <map>
#include <vector>

namespace quillo {

namespace {

// A file beyond this is not read for search: no conversation a person wrote comes near it.
constexpr qint64 kMaxFileBytes = 256ll * 1024 * 1024;
// Readers see new messages after at most this long of writing; each commit costs FTS5 a segment
// to merge later, so a catch-up over many files commits about once a second.
constexpr int kBatchMilliseconds = 1000;

struct FileEntry {
    QString key;  // "AIChat/<uid>.json"
    QString chatTileUID;
    bool legacy = false;
    QString path;
    IndexedFileState state;
};

QString fileKey(bool legacy, const QString& chatTileUID) {
    return (legacy ? QStringLiteral("Messages/") : QStringLiteral("AIChat/")) + chatTileUID + QStringLiteral(".json");
}

std::optional<FileEntry> entryOf(const QFileInfo& info, bool legacy, const QString& chatTileUID) {
    if (!info.isFile() || info.isSymLink()) return std::nullopt;
    return FileEntry{fileKey(legacy, chatTileUID),
                     chatTileUID,
                     legacy,
                     info.filePath(),
                     {info.size(), info.lastModified().toMSecsSinceEpoch()}};
}

std::vector<SearchableMessage> readConversation(const FileEntry& entry) {
    if (entry.state.size > kMaxFileBytes) {
        debugLog(QStringLiteral("搜索索引跳过过大的文件: ") + entry.key);
        return {};
    }
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.read(kMaxFileBytes);
    const std::optional<nlohmann::ordered_json> parsed = tryParseBoundedJson(text);
    return parsed ? searchableMessages(*parsed) : std::vector<SearchableMessage>{};
}

}  // namespace

struct SearchIndexer::Shared {
    Shared(const QString& indexPath, QString root) : dataRoot(std::move(root)), writer(indexPath), reader(indexPath) {}

    const QString dataRoot;
    SearchIndex writer;  // the writer pool's alone
    SearchIndex reader;  // the reader pool's alone
    std::atomic<bool> stopping{false};
    // The reader met a damaged file: the writer makes it anew on its next run.
    std::atomic<bool> damageSeen{false};
    // Counts the times the writer made the index anew, so the reader opens the new file.
    std::atomic<quint64> generation{0};
    quint64 readerGeneration = 0;
};

SearchIndexer::SearchIndexer(QString indexPath, QString dataRoot, QObject* parent)
    : QObject(parent), m_indexPath(std::move(indexPath)), m_dataRoot(std::move(dataRoot)) {
    m_writerPool.setMaxThreadCount(1);
    m_readerPool.setMaxThreadCount(1);
}

SearchIndexer::~SearchIndexer() {
    if (m_shared) m_shared->stopping = true;
    m_writerPool.waitForDone();
    m_readerPool.waitForDone();
}

const std::shared_ptr<SearchIndexer::Shared>& SearchIndexer::shared() {
    // The data root is known only once the start has fixed it.
    if (!m_shared) {
        const QString root = m_dataRoot.isEmpty() ? DataRoot::path() : m_dataRoot;
        m_shared = std::make_shared<Shared>(m_indexPath.isEmpty() ? DataFiles::searchIndex(root) : m_indexPath, root);
    }
    return m_shared;
}

void SearchIndexer::setChats(const QStringList& chatTileUIDs) {
    m_chats = QSet<QString>(chatTileUIDs.begin(), chatTileUIDs.end());
    m_chatsKnown = true;
    catchUp();
}

void SearchIndexer::chatSaved(const QString& chatTileUID) {
    m_pendingSaved.insert(chatTileUID);
    schedule();
}

void SearchIndexer::catchUp() {
    m_pendingEverything = true;
    schedule();
}

void SearchIndexer::schedule() {
    // Nothing is indexed before the chat list says which chats there are.
    if (m_running || !m_chatsKnown) return;
    m_running = true;
    emit progressChanged();
    startFlow(run(), QStringLiteral("建立搜索索引"));
}

QCoro::Task<void> SearchIndexer::run() {
    const std::shared_ptr<Shared> shared = this->shared();
    bool complete = m_complete;
    int rebuilds = 0;
    while (m_pendingEverything || !m_pendingSaved.isEmpty()) {
        const Job job{m_pendingEverything, std::exchange(m_pendingSaved, {}), m_chats};
        m_pendingEverything = false;
        m_done = 0;
        m_toDo = 0;
        auto working = QtConcurrent::run(&m_writerPool, [shared, job, this] { return work(*shared, job, this); });
        const bool done = co_await working;
        // The object may be gone by the time the worker is done.
        if (shared->stopping) co_return;
        if (done) {
            if (job.everything) complete = true;
        } else {
            complete = false;
            // A file found damaged while writing is made anew once; a second failure waits for
            // the next change.
            if (shared->writer.isDamaged() && ++rebuilds == 1) m_pendingEverything = true;
        }
    }
    m_complete = complete;
    m_running = false;
    emit progressChanged();
    emit indexChanged();
}

bool SearchIndexer::work(Shared& shared, const Job& job, SearchIndexer* owner) {
    SearchIndex& index = shared.writer;
    bool everything = job.everything;
    const bool damageSeen = shared.damageSeen.exchange(false);
    if (!index.isOpen() || index.isDamaged() || damageSeen) {
        // A file found damaged is deleted and made anew, never trusted again.
        const bool damaged = index.isDamaged() || damageSeen;
        index.close();
        if (damaged) {
            debugLog(QStringLiteral("搜索索引已损坏，重新建立"));
            SearchIndex::removeFiles(index.path());
        }
        if (!index.openForWriting()) {
            debugLog(QStringLiteral("搜索索引无法建立: ") + index.path());
            return false;
        }
        // The reader must not keep reading the file that was replaced.
        if (damaged || index.wasRebuilt()) ++shared.generation;
        everything = true;
    }

    std::vector<FileEntry> present;
    if (everything) {
        for (const bool legacy : {false, true}) {
            const QDir folder(legacy ? DataFiles::legacyMessagesFolder(shared.dataRoot)
                                     : DataFiles::conversationsFolder(shared.dataRoot));
            for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
                if (!legacy && DataFiles::isConversationConfigName(info.fileName())) continue;
                const QString chat = info.completeBaseName();
                if (!job.chats.contains(chat)) continue;
                if (auto entry = entryOf(info, legacy, chat)) present.push_back(std::move(*entry));
            }
        }
    } else {
        for (const QString& chat : job.saved) {
            if (!job.chats.contains(chat)) continue;
            for (const bool legacy : {false, true}) {
                const QFileInfo info(legacy ? DataFiles::legacyMessages(chat, shared.dataRoot)
                                            : DataFiles::conversation(chat, shared.dataRoot));
                if (auto entry = entryOf(info, legacy, chat)) present.push_back(std::move(*entry));
            }
        }
    }

    const std::map<QString, IndexedFileState> indexed = index.files();
    QSet<QString> presentKeys;
    std::vector<const FileEntry*> toDo;
    for (const FileEntry& entry : present) {
        presentKeys.insert(entry.key);
        const auto known = indexed.find(entry.key);
        if (job.saved.contains(entry.chatTileUID) || known == indexed.end() || known->second != entry.state)
            toDo.push_back(&entry);
    }
    QStringList gone;
    for (const auto& [key, state] : indexed) {
        if (presentKeys.contains(key)) continue;
        const QString chat = QFileInfo(key).completeBaseName();
        if (everything || job.saved.contains(chat)) gone << key;
    }

    const auto report = [owner](int done, int toDo, bool changed) {
        QMetaObject::invokeMethod(
            owner,
            [owner, done, toDo, changed] {
                owner->m_done = done;
                owner->m_toDo = toDo;
                emit owner->progressChanged();
                if (changed) emit owner->indexChanged();
            },
            Qt::QueuedConnection);
    };
    const int total = static_cast<int>(toDo.size());
    report(0, total, false);
    if (!index.begin()) return false;
    bool whole = true;
    for (const QString& key : gone) whole = whole && index.removeFile(key);
    QElapsedTimer batch;
    batch.start();
    int done = 0;
    for (const FileEntry* entry : toDo) {
        if (!whole || shared.stopping || index.isDamaged()) break;
        whole = index.updateFile(entry->key, entry->chatTileUID, entry->legacy, entry->state, readConversation(*entry));
        if (whole) ++done;
        if (batch.elapsed() >= kBatchMilliseconds) {
            if (!index.commit() || !index.begin()) return false;
            report(done, total, true);
            batch.restart();
        }
    }
    // What was written stays even when a file could not be: the rest waits for the next change.
    if (!index.commit()) return false;
    report(done, total, true);
    return whole && done == total;
}

QCoro::Task<SearchAnswer> SearchIndexer::search(SearchRequest request) {
    const std::shared_ptr<Shared> shared = this->shared();
    auto answering = QtConcurrent::run(&m_readerPool, [shared, request] {
        SearchIndex& reader = shared->reader;
        const quint64 generation = shared->generation;
        if (!reader.isOpen() || reader.isDamaged() || shared->readerGeneration != generation) {
            reader.close();
            if (!reader.openForReading()) return SearchAnswer{false, 0, {}};
            shared->readerGeneration = generation;
        }
        SearchAnswer answer = reader.search(request);
        if (reader.isDamaged()) shared->damageSeen = true;
        return answer;
    });
    SearchAnswer answer = co_await answering;
    if (!shared->stopping && shared->damageSeen) catchUp();
    co_return answer;
}

}  // namespace quillo
