#pragma once

#include "chat/SearchIndex.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

namespace quillo {

// Keeps the search index in step with the conversation files, off the UI thread: one worker
// writes (a catch-up over every file, or the files of chats just saved), another answers queries
// from what the writer has committed so far. Only files of chats in the chat list are indexed;
// files of other chats are dropped from it.
class SearchIndexer : public QObject {
    Q_OBJECT
public:
    // `indexPath` is the index file, `dataRoot` the folder whose AIChat/ and Messages/ it reads;
    // empty ones stand for the running data root's.
    SearchIndexer(QString indexPath, QString dataRoot, QObject* parent = nullptr);
    ~SearchIndexer() override;

    // The chats to index: every file is looked at again, files of new chats are read, those of
    // chats no longer listed dropped.
    void setChats(const QStringList& chatTileUIDs);
    // The files of this chat were written: they are read again.
    void chatSaved(const QString& chatTileUID);
    // Every file is looked at again (after an import, a restore, a clear).
    void catchUp();

    QCoro::Task<SearchAnswer> search(SearchRequest request);

    bool isIndexing() const { return m_running; }
    // Files read in this catch-up so far and of how many.
    int filesDone() const { return m_done; }
    int filesToDo() const { return m_toDo; }
    // Every chat's files are in the index as they were when last looked at.
    bool isComplete() const { return m_complete; }

signals:
    void progressChanged();
    // New messages are searchable (after each batch the writer commits).
    void indexChanged();

private:
    struct Shared;
    struct Job {
        bool everything = false;
        QSet<QString> saved;
        QSet<QString> chats;
    };
    void schedule();
    QCoro::Task<void> run();
    // True when every file it set out to read is in the index.
    static bool work(Shared& shared, const Job& job, SearchIndexer* owner);
    const std::shared_ptr<Shared>& shared();

    const QString m_indexPath;
    const QString m_dataRoot;
    std::shared_ptr<Shared> m_shared;
    QThreadPool m_writerPool;
    QThreadPool m_readerPool;
    QSet<QString> m_chats;
    bool m_chatsKnown = false;
    bool m_pendingEverything = false;
    QSet<QString> m_pendingSaved;
    bool m_running = false;
    bool m_complete = false;
    int m_done = 0;
    int m_toDo = 0;
};

}  // namespace quillo
