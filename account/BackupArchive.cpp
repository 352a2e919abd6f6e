#include "account/BackupArchive.h"

#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "store/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {
namespace {

QString zipErrorText(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

// A listed file and, once libzip failed to read it while writing the archive, why.
struct PackItem {
    QString path;
    QString name;
    zip_int64_t index = -1;  // its entry, once added
    QString readFailure;     // set on libzip's writing thread
    bool dropped = false;
};

// A file below the data root read straight from disk while libzip writes the archive, so only
// a small buffer of it is in memory. Reports its position once, when libzip is done with it.
class FileSource {
public:
    FileSource(QByteArray path, zip_uint64_t size, time_t mtime, PackItem* item, std::function<void()> done)
        : m_path(std::move(path)), m_size(size), m_mtime(mtime), m_item(item), m_done(std::move(done)) {
        zip_error_init(&m_error);
    }
    ~FileSource() {
        if (m_fd >= 0) ::close(m_fd);
        zip_error_fini(&m_error);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<FileSource*>(state)->handle(data, length, command);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (m_fd < 0) return fail(ZIP_ER_OPEN);
            return 0;
        case ZIP_SOURCE_READ: {
            for (;;) {
                const ssize_t n = ::read(m_fd, data, static_cast<size_t>(length));
                if (n >= 0) return n;
                if (errno != EINTR) return fail(ZIP_ER_READ);
            }
        }
        case ZIP_SOURCE_CLOSE:
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
            if (m_done) std::exchange(m_done, nullptr)();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = m_size;
            st->mtime = m_mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t fail(int zipError) {
        const int error = errno;
        if (m_item && m_item->readFailure.isEmpty()) m_item->readFailure = qt_error_string(error);
        zip_error_set(&m_error, zipError, error);
        return -1;
    }

    QByteArray m_path;
    zip_uint64_t m_size;
    time_t m_mtime;
    PackItem* m_item;
    std::function<void()> m_done;
    int m_fd = -1;
    zip_error_t m_error;
};

// Sets time, mode and Deflate on a freshly added entry.
void describeEntry(zip_t* archive, zip_int64_t index, time_t mtime, mode_t mode) {
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), mtime, 0);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(mode) << 16);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
}

bool underResources(const QString& relative) {
    return relative.startsWith(QLatin1String("Resources/")) || relative.startsWith(QLatin1String("Resources\\"));
}

// Settings files on disk are never packed: one left by an interrupted restore or an import may
// hold another device's secrets. The archive's settings come from the preference store only.
bool settingsOnDisk(const QString& relative) {
    return relative == QLatin1String("Settings.json") || relative == QLatin1String("Users/Settings.json");
}

bool inside(const QString& path, const QString& root) {
    return path.startsWith(root + QLatin1Char('/')) && path.size() > root.size() + 1;
}

// The place an entry lands, or nothing when it would land outside the root. Names of other
// systems count: a backslash separates, a leading slash or drive letter makes a name absolute.
std::optional<QString> entryTarget(const QString& root, const QString& canonicalRoot, QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch() || name.contains(QChar(0)))
        return std::nullopt;
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
    if (!inside(target, root)) return std::nullopt;
    // The nearest folder that exists decides where the path really leads (a link in the data
    // root may point anywhere).
    QString existing = QFileInfo(target).path();
    while (!QFileInfo::exists(existing) && inside(existing, root)) existing = QFileInfo(existing).path();
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved != canonicalRoot && !inside(resolved, canonicalRoot)) return std::nullopt;
    return target;
}

// Reads one entry to its end into `sink` (nothing when null); libzip checks the entry's checksum
// at its end. Answers the error text, or "" when the whole entry was read and matched.
QString readEntry(zip_t* archive, zip_uint64_t index, const QString& name,
                  const std::function<QString(const char*, size_t)>& sink) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return QStringLiteral("无法读取 ") + name + QStringLiteral(": ") +
               QString::fromLocal8Bit(zip_strerror(archive));
    QString failure;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) {
            failure = QStringLiteral("无法解压 ") + name + QStringLiteral(": ") +
                      QString::fromLocal8Bit(zip_file_strerror(entry));
            break;
        }
        if (n == 0) break;
        if (sink) failure = sink(buffer.data(), static_cast<size_t>(n));
        if (!failure.isEmpty()) break;
    }
    zip_fclose(entry);
    return failure;
}

// One entry written out beside its target, waiting to replace it.
struct StagedEntry {
    QByteArray temp;  // the complete file
    QByteArray target;
    QByteArray old;      // where the target was moved aside, empty while it was not
    bool moved = false;  // the staged file is in place
};

// Writes one entry to a temporary file beside its target; the target is not touched. Answers the
// error text ("" when written, or skipped: `staged.temp` stays empty then).
QString stageEntry(zip_t* archive, zip_uint64_t index, const QString& name, const QString& target,
                   const QString& canonicalRoot, StagedEntry& staged, QStringList& createdFolders) {
    const QString folder = QFileInfo(target).path();
    // The folders this entry adds, so that a restore that fails can take them away again.
    QStringList missing;
    for (QString up = folder; !QFileInfo::exists(up) && up.size() > 1; up = QFileInfo(up).path()) missing.prepend(up);
    if (!QDir().mkpath(folder)) return QStringLiteral("无法创建文件夹 ") + folder;
    createdFolders += missing;
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved != canonicalRoot && !inside(resolved, canonicalRoot)) return {};  // raced outside: leave it
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink())
        return QStringLiteral("无法写入 ") + target + QStringLiteral(": 是文件夹");
    const QByteArray native = QFile::encodeName(target);
    QByteArray temp = native + QByteArrayLiteral(".restore-XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return QStringLiteral("无法写入 ") + target + QStringLiteral(": ") + qt_error_string(errno);
    QString failure;
    if (::fchmod(fd, 0644) != 0)
        failure = QStringLiteral("无法写入 ") + target + QStringLiteral(": ") + qt_error_string(errno);
    if (failure.isEmpty()) {
        failure = readEntry(archive, index, name, [&](const char* p, size_t left) -> QString {
            while (left > 0) {
                const ssize_t written = ::write(fd, p, left);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0)
                    return QStringLiteral("无法写入 ") + target + QStringLiteral(": ") +
                           qt_error_string(written < 0 ? errno : EIO);
                p += written;
                left -= static_cast<size_t>(written);
            }
            return {};
        });
    }
    if (failure.isEmpty() && ::fsync(fd) != 0)
        failure = QStringLiteral("无法写入 ") + target + QStringLiteral(": ") + qt_error_string(errno);
    if (::close(fd) != 0 && failure.isEmpty())
        failure = QStringLiteral("无法写入 ") + target + QStringLiteral(": ") + qt_error_string(errno);
    if (!failure.isEmpty()) {
        ::unlink(temp.constData());
        return failure;
    }
    staged.temp = temp;
    staged.target = native;
    return {};
}

// Puts every staged file in place, in order: a target that exists is first moved aside beside
// itself. When a step fails, every step before it is undone in reverse, so the data root is
// as it was; on success the moved-aside files are removed.
QString commitStaged(std::vector<StagedEntry>& staged) {
    QString failure;
    size_t done = 0;
    for (; done < staged.size(); ++done) {
        StagedEntry& entry = staged[done];
        struct stat info {};
        if (::lstat(entry.target.constData(), &info) == 0) {
            entry.old = entry.temp + QByteArrayLiteral(".old");
            if (::rename(entry.target.constData(), entry.old.constData()) != 0) {
                failure = QStringLiteral("无法写入 ") + QFile::decodeName(entry.target) + QStringLiteral(": ") +
                          qt_error_string(errno);
                entry.old.clear();
                break;
            }
        }
        if (::rename(entry.temp.constData(), entry.target.constData()) != 0) {
            failure = QStringLiteral("无法写入 ") + QFile::decodeName(entry.target) + QStringLiteral(": ") +
                      qt_error_string(errno);
            if (!entry.old.isEmpty()) ::rename(entry.old.constData(), entry.target.constData());
            entry.old.clear();
            break;
        }
        entry.moved = true;
    }
    if (failure.isEmpty()) {
        for (const StagedEntry& entry : staged)
            if (!entry.old.isEmpty()) ::unlink(entry.old.constData());
        return {};
    }
    for (size_t i = done; i-- > 0;) {
        StagedEntry& entry = staged[i];
        if (!entry.old.isEmpty())
            ::rename(entry.old.constData(), entry.target.constData());
        else
            ::unlink(entry.target.constData());
    }
    for (size_t i = done; i < staged.size(); ++i) ::unlink(staged[i].temp.constData());
    return failure;
}

bool isLinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// Progress reported from a worker reaches `context`'s thread in order.
ArchiveProgress relayTo(QObject* context, ArchiveProgress progress) {
    if (!progress) return {};
    return [context, progress = std::move(progress)](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            context, [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
    };
}

// Applies a restored Settings.json without the sign-in token, which stays this device's own.
QCoro::Task<void> applyRestoredSettings(PreferenceStore& store, QString path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw SettingsImportError(file.errorString().toStdString());
        const QByteArray text = file.readAll();
        file.close();
        nlohmann::ordered_json root = parseBoundedJson(text);
        if (root.is_object() && root.contains(keys::accountToken)) {
            root.erase(keys::accountToken);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(QByteArray::fromStdString(root.dump(-1, ' ', false))) < 0)
                throw SettingsImportError(file.errorString().toStdString());
            file.close();
        }
        SettingsFile settings(store);
        auto importing = settings.importFromFile(path);
        co_await importing;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("恢复设置失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    QFile::remove(path);
}

}  // namespace

QString archiveFileName(const QDateTime& localTime) {
    return QStringLiteral("quillo_") + localTime.toString(QStringLiteral("yyyyMMddHHmmss")).left(14) +
           QStringLiteral(".zip");
}

PackResult packFolder(const QString& root, const QString& archivePath, const std::optional<QByteArray>& settingsText,
                      const ArchiveProgress& progress) {
    const QString base = QDir::cleanPath(root);
    if (!QFileInfo(base).isDir()) return PackResult{false, {}, QStringLiteral("无法读取数据目录 ") + base, {}};
    std::vector<PackItem> items;
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(base.size() + 1);
        if (!underResources(relative) && !settingsOnDisk(relative))
            items.push_back(PackItem{path, relative, -1, {}, false});
    }
    const qint64 total = static_cast<qint64>(items.size());

    if (QFile::exists(archivePath)) QFile::remove(archivePath);
    int errorCode = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        return PackResult{false, {}, QStringLiteral("无法创建备份文件: ") + text, {}};
    }

    // libzip reads the files when it writes the archive at close; positions are reported in
    // order as each file is done, a skipped one right after the file before it.
    qint64 reported = 0;
    auto reportUpTo = [&](qint64 position) {
        while (reported < position) {
            ++reported;
            if (progress) progress(reported, total);
        }
    };
    auto skip = [&](const PackItem& item, const QString& failure) {
        debugLog(QStringLiteral("打包跳过: ") + item.path + QStringLiteral(" (") + failure + QStringLiteral(")"));
    };
    qint64 position = 0;
    for (PackItem& item : items) {
        ++position;
        const QByteArray native = QFile::encodeName(item.path);
        struct stat st {};
        QString failure;
        if (::lstat(native.constData(), &st) != 0) {
            failure = qt_error_string(errno);
        } else if (const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd < 0) {
            failure = qt_error_string(errno);
        } else {
            ::close(fd);
            auto* state = new FileSource(native, static_cast<zip_uint64_t>(st.st_size), st.st_mtime, &item,
                                         [&reportUpTo, position] { reportUpTo(position); });
            zip_source_t* source = zip_source_function(archive, &FileSource::callback, state);
            if (!source) {
                delete state;
                failure = QString::fromLocal8Bit(zip_strerror(archive));
            } else {
                const zip_int64_t index =
                    zip_file_add(archive, item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
                if (index < 0) {
                    failure = QString::fromLocal8Bit(zip_strerror(archive));
                    zip_source_free(source);
                } else {
                    item.index = index;
                    describeEntry(archive, index, st.st_mtime, st.st_mode & 07777);
                }
            }
        }
        if (!failure.isEmpty()) {
            skip(item, failure);
            if (reported == position - 1) reportUpTo(position);
        }
    }

    if (settingsText) {
        zip_source_t* source =
            zip_source_buffer(archive, settingsText->constData(), static_cast<zip_uint64_t>(settingsText->size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, "Settings.json", source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            debugLog(QStringLiteral("设置导出失败: ") + QString::fromLocal8Bit(zip_strerror(archive)));
            if (source) zip_source_free(source);
        } else {
            describeEntry(archive, index, QDateTime::currentSecsSinceEpoch(), 0644);
        }
    }

    // A file that disappears or cannot be read after it was listed fails the whole write; it is
    // dropped like a file that failed to add, and the archive is written again without it.
    while (zip_close(archive) != 0) {
        bool dropped = false;
        for (PackItem& item : items) {
            if (item.dropped || item.index < 0 || item.readFailure.isEmpty()) continue;
            zip_delete(archive, static_cast<zip_uint64_t>(item.index));
            item.dropped = true;
            dropped = true;
            skip(item, item.readFailure);
        }
        if (dropped) continue;
        const QString text = QString::fromLocal8Bit(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(archivePath);
        return PackResult{false, {}, QStringLiteral("无法写入备份文件: ") + text, {}};
    }
    reportUpTo(total);
    return PackResult{true, archivePath, {}, {}};
}

ExtractResult extractInto(const QString& archivePath, const QString& root, const ArchiveProgress& progress) {
    int errorCode = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &errorCode);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        return ExtractResult{false, 0, QStringLiteral("无法打开备份文件: ") + text};
    }
    const zip_int64_t total = zip_get_num_entries(archive, 0);
    auto nameOf = [archive](zip_uint64_t index) {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        return raw ? QString::fromUtf8(raw) : QString();
    };
    // Every entry is read and its checksum matched before anything below the root changes: a
    // damaged download restores nothing rather than a part.
    for (zip_int64_t i = 0; i < total; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        if (const QString failure = readEntry(archive, index, nameOf(index), {}); !failure.isEmpty()) {
            zip_discard(archive);
            return ExtractResult{false, 0, failure};
        }
    }

    const QString base = QDir::cleanPath(root);
    QDir().mkpath(base);
    const QString canonicalRoot = QFileInfo(base).canonicalFilePath();
    // Every entry is written out beside its target first (a full disk fails here, with nothing
    // replaced); only then do they replace their targets, undone as a whole if one cannot.
    std::vector<StagedEntry> staged;
    QStringList createdFolders;
    const auto removeCreatedFolders = [&createdFolders] {
        for (qsizetype i = createdFolders.size(); i-- > 0;) QDir().rmdir(createdFolders[i]);
    };
    ExtractResult result{true, 0, {}};
    for (zip_int64_t i = 0; i < total; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = nameOf(index);
        const bool folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        if (!folder) {
            auto target = isLinkEntry(archive, index) ? std::nullopt : entryTarget(base, canonicalRoot, name);
            // The search index is this device's own, never taken from an archive.
            if (target && DataFiles::searchIndexFiles(base).contains(QFileInfo(*target).absoluteFilePath()))
                target.reset();
            StagedEntry entry;
            if (!target) {
                debugLog(QStringLiteral("解压跳过: ") + name);
            } else if (const QString failure =
                           stageEntry(archive, index, name, *target, canonicalRoot, entry, createdFolders);
                       !failure.isEmpty()) {
                result = ExtractResult{false, i, failure};
                break;
            } else if (!entry.temp.isEmpty()) {
                staged.push_back(std::move(entry));
            }
        }
        result.entries = i + 1;
        if (progress) progress(i + 1, total);
    }
    zip_discard(archive);  // opened read-only: nothing to write back
    if (!result.ok) {
        for (const StagedEntry& entry : staged) ::unlink(entry.temp.constData());
        removeCreatedFolders();
        return result;
    }
    if (const QString failure = commitStaged(staged); !failure.isEmpty()) {
        removeCreatedFolders();
        return ExtractResult{false, 0, failure};
    }
    return result;
}

QCoro::Task<PackResult> packArchive(PreferenceStore& store, ArchiveProgress progress) {
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir())
        co_return PackResult{false, {}, QStringLiteral("Unable to get temporary directory"), {}};
    // The archive holds the user's conversations: it is made in a folder only this user can enter.
    auto folder = std::make_shared<QTemporaryDir>(temp + QStringLiteral("/quillo_backup_XXXXXX"));
    if (!folder->isValid()) co_return PackResult{false, {}, QStringLiteral("Unable to get temporary directory"), {}};
    const QString archivePath = folder->filePath(archiveFileName(QDateTime::currentDateTime()));
    std::optional<QByteArray> settingsText;
    try {
        settingsText = SettingsFile(store).exportText();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("设置导出失败: ") + QString::fromUtf8(e.what()));
    }
    QObject context;
    const QString root = DataRoot::path();
    auto job = QtConcurrent::run([root, archivePath, settingsText, relay = relayTo(&context, std::move(progress))] {
        PackResult packed = packFolder(root, archivePath, settingsText, relay);
        if (packed.ok) ::chmod(QFile::encodeName(archivePath).constData(), 0600);
        return packed;
    });
    PackResult result = co_await job;
    QCoreApplication::sendPostedEvents(&context);  // progress still queued lands before the result
    if (result.ok) result.folder = std::move(folder);
    co_return result;
}

QCoro::Task<ExtractResult> extractArchive(PreferenceStore& store, QString archivePath, ArchiveProgress progress) {
    QObject context;
    const QString root = DataRoot::path();
    auto job = QtConcurrent::run([root, archivePath, relay = relayTo(&context, std::move(progress))] {
        return extractInto(archivePath, root, relay);
    });
    ExtractResult result = co_await job;
    QCoreApplication::sendPostedEvents(&context);
    if (!result.ok) co_return result;
    const QString settings = QDir(root).filePath(QStringLiteral("Settings.json"));
    if (QFile::exists(settings)) {
        auto applying = applyRestoredSettings(store, settings);
        co_await applying;
    }
    co_return result;
}

}  // namespace quillo
