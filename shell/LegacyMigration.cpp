/*
 * Copies an old data folder so that the new root appears only after the copy has run to its end.
 * The tree is built in a staging folder, then renamed into place. Trouble is thrown as an
 * exception, and the single catch logs it, removes the staging folder and returns Failed. Since an
 * existing root means there is nothing to do, a failed copy must not leave one behind, or the next
 * run would not try again.
 */
#include "shell/LegacyMigration.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace quillo {
namespace {

// Matches the folder itself and what lies below it, not a name that merely begins alike:
// "Resources/a.png" is left out, "ResourcesOld" is copied.
bool isOfflineResource(const QString& relative) {
    return relative == QLatin1String("Resources") || relative.startsWith(QLatin1String("Resources/")) ||
           relative.startsWith(QLatin1String("Resources\\"));
}

int copyTree(const QString& legacyFolder, const QString& staging) {
    const QDir legacy(legacyFolder);
    int files = 0;
    QDirIterator it(legacyFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString relative = legacy.relativeFilePath(entry.filePath());
        if (isOfflineResource(relative)) continue;
        const QString target = staging + QLatin1Char('/') + relative;
        // Has to come before isDir and isFile, which answer for a link's target: a linked file
        // would otherwise be copied as a real one.
        if (entry.isSymLink()) continue;  // links are not followed
        if (entry.isDir()) {
            if (!QDir().mkpath(target)) throw std::runtime_error("无法创建文件夹 " + target.toStdString());
        } else if (entry.isFile()) {
            // mkpath also succeeds for a folder that exists, so the copy does not depend on the
            // iterator giving a folder before its files.
            if (!QDir().mkpath(QFileInfo(target).path()))
                throw std::runtime_error("无法创建文件夹 " + QFileInfo(target).path().toStdString());
            QFile source(entry.filePath());
            if (!source.copy(target))
                throw std::runtime_error("无法复制 " + entry.filePath().toStdString() + ": " +
                                         source.errorString().toStdString());
            ++files;
        }
    }
    return files;
}

}  // namespace

MigrationOutcome migrateLegacyFolder(const QString& legacyFolder, const QString& dataRoot) {
    if (legacyFolder.isEmpty() || dataRoot.isEmpty()) return MigrationOutcome::NotNeeded;
    if (QFileInfo::exists(dataRoot)) return MigrationOutcome::NotNeeded;
    if (!QFileInfo(legacyFolder).isDir() || !QFileInfo(legacyFolder + QStringLiteral("/AIChat")).isDir())
        return MigrationOutcome::NotNeeded;

    // A sibling of the data root, so the final rename stays within one parent folder: "/d/app" is
    // staged in "/d/app.tmp".
    const QString staging = dataRoot + QStringLiteral(".tmp");
    if (QFileInfo::exists(staging)) QDir(staging).removeRecursively();  // left by an interrupted run

    try {
        debugLog(QStringLiteral("数据迁移: 检测到旧版共用数据目录，开始迁移 ") + legacyFolder + QStringLiteral(" -> ") +
                 dataRoot);
        if (!QDir().mkpath(staging)) throw std::runtime_error("无法创建文件夹 " + staging.toStdString());
        const int files = copyTree(legacyFolder, staging);
        if (!QDir().rename(staging, dataRoot))
            throw std::runtime_error("无法将 " + staging.toStdString() + " 重命名为 " + dataRoot.toStdString());
        debugLog(QStringLiteral("数据迁移: 完成，共 ") + QString::number(files) +
                 QStringLiteral(" 个文件（离线资源未迁移，首次使用会自动重新同步）"));
        return MigrationOutcome::Migrated;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("数据迁移: 失败（本次跳过，下次启动重试）: ") + QString::fromUtf8(e.what()));
        if (QFileInfo::exists(staging)) QDir(staging).removeRecursively();
        return MigrationOutcome::Failed;
    }
}

}  // namespace quillo
