#include "platform/AtomicFile.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QGlobalStatic>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {
namespace {

QString errorText(const QString& what, const QByteArray& nativePath, int error) {
    return what + QLatin1Char(' ') + QFile::decodeName(nativePath) + QStringLiteral(": ") + qt_error_string(error);
}

WriteResult failure(QString text) { return WriteResult{false, std::move(text)}; }

bool isDirectory(const QByteArray& nativePath) {
    struct stat st {};
    return ::lstat(nativePath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; returns 0 or the errno of the step that failed, with the failing folder in `failed`.
int makeFolders(const QByteArray& dir, QByteArray& failed) {
    struct stat st {};
    if (::stat(dir.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        failed = dir;
        return ENOTDIR;
    }
    if (errno != ENOENT) {
        failed = dir;
        return errno;
    }
    const qsizetype slash = dir.lastIndexOf('/');
    if (slash > 0) {
        if (const int error = makeFolders(dir.left(slash), failed)) return error;
    }
    if (::mkdir(dir.constData(), 0755) == 0) return 0;
    const int error = errno;
    if (error == EEXIST && isDirectory(dir)) return 0;  // made by someone else meanwhile
    failed = dir;
    return error;
}

QByteArray folderOf(const QByteArray& nativePath) {
    const qsizetype slash = nativePath.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return nativePath.left(slash);
}

// Failures of rename(2) that mean "the target is in the way" rather than "the disk is unwell".
bool deletingTargetCanHelp(int renameError, const QByteArray& target) {
    switch (renameError) {
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
        return true;
    default:
        return isDirectory(target);
    }
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // Large single writes are capped by the kernel anyway; keep each call well below that.
        const size_t chunk = static_cast<size_t>(qMin<qsizetype>(left, qsizetype(1) << 30));
        const ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A regular file never takes zero bytes of a non-empty write; do not spin on it.
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QByteArray& folder) {
    // The rename is already done; a folder that cannot be synced (some file systems refuse) does
    // not undo it, so failures here are not reported.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Renames temp over target; on a failure a deletion can cure, deletes the target and renames again.
WriteResult replaceTarget(const QByteArray& temp, const QByteArray& target) {
    if (::rename(temp.constData(), target.constData()) == 0) return {};
    const int renameError = errno;
    if (!deletingTargetCanHelp(renameError, target))
        return failure(errorText(QStringLiteral("cannot rename onto"), target, renameError));

    // Only an empty directory goes away: rmdir refuses anything with content in it.
    const bool directory = isDirectory(target);
    const int removed = directory ? ::rmdir(target.constData()) : ::unlink(target.constData());
    if (removed != 0 && errno != ENOENT) {
        const QString what = directory ? QStringLiteral("cannot remove the folder in the way of")
                                       : QStringLiteral("cannot remove the file in the way of");
        return failure(errorText(what, target, errno));
    }
    if (::rename(temp.constData(), target.constData()) != 0)
        return failure(errorText(QStringLiteral("cannot rename onto"), target, errno));
    return {};
}

}  // namespace

WriteResult writeFileAtomically(const QString& path, const QByteArray& data, bool ownerOnly) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + QByteArrayLiteral(".tmp");
    const QByteArray folder = folderOf(target);

    QByteArray failedFolder;
    if (const int error = makeFolders(folder, failedFolder))
        return failure(errorText(QStringLiteral("cannot create folder"), failedFolder, error));

    WriteResult result;
    // Plain open(2), not openat(2): the fault-injection wrappers used in the tests hook open only.
    // O_NOFOLLOW: a link left at the temporary name must not redirect the write elsewhere.
    const mode_t mode = ownerOnly ? 0600 : 0644;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        result = failure(errorText(QStringLiteral("cannot create"), temp, errno));
    } else {
        // A leftover temporary file keeps its old mode under O_CREAT; owner-only data must not.
        if (ownerOnly && ::fchmod(fd, 0600) != 0) {
            result = failure(errorText(QStringLiteral("cannot restrict access to"), temp, errno));
        } else if (!writeAll(fd, data)) {
            result = failure(errorText(QStringLiteral("cannot write"), temp, errno));
        } else if (::fsync(fd) != 0) {
            result = failure(errorText(QStringLiteral("cannot flush to disk"), temp, errno));
        }
        // close(2) reports deferred write errors on some file systems; never retried (Linux closes anyway).
        if (::close(fd) != 0 && result.ok) result = failure(errorText(QStringLiteral("cannot close"), temp, errno));
    }
    if (result.ok) result = replaceTarget(temp, target);

    if (!result.ok) {
        ::unlink(temp.constData());
        return result;
    }
    syncFolder(folder);
    return result;
}

WriteResult writeFileWithRetries(const QString& path, const QByteArray& data, const WriteOptions& options) {
    const int attempts = qMax(1, options.attempts);
    WriteResult result;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        result = writeFileAtomically(path, data, options.ownerOnly);
        if (result.ok) return result;
        if (attempt < attempts) QThread::msleep(static_cast<unsigned long>(200 * attempt));
    }
    debugLog(QStringLiteral("保存失败(重试%1次): ").arg(attempts) + result.error);
    return result;
}

namespace {

// One write waiting to start. Saves that arrive before it starts replace its content and share
// its future.
struct QueuedWrite {
    ContentProducer produce;
    WriteOptions options;
    QPromise<WriteResult> promise;
};

// The per-path queues and the pool that drains them. A path has at most one drain running, so
// one `.tmp` has one writer; a path with nothing queued has no entry.
class FileWriteQueue {
public:
    FileWriteQueue() { m_pool.setMaxThreadCount(3); }
    ~FileWriteQueue() { m_pool.waitForDone(); }  // saves requested just before exit still land

    QFuture<WriteResult> enqueue(const QString& path, ContentProducer produce, const WriteOptions& options) {
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[path];
        if (slot.queued) {
            slot.queued->produce = std::move(produce);
            slot.queued->options = options;
            return slot.queued->promise.future();
        }
        slot.queued = std::make_shared<QueuedWrite>();
        slot.queued->produce = std::move(produce);
        slot.queued->options = options;
        slot.queued->promise.start();
        QFuture<WriteResult> future = slot.queued->promise.future();
        if (!slot.draining) {
            slot.draining = true;
            // The drain's own future is not needed: results travel through each write's promise.
            (void)QtConcurrent::run(&m_pool, [this, path] { drain(path); });
        }
        return future;
    }

    bool idle() {
        std::lock_guard lock(m_mutex);
        return m_slots.empty();
    }

    // Blocks until no path has a save queued or being written.
    void waitIdle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_slots.empty(); });
    }

private:
    struct Slot {
        std::shared_ptr<QueuedWrite> queued;
        bool draining = false;
    };

    void drain(const QString& path) {
        for (;;) {
            std::shared_ptr<QueuedWrite> next;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_slots.find(path);
                next = std::exchange(it->second.queued, nullptr);
                if (!next) {
                    m_slots.erase(it);
                    if (m_slots.empty()) m_idle.notify_all();
                    return;
                }
            }
            next->promise.addResult(run(path, *next));
            next->promise.finish();
        }
    }

    static WriteResult run(const QString& path, const QueuedWrite& write) {
        QByteArray data;
        try {
            data = write.produce();
        } catch (const std::exception& e) {
            return failure(QString::fromUtf8(e.what()));
        }
        return writeFileWithRetries(path, data, write.options);
    }

    struct PathHash {
        size_t operator()(const QString& s) const noexcept { return qHash(s); }
    };

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unordered_map<QString, Slot, PathHash> m_slots;
    QThreadPool m_pool;  // last member: destroyed first, while the queues it drains still exist
};

Q_GLOBAL_STATIC(FileWriteQueue, fileWriteQueue)

std::mutex heldMutex;
QString heldFolder;  // cleaned, without a trailing separator; empty: nothing held

}  // namespace

bool fileWritesIdle() { return fileWriteQueue()->idle(); }

QCoro::Task<void> drainFileWrites() {
    if (fileWriteQueue()->idle()) co_return;
    // Waits on a thread of the global pool; the saves themselves run on the queue's own pool.
    auto waiting = QtConcurrent::run([] { fileWriteQueue()->waitIdle(); });
    co_await waiting;
}

void holdWritesBelow(const QString& folder) {
    std::lock_guard lock(heldMutex);
    heldFolder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

bool writesHeldFor(const QString& path) {
    std::lock_guard lock(heldMutex);
    if (heldFolder.isEmpty()) return false;
    const QString cleaned = QDir::cleanPath(path);
    return cleaned == heldFolder || cleaned.startsWith(heldFolder + QLatin1Char('/'));
}

bool removeUnlessHeld(const QString& path) {
    if (writesHeldFor(path)) {
        debugLog(QStringLiteral("删除已暂停（重启应用后恢复）: ") + path);
        return false;
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

QCoro::Task<WriteResult> writeFileSerialized(QString path, ContentProducer produce, WriteOptions options) {
    if (writesHeldFor(path)) {
        const QString text = QStringLiteral("保存已暂停（重启应用后恢复）: ") + path;
        debugLog(text);
        co_return failure(text);
    }
    QFuture<WriteResult> done = fileWriteQueue()->enqueue(path, std::move(produce), options);
    co_return co_await done;
}

QCoro::Task<WriteResult> writeFileSerialized(QString path, QByteArray data, WriteOptions options) {
    return writeFileSerialized(std::move(path), ContentProducer([data = std::move(data)] { return data; }), options);
}

}  // namespace quillo
