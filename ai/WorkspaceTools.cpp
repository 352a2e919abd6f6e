/*
 * Gives the model three file tools confined to one chat's workspace folder. executeWorkspaceTool
 * picks the handler by name, and each path the model supplies goes through resolveWorkspacePath
 * before the disk is touched. Handlers return toolFailure for mistakes the model can correct and
 * throw through fail for system errors, which executeWorkspaceTool turns into a failed result as
 * well. A chat's custom folder is kept apart from this, in a JSON object in the settings keyed by
 * chatTileUID.
 */
#include "ai/WorkspaceTools.h"

#include "ai/ToolSupport.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedJson.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "store/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

// Counted in UTF-16 code units, the unit of QString::size. The note in readFile repeats the number
// as text, so change both together.
constexpr int kReadLimit = 20000;
const char* const kPathHint = "相对工作区的文件路径，如 story/chapter1.txt";

// The path with every symbolic link resolved, also where its tail does not exist yet (a file about
// to be written). Nothing when a link on the way dangles: where it leads cannot be checked.
std::optional<QString> linkResolved(const QString& cleanAbsolute) {
    // Climbs to the deepest part that exists and keeps the names passed on the way. With only /w
    // present, /w/a/b.txt ends as existing = /w and tail = [a, b.txt]; the tail is then joined to
    // the canonical form of /w.
    QString existing = cleanAbsolute;
    QStringList tail;
    while (true) {
        const QFileInfo info(existing);
        // exists() follows links and is false for a dangling one. Without isSymLink() the climb
        // would go past such a link and treat its name as a plain file yet to be made.
        if (info.exists() || info.isSymLink()) break;
        const QString parent = info.path();
        // The parent of the file system root is the root itself, so this ends the climb.
        if (parent == existing) break;
        tail.prepend(info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    return tail.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + tail.join(QLatin1Char('/')));
}

// The closing slash makes this a test of whole folder names: /data/work2/a does not pass as inside
// /data/work. The root itself does not count as inside. Both paths must already be normalised, as
// only their text is compared.
bool isInside(const QString& path, const QString& root) {
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

// Ends the running tool; the text travels as UTF-8 in what() and is decoded again in
// executeWorkspaceTool.
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(utf8(text)); }

Json listFiles(const AiChatState& state, const Json& arguments) {
    const QString root = workspaceRoot(state);
    // The root is made on demand, so listing a chat that has no folder yet gives an empty list
    // instead of an error.
    if (!QDir().mkpath(root)) fail(QStringLiteral("无法创建目录：") + root);
    const QString subdir = argumentText(arguments, "subdir").trimmed();
    QString folder = root;
    if (!subdir.isEmpty()) {
        const auto resolved = resolveWorkspacePath(state, subdir);
        if (!resolved) return toolFailure(QStringLiteral("子目录路径不合法（需为工作区内相对路径）"));
        folder = *resolved;
    }
    if (!QFileInfo(folder).isDir())
        return toolFailure(QStringLiteral("目录不存在：") + (subdir.isEmpty() ? QStringLiteral(".") : subdir));

    const QDir rootDir(root);
    Json dirs = Json::array();
    Json files = Json::array();
    const auto entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // A link is neither: following it could describe files outside the workspace.
        if (entry.isSymLink()) continue;
        // Relative to the root, not to the listed folder, so the model can hand the path straight
        // to the other tools: listing story gives "story/a.txt (12 B)", of which story/a.txt is
        // the path.
        const QString rel =
            rootDir.relativeFilePath(entry.absoluteFilePath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (entry.isDir())
            dirs.push_back(utf8(rel + QLatin1Char('/')));
        else if (entry.isFile())
            files.push_back(utf8(rel + QStringLiteral(" (") + QString::number(entry.size()) + QStringLiteral(" B)")));
    }
    const bool empty = dirs.empty() && files.empty();
    Json result = Json::object();
    result["ok"] = true;
    result["workspace"] = utf8(root);
    result["subdir"] = utf8(subdir);
    // Taken before the move below empties files. Folders are not counted.
    const auto count = files.size();
    result["dirs"] = std::move(dirs);
    result["files"] = std::move(files);
    result["count"] = count;
    result["note"] = empty ? "工作区为空，可用 write_workspace_file 创建文件"
                           : "用 read_workspace_file / write_workspace_file 读写（相对路径）";
    return result;
}

Json readFile(const AiChatState& state, const Json& arguments) {
    const QString given = argumentText(arguments, "path");
    const auto path = resolveWorkspacePath(state, given);
    if (!path) return toolFailure(QStringLiteral("路径不合法（必须是工作区内的相对路径）"));
    if (!QFileInfo::exists(*path)) return toolFailure(QStringLiteral("文件不存在：") + given);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
    // No more is read than can be returned: 20000 UTF-16 units take at most 3 bytes each.
    constexpr qint64 readBytes = 4 * kReadLimit;
    // A character halved at the end of the 80000 bytes does not reach the result: valid UTF-8 of
    // that length decodes to at least 26666 units, so the truncation at 20000 removes the damaged
    // end.
    QString text = QString::fromUtf8(file.read(readBytes));
    // A failed read also returns few or no bytes; only the error state tells it from a short or
    // empty file.
    if (file.error() != QFileDevice::NoError) fail(file.errorString());
    const bool cut = text.size() > kReadLimit || file.size() > readBytes;
    if (text.size() > kReadLimit) text.truncate(kReadLimit);
    Json result = Json::object();
    result["ok"] = true;
    result["path"] = utf8(given);
    result["content"] = utf8(text);
    if (cut) {
        result["truncated"] = true;
        result["note"] = "内容过长已截断（仅返回前 20000 字）";
    }
    return result;
}

Json writeFile(const AiChatState& state, const Json& arguments) {
    const QString given = argumentText(arguments, "path");
    const auto path = resolveWorkspacePath(state, given);
    if (!path) return toolFailure(QStringLiteral("路径不合法（必须是工作区内的相对路径）"));
    // A missing content argument reads as "", so the call then writes an empty file.
    const QString text = argumentText(arguments, "content");
    const QString folder = QFileInfo(*path).path();
    if (!QDir().mkpath(folder)) fail(QStringLiteral("无法创建目录：") + folder);
    // Written beside the file and renamed over it: a failed write (a full disk) keeps the old one.
    // (QSaveFile is not used: in Qt 6.4 it commits a file whose write failed halfway.)
    const WriteResult written = writeFileAtomically(*path, text.toUtf8());
    if (!written) fail(written.error);
    Json result = Json::object();
    result["ok"] = true;
    result["path"] = utf8(given);
    result["bytes"] = text.size();  // UTF-16 code units, as the model counts characters
    result["message"] = utf8(QStringLiteral("已写入工作区文件：") + given);
    return result;
}

}  // namespace

// The names here must match those in isWorkspaceTool and executeWorkspaceTool; a tool added to one
// has to be added to all three.
Json workspaceToolDefinitions() {
    Json definitions = Json::array();
    definitions.push_back(toolDefinition("list_workspace_files", "列出工作区目录下的文件与子目录（可指定相对子目录）。",
                                         {{"subdir", "相对工作区的子目录，留空表示根目录"}}, {}));
    definitions.push_back(toolDefinition("read_workspace_file", "读取工作区内某个文本文件的内容（相对路径）。",
                                         {{"path", kPathHint}}, {"path"}));
    definitions.push_back(toolDefinition(
        "write_workspace_file",
        "把文本写入工作区文件（相对路径，自动创建目录并覆盖同名文件）。适合保存剧情草稿、角色设定等创作内容。",
        {{"path", kPathHint}, {"content", "要写入的完整文本内容"}}, {"path", "content"}));
    return definitions;
}

bool isWorkspaceTool(const QString& name) {
    return name == QLatin1String("list_workspace_files") || name == QLatin1String("read_workspace_file") ||
           name == QLatin1String("write_workspace_file");
}

// Only chooses the path. The folder may not exist yet; listFiles and writeFile create what they
// need.
QString workspaceRoot(const AiChatState& state) {
    const QString custom = state.workspacePath.trimmed();
    if (!custom.isEmpty()) return custom;
    return DataFiles::workspace(state.chatTileUID);
}

namespace {
// Text that does not parse, or parses to something other than an object, counts as no folders
// recorded. The next recordWorkspaceFolder then replaces it.
nlohmann::ordered_json recordedFolders(const AppSettings& settings) {
    auto folders = tryParseBoundedJson(settings.workspaceFolders().toStdString());
    return folders && folders->is_object() ? *folders : nlohmann::ordered_json::object();
}
}  // namespace

QString deviceWorkspaceFolder(const AppSettings& settings, const QString& chatTileUID) {
    const auto folders = recordedFolders(settings);
    const auto it = folders.find(chatTileUID.toStdString());
    // An entry that is not a string is treated like a missing one.
    return it != folders.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QCoro::Task<void> recordWorkspaceFolder(AppSettings& settings, QString chatTileUID, QString folder) {
    // The whole object is read, changed in one entry and written back, which keeps the folders of
    // the other chats.
    auto folders = recordedFolders(settings);
    folder = folder.trimmed();
    if (folder.isEmpty())
        folders.erase(chatTileUID.toStdString());
    else
        folders[chatTileUID.toStdString()] = folder.toStdString();
    auto saving = settings.set(QString::fromLatin1(keys::workspaceFolders),
                               PrefValue{QString::fromStdString(folders.dump(-1, ' ', false))});
    if (!co_await std::move(saving)) throw std::runtime_error("无法保存工作区文件夹");
}

std::optional<QString> resolveWorkspacePath(const AiChatState& state, const QString& relative) {
    const QString t = relative.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Looks for two dots anywhere in the text, so a harmless name such as a..b.txt is refused too.
    if (t.isEmpty() || t.contains(QLatin1String(".."))) return std::nullopt;
    // A relative custom folder is made absolute here against the current directory, since the
    // prefix test needs both sides absolute.
    const QString root = QDir::cleanPath(QDir(workspaceRoot(state)).absolutePath());
    // A path beginning with "/" is only taken when it already lies inside the root; the inside
    // test below rejects every other one.
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(t) ? t : root + QLatin1Char('/') + t);
    if (!isInside(full, root)) return std::nullopt;
    const auto resolvedRoot = linkResolved(root);
    // The root is resolved as well because it may itself lie behind a link: comparing a resolved
    // file with an unresolved root would then refuse every path. The caller gets the unresolved
    // path back.
    const auto resolvedFull = linkResolved(full);
    if (!resolvedRoot || !resolvedFull || !isInside(*resolvedFull, *resolvedRoot)) return std::nullopt;
    return full;
}

Json executeWorkspaceTool(const AiChatState& state, const QString& name, const Json& arguments) {
    try {
        if (name == QLatin1String("list_workspace_files")) return listFiles(state, arguments);
        if (name == QLatin1String("read_workspace_file")) return readFile(state, arguments);
        if (name == QLatin1String("write_workspace_file")) return writeFile(state, arguments);
        // Thrown inside the try, so an unknown name also comes back as a failed result. As fail
        // does not return, no path leaves the function without a value.
        fail(QStringLiteral("未知工具: ") + name);
    } catch (const std::exception& error) {
        return toolFailure(QStringLiteral("工作区操作失败：") + QString::fromUtf8(error.what()));
    }
}

}  // namespace quillo
