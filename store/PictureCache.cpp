/*
 * Copies one file into a folder without replacing anything there. The source and folder are
 * checked first, then freeName picks a name, and the bytes go straight to that name in chunks. A
 * failure after the target was created removes the partial file before throwing.
 */
#include "store/PictureCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace quillo {

namespace {

// Only the last extension counts as the suffix: with "a.tar.gz" taken, the next candidates are
// "a.tar (1).gz" and "a.tar (2).gz".
QString freeName(const QDir& folder, const QFileInfo& source) {
    const QString name = source.fileName();
    if (!QFileInfo::exists(folder.filePath(name))) return name;
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QStringLiteral(".") + source.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!QFileInfo::exists(folder.filePath(candidate))) return candidate;
    }
}

[[noreturn]] void fail(const QString& reason) { throw std::runtime_error(reason.toStdString()); }

}  // namespace

QString copyIntoFolderUnderFreeName(const QString& sourcePath, const QString& folderPath) {
    const QFileInfo source(sourcePath);
    if (!source.isFile()) fail(QStringLiteral("文件不存在：") + sourcePath);
    if (!QDir().mkpath(folderPath)) fail(QStringLiteral("无法创建目录：") + folderPath);
    const QDir folder(folderPath);
    const QString target = folder.absoluteFilePath(freeName(folder, source));

    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly)) fail(in.errorString());
    QFile out(target);
    // NewOnly: a file that appeared meanwhile under the chosen name is not overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail(out.errorString());
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk before the end means the read failed; it has to end the loop, since atEnd
        // may never turn true.
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // flush hands Qt's buffer to the system first, because fsync covers only what the system
    // already holds.
    ok = ok && out.flush();
    if (ok) ok = ::fsync(out.handle()) == 0;
    if (!ok) {
        const QString reason = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
        out.close();
        out.remove();
        fail(reason.isEmpty() ? QStringLiteral("写入失败") : reason);
    }
    return target;
}

}  // namespace quillo
