#include "store/DamagedFile.h"

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "platform/Interaction.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillo {
namespace {

constexpr int kCopyNames = 100;

bool entryExists(const QByteArray& nativePath) {
    struct stat st {};
    return ::lstat(nativePath.constData(), &st) == 0;  // a dangling link is in the way too
}

// rename(2) that never replaces an existing entry; 0 or the errno.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the flag: check first (nobody else names files ".corrupt").
    if (entryExists(to)) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

struct Note {
    bool refused = false;
    DamagedFileNotices notices;
};

std::mutex notesMutex;
QHash<QString, Note> notes;  // by cleaned path

QString key(const QString& path) { return QDir::cleanPath(path); }

}  // namespace

std::optional<QString> keepDamagedCopy(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    if (!entryExists(from)) {
        debugLog(QStringLiteral("无法保留损坏文件的副本(文件不存在): ") + path);
        return std::nullopt;
    }
    for (int n = 0; n < kCopyNames; ++n) {
        const QString candidate = path + (n == 0 ? QStringLiteral(".corrupt") : QStringLiteral(".corrupt.%1").arg(n));
        const int error = renameNoReplace(from, QFile::encodeName(candidate));
        if (error == 0) return candidate;
        if (error != EEXIST && error != ENOTEMPTY) {
            debugLog(QStringLiteral("无法保留损坏文件的副本: ") + path + QStringLiteral(": ") + qt_error_string(error));
            return std::nullopt;
        }
    }
    debugLog(QStringLiteral("无法保留损坏文件的副本(副本名称已用尽): ") + path);
    return std::nullopt;
}

void noteUnreadableFile(const QString& path, DamagedFileNotices notices) {
    std::lock_guard lock(notesMutex);
    Note& note = notes[key(path)];
    note.notices = std::move(notices);
}

void refuseSavesOf(const QString& path, DamagedFileNotices notices) {
    std::lock_guard lock(notesMutex);
    notes[key(path)] = Note{true, std::move(notices)};
}

void noteReadableFile(const QString& path) {
    std::lock_guard lock(notesMutex);
    notes.remove(key(path));
}

OverwriteClearance clearForOverwrite(const QString& path) {
    // A held save writes nothing; moving the file now would only disturb what the hold protects
    // (the files a restore has just put in place).
    if (writesHeldFor(path)) return {};
    Note note;
    {
        std::lock_guard lock(notesMutex);
        auto it = notes.find(key(path));
        if (it == notes.end()) return {};
        note = *it;
    }
    OverwriteClearance clearance;
    if (!note.refused) {
        if (!entryExists(QFile::encodeName(path))) {
            // Gone meanwhile (deleted with its chat, cleared): nothing left to lose.
            noteReadableFile(path);
            return clearance;
        }
        clearance.keptAs = keepDamagedCopy(path);
        if (clearance.keptAs) {
            noteReadableFile(path);
            debugLog(QStringLiteral("已保留损坏文件的副本: ") + *clearance.keptAs);
            if (!note.notices.kept.isEmpty()) interaction().toast(note.notices.kept);
            return clearance;
        }
        refuseSavesOf(path, note.notices);
    }
    clearance.allowed = false;
    clearance.refusal = QStringLiteral("损坏的文件无法备份，本次运行不再保存: ") + path;
    debugLog(clearance.refusal);
    if (!note.notices.refused.isEmpty()) interaction().toast(note.notices.refused);
    return clearance;
}

void forgetDamagedFiles() {
    std::lock_guard lock(notesMutex);
    notes.clear();
}

}  // namespace quillo
