#include "store/DataTransfer.h"

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace quillo {

using Json = nlohmann::ordered_json;

QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString messageFilePath(const QString& chatTileUID) {
    return dataPath(QStringLiteral("Messages"), chatTileUID + QStringLiteral(".json"));
}

namespace {

// Counts the elements of a top-level array without building the document: the statistics read
// every message file each time the screen opens.
class ListCounter : public nlohmann::json_sax<Json> {
public:
    int length() const { return m_topIsArray ? m_count : -1; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value() {
        if (m_depth == 1) ++m_count;
        return true;
    }
    bool open(bool array) {
        if (m_depth == 0) m_topIsArray = array;
        value();
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    int m_count = 0;
    bool m_topIsArray = false;
};

// The list length, or -1 when the file cannot be read or holds no list.
int listLength(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    ListCounter counter;
    // An empty file reads as {}, which is no list; a parse failure (also invalid UTF-8) is no list.
    if (!Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &counter)) return -1;
    return counter.length();
}

// One file copy replacing the target; the error text when it failed.
std::optional<QString> copyOne(const QString& from, const QString& to) {
    if (QFileInfo(to).isFile() && !QFile::remove(to)) return QStringLiteral("%1: 无法替换已有文件").arg(to);
    QFile file(from);
    if (!file.copy(to)) return QStringLiteral("%1: %2").arg(from, file.errorString());
    return std::nullopt;
}

template <typename OnFailure>
void copyTree(const QString& source, const QString& target, int* copied, const OnFailure& onFailure) {
    QDir().mkpath(target);
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString to = joinPath(target, {entry.fileName()});
        if (entry.isDir()) {
            copyTree(entry.filePath(), to, copied, onFailure);
        } else if (const auto error = copyOne(entry.filePath(), to)) {
            onFailure(*error);
        } else if (copied) {
            ++*copied;
        }
    }
}

}  // namespace

int messageFileCount(const QString& chatTileUID) {
    const QString path = messageFilePath(chatTileUID);
    if (!QFileInfo::exists(path)) return 0;
    return std::max(0, listLength(path));
}

MessageStatistics messageStatistics(const QStringList& chatTileUIDs) {
    MessageStatistics stats;
    stats.chats = static_cast<int>(chatTileUIDs.size());
    for (const QString& uid : chatTileUIDs) {
        const QFileInfo file(messageFilePath(uid));
        if (!file.exists()) continue;
        stats.bytes += file.size();
        stats.messages += std::max(0, listLength(file.filePath()));
    }
    return stats;
}

void copyFolder(const QString& source, const QString& target) {
    copyTree(source, target, nullptr,
             [](const QString& error) { debugLog(QStringLiteral("文件同步失败(跳过): ") + error); });
}

CopyCount copyFolderCounted(const QString& source, const QString& target) {
    CopyCount count;
    if (!QFileInfo(source).isDir()) return count;
    copyTree(source, target, &count.copied, [&count](const QString& error) {
        debugLog(QStringLiteral("文件复制失败(跳过): ") + error);
        ++count.failed;
    });
    return count;
}

QString lastPathComponent(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

bool rewriteCustomAvatars(const QString& diyFile, const std::function<bool(const QString&)>& isLocal) {
    try {
        if (!QFileInfo::exists(diyFile)) return false;
        Json students = readJson(diyFile);
        if (!students.is_array()) return false;
        bool changed = false;
        for (Json& student : students) {
            if (!student.is_object()) continue;
            auto avatar = student.find("avatar");
            if (avatar == student.end() || !avatar->is_string()) continue;
            const QString path = QString::fromStdString(avatar->get<std::string>());
            if (!isLocal(path)) continue;
            *avatar = (QLatin1String(portableAvatarPrefix) + lastPathComponent(path)).toStdString();
            changed = true;
        }
        if (!changed) return false;
        return writeFileWithRetries(diyFile, encodeJson(students)).ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool isInsideDataRoot(const QString& path) {
    const QString root = QFileInfo(DataRoot::path()).canonicalFilePath();
    if (root.isEmpty()) return false;
    // Resolve the deepest part that exists, so a folder still to be made is judged by its parent.
    QFileInfo probe(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString rest;
    while (!probe.exists() && !probe.isRoot()) {
        rest = QLatin1Char('/') + probe.fileName() + rest;
        probe = QFileInfo(probe.absolutePath());
    }
    const QString resolved = QDir::cleanPath(probe.canonicalFilePath() + rest);
    return resolved == root || resolved.startsWith(root + QLatin1Char('/'));
}

}  // namespace quillo
