#include "store/DataTransfer.h"

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "platform/Endpoints.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace quillo {

using Json = nlohmann::ordered_json;

QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString messageFilePath(const QString& chatTileUID) { return DataFiles::legacyMessages(chatTileUID); }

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

// One file copy replacing the target; the error text when it failed. The content goes to a
// temporary file beside the target that is renamed over it only after the whole copy worked: a
// source that fails half-way must not cost the user the file it was meant to replace.
std::optional<QString> copyOne(const QFileInfo& from, const QString& to) {
    if (!from.isFile()) return QStringLiteral("%1: 不是普通文件").arg(from.filePath());
    QFile in(from.filePath());
    if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("%1: %2").arg(from.filePath(), in.errorString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return QStringLiteral("%1: %2").arg(to, out.errorString());
    QByteArray buffer(static_cast<qsizetype>(std::clamp<qint64>(from.size(), 4096, 1 << 20)), Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0) {
            out.cancelWriting();
            return QStringLiteral("%1: %2").arg(from.filePath(), in.errorString());
        }
        if (read == 0) break;
        if (out.write(buffer.constData(), read) != read) {
            out.cancelWriting();
            return QStringLiteral("%1: %2").arg(to, out.errorString());
        }
    }
    if (!out.commit()) return QStringLiteral("%1: %2").arg(to, out.errorString());
    return std::nullopt;
}

template <typename OnFailure>
void copyTree(const QString& source, const QString& target, const QStringList& skipped, int* copied,
              const OnFailure& onFailure) {
    QDir().mkpath(target);
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString to = joinPath(target, {entry.fileName()});
        if (entry.isSymLink()) {
            // A link may lead out of the source or back into it; what it points at is not ours to copy.
            onFailure(QStringLiteral("%1: 符号链接未跟随").arg(entry.filePath()));
        } else if (entry.isDir()) {
            copyTree(entry.filePath(), to, skipped, copied, onFailure);
        } else if (skipped.contains(entry.absoluteFilePath())) {
            continue;
        } else if (const auto error = copyOne(entry, to)) {
            onFailure(*error);
        } else if (copied) {
            ++*copied;
        }
    }
}

// The path with every existing part resolved (links followed); the parts that do not exist yet
// are appended to the deepest existing folder as they are.
QString resolvedPath(const QString& path) {
    QFileInfo probe(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString rest;
    while (!probe.exists() && !probe.isRoot()) {
        rest = QLatin1Char('/') + probe.fileName() + rest;
        probe = QFileInfo(probe.absolutePath());
    }
    return QDir::cleanPath(probe.canonicalFilePath() + rest);
}

// `inner` is `outer` or lies below it.
bool isWithin(const QString& inner, const QString& outer) {
    if (inner == outer) return true;
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

}  // namespace

QString aiConversationFilePath(const QString& chatTileUID) { return DataFiles::conversation(chatTileUID); }

QString liveMessageFilePath(const QString& chatTileUID) {
    const QString conversation = aiConversationFilePath(chatTileUID);
    return QFileInfo::exists(conversation) ? conversation : messageFilePath(chatTileUID);
}

int messageFileCount(const QString& chatTileUID) {
    const QString path = liveMessageFilePath(chatTileUID);
    if (!QFileInfo::exists(path)) return 0;
    return std::max(0, listLength(path));
}

MessageStatistics messageStatistics(const QStringList& chatTileUIDs) {
    MessageStatistics stats;
    stats.chats = static_cast<int>(chatTileUIDs.size());
    for (const QString& uid : chatTileUIDs) {
        const QFileInfo file(liveMessageFilePath(uid));
        if (!file.exists()) {
            stats.perChat.insert(uid, 0);
            continue;
        }
        stats.bytes += file.size();
        const int messages = std::max(0, listLength(file.filePath()));
        stats.messages += messages;
        stats.perChat.insert(uid, messages);
    }
    return stats;
}

void copyFolder(const QString& source, const QString& target, const QStringList& skipped) {
    copyTree(source, target, skipped, nullptr,
             [](const QString& error) { debugLog(QStringLiteral("文件同步失败(跳过): ") + error); });
}

CopyCount copyFolderCounted(const QString& source, const QString& target, const QStringList& skipped) {
    CopyCount count;
    if (!QFileInfo(source).isDir()) return count;
    copyTree(source, target, skipped, &count.copied, [&count](const QString& error) {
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
    // A folder still to be made is judged by its deepest existing parent.
    return isWithin(resolvedPath(path), root);
}

namespace {

// A host of the local network that plain http reaches without anyone on the way: a private,
// link-local (a cloud machine's metadata service) or unique-local address.
bool isLocalNetworkHost(const QString& host) {
    QHostAddress address(host);
    if (address.isNull()) return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    for (const auto& [network, bits] : {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}})
        if (address.isInSubnet(QHostAddress(QString::fromLatin1(network)), bits)) return true;
    return address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast();
}

bool isConfiguredOrigin(const QUrl& url) {
    for (const QString& endpoint : {endpoints::wikiImages(), endpoints::wikiApi(), endpoints::server()}) {
        const QUrl origin(endpoint);
        if (origin.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0 &&
            origin.host().compare(url.host(), Qt::CaseInsensitive) == 0 && origin.port(80) == url.port(80))
            return true;
    }
    return false;
}

}  // namespace

bool isPermittedPictureAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)) {
        // Outside data must not make this machine ask the devices of its network for anything.
        const QUrl url(trimmed);
        return !isLocalNetworkHost(url.host()) || isConfiguredOrigin(url);
    }
    if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QString local = QUrl(trimmed).toLocalFile();
        return !local.isEmpty() && isInsideDataRoot(local);
    }
    if (QDir::isAbsolutePath(trimmed) && !trimmed.startsWith(QLatin1String(":/"))) return isInsideDataRoot(trimmed);
    return true;
}

bool overlapsDataRoot(const QString& path) {
    if (DataRoot::path().isEmpty()) return false;
    const QString root = resolvedPath(DataRoot::path());
    const QString resolved = resolvedPath(path);
    return isWithin(resolved, root) || isWithin(root, resolved);
}

}  // namespace quillo
