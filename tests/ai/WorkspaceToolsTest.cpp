/*
 * Checks the file tools offered to the model: their definitions, the choice of workspace root, the
 * path rules, and listing, reading and writing. Each fixture test gets its own data root and
 * conversation id, from which the default workspace folder follows. Tool tests pass JSON arguments
 * by tool name and compare the JSON result, often with its key order, then look at the disk to see
 * what really happened. Refused paths and file system errors are expected as results with "ok"
 * false and an error text.
 */
#include <gtest/gtest.h>

#include "ai/WorkspaceTools.h"
#include "store/DataPaths.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

using namespace quillo;
using quillo::test::readBytes;
using quillo::test::writeBytes;
using Json = nlohmann::ordered_json;

namespace {

// ordered_json keeps insertion order, so comparing this list also checks the order in which the
// keys are sent.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The workspace folder itself is not created here. Tests that need it write a file into it or make
// it themselves, and the listing test relies on its absence.
class WorkspaceTest : public ::testing::Test {
protected:
    QString home;
    AiChatState state;

    void SetUp() override {
        home = quillo::test::TempHome::makeDir(QStringLiteral("ws"));
        // The data root is global to the process, so it is set anew for each test, before any
        // workspace path is worked out.
        DataRoot::set(home + QStringLiteral("/Quillo-AI"));
        // Names the default workspace folder for as long as state.workspacePath is empty.
        state.chatTileUID = QStringLiteral("20250101120000000001");
    }
    QString root() const { return workspaceRoot(state); }
    Json run(const char* name, Json arguments) {
        return executeWorkspaceTool(state, QString::fromLatin1(name), arguments);
    }
};

}  // namespace

TEST(WorkspaceToolDefinitions, ExactTextsAndRequiredParameters) {
    const Json defs = workspaceToolDefinitions();
    // Stops early, so a wrong number of tools shows up as such and not as a long text difference.
    ASSERT_EQ(defs.size(), 3u);
    // Parsing and dumping again drops the layout of this literal, so its line breaks do not matter
    // while its key order does.
    const Json expected = Json::parse(R"([
      {"type":"function","function":{"name":"list_workspace_files","description":"列出工作区目录下的文件与子目录（可指定相对子目录）。",
        "parameters":{"type":"object","properties":{"subdir":{"type":"string","description":"相对工作区的子目录，留空表示根目录"}},"required":[]}}},
      {"type":"function","function":{"name":"read_workspace_file","description":"读取工作区内某个文本文件的内容（相对路径）。",
        "parameters":{"type":"object","properties":{"path":{"type":"string","description":"相对工作区的文件路径，如 story/chapter1.txt"}},"required":["path"]}}},
      {"type":"function","function":{"name":"write_workspace_file","description":"把文本写入工作区文件（相对路径，自动创建目录并覆盖同名文件）。适合保存剧情草稿、角色设定等创作内容。",
        "parameters":{"type":"object","properties":{"path":{"type":"string","description":"相对工作区的文件路径，如 story/chapter1.txt"},
          "content":{"type":"string","description":"要写入的完整文本内容"}},"required":["path","content"]}}}])");
    // Compare the encoded text: key order is part of what is sent.
    EXPECT_EQ(defs.dump(), expected.dump());
    EXPECT_TRUE(isWorkspaceTool("write_workspace_file"));
    EXPECT_FALSE(isWorkspaceTool("send_diff_image"));
}

TEST_F(WorkspaceTest, RootIsTheTrimmedCustomPathOrTheConversationFolder) {
    EXPECT_EQ(root(), dataPath(QStringLiteral("AIWorkspace"), state.chatTileUID));
    // Blanks around a custom path are removed. A path of blanks alone counts as none and leads
    // back to the conversation folder.
    state.workspacePath = QStringLiteral("  ") + home + QStringLiteral("/mine  ");
    EXPECT_EQ(root(), home + QStringLiteral("/mine"));
    state.workspacePath = QStringLiteral("   ");
    EXPECT_EQ(root(), dataPath(QStringLiteral("AIWorkspace"), state.chatTileUID));
}

TEST_F(WorkspaceTest, ResolveAcceptsOnlyPathsInsideTheRoot) {
    const QString r = root();
    // This folder's path begins with the root's full text, so a check by plain prefix, without a
    // separator after the root, would wrongly let it in.
    QDir().mkpath(r + QStringLiteral("-sibling"));
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    // Any ".." part is refused, even in "a/../b", which would stay inside. Backslashes count as
    // separators, outer blanks and line ends are trimmed, and "./" and doubled slashes are folded
    // away. An absolute path passes if it lies below the root, but the root itself does not.
    const std::vector<Case> cases = {
        {"../x", std::nullopt},
        {"/etc/x", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},  // the root itself is no file
        {"a\\b\\c.txt", r + "/a/b/c.txt"},
        {"  story/chapter1.txt \n", r + "/story/chapter1.txt"},
        {"./notes//x.md", r + "/notes/x.md"},
        {r + "/inside/abs.txt", r + "/inside/abs.txt"},
        {r + "-sibling/x.txt", std::nullopt},
        {r, std::nullopt},
        {"故事/第一章.txt", r + "/故事/第一章.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveWorkspacePath(state, c.input), c.expected) << c.input.toStdString();
}

TEST_F(WorkspaceTest, SymbolicLinksCannotLeadOutside) {
    const QString r = root();
    const QString outside = quillo::test::TempHome::makeDir(QStringLiteral("outside"));
    writeBytes(outside + "/secret.txt", "secret");
    // Also creates the root, which must exist before links can be placed in it.
    QDir().mkpath(r + "/inner");
    // The links cover a folder outside, a file outside, a target that does not exist yet, and a
    // folder that stays inside.
    ASSERT_TRUE(QFile::link(outside, r + "/out"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", r + "/secret-link.txt"));
    ASSERT_TRUE(QFile::link(outside + "/not-yet/x.txt", r + "/dangling.txt"));
    ASSERT_TRUE(QFile::link(r + "/inner", r + "/inner-link"));

    EXPECT_EQ(resolveWorkspacePath(state, "out/new.txt"), std::nullopt);
    // Neither "deeper" nor the file exists, so the decision has to come from the nearest part that
    // does exist, which is the link.
    EXPECT_EQ(resolveWorkspacePath(state, "out/deeper/new.txt"), std::nullopt);
    EXPECT_EQ(resolveWorkspacePath(state, "secret-link.txt"), std::nullopt);
    EXPECT_EQ(resolveWorkspacePath(state, "dangling.txt"), std::nullopt);
    // An inner link is allowed, and the returned path keeps the link's name instead of its target.
    EXPECT_EQ(resolveWorkspacePath(state, "inner-link/x.txt"), r + "/inner-link/x.txt");

    // The same rules must hold when the paths arrive through the tools, not just in the resolver.
    const Json read = run("read_workspace_file", {{"path", "secret-link.txt"}});
    EXPECT_EQ(read, Json({{"ok", false}, {"error", "路径不合法（必须是工作区内的相对路径）"}}));
    const Json write = run("write_workspace_file", {{"path", "out/planted.txt"}, {"content", "x"}});
    EXPECT_EQ(write["ok"], false);
    const Json dangling = run("write_workspace_file", {{"path", "dangling.txt"}, {"content", "x"}});
    EXPECT_EQ(dangling["ok"], false);
    // A refusal in the result is not enough: nothing may have been created at the far end of
    // either link.
    EXPECT_FALSE(QFileInfo::exists(outside + "/planted.txt"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/not-yet/x.txt"));
    const Json listing = run("list_workspace_files", {{"subdir", "out"}});
    EXPECT_EQ(listing, Json({{"ok", false}, {"error", "子目录路径不合法（需为工作区内相对路径）"}}));

    // A workspace that is itself reached through a link works as usual.
    ASSERT_TRUE(QFile::link(r + "/inner", home + "/linked-root"));
    state.workspacePath = home + "/linked-root";
    // The root's own link does not count as leading outside, and the result is spelled with the
    // root as configured.
    EXPECT_EQ(resolveWorkspacePath(state, "a.txt"), home + "/linked-root/a.txt");
}

TEST_F(WorkspaceTest, ListingANewWorkspaceCreatesItAndSaysItIsEmpty) {
    // Guards the point of the test: if the folder already existed, its creation below would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(root()));
    const Json result = run("list_workspace_files", Json::object());
    EXPECT_TRUE(QFileInfo(root()).isDir());
    EXPECT_EQ(keysOf(result),
              (std::vector<std::string>{"ok", "workspace", "subdir", "dirs", "files", "count", "note"}));
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["workspace"], root().toStdString());
    EXPECT_EQ(result["subdir"], "");
    EXPECT_EQ(result["dirs"], Json::array());
    EXPECT_EQ(result["files"], Json::array());
    EXPECT_EQ(result["count"], 0);
    EXPECT_EQ(result["note"], "工作区为空，可用 write_workspace_file 创建文件");

    // A legal path to a missing folder and an illegal path give different errors, and the missing
    // one is named back to the model.
    EXPECT_EQ(run("list_workspace_files", {{"subdir", "nope"}}), Json({{"ok", false}, {"error", "目录不存在：nope"}}));
    EXPECT_EQ(run("list_workspace_files", {{"subdir", "../up"}}),
              Json({{"ok", false}, {"error", "子目录路径不合法（需为工作区内相对路径）"}}));
}

TEST_F(WorkspaceTest, WriteCreatesFoldersReplacesAndCountsUtf16Units) {
    // The path is echoed with its backslash as given, although the file lands in
    // story/chapter1.txt. The nine characters of the content give 9 under "bytes", where UTF-8
    // would take 27.
    const Json first =
        run("write_workspace_file", {{"path", "story\\chapter1.txt"}, {"content", "第一版，很长的内容"}});
    EXPECT_EQ(first.dump(), Json({{"ok", true},
                                  {"path", "story\\chapter1.txt"},
                                  {"bytes", 9},
                                  {"message", "已写入工作区文件：story\\chapter1.txt"}})
                                .dump());
    // The other slash reaches the same file. The new text is shorter than the old, so any leftover
    // from the first version would show in the comparison.
    const Json second = run("write_workspace_file", {{"path", "story/chapter1.txt"}, {"content", "你好"}});
    EXPECT_EQ(second["bytes"], 2);
    EXPECT_EQ(readBytes(root() + "/story/chapter1.txt"), QByteArray("你好"));
    // A character outside the basic plane counts as two units, as the model is told.
    EXPECT_EQ(run("write_workspace_file", {{"path", "e.txt"}, {"content", "a😀"}})["bytes"], 3);
    // No content writes an empty file.
    EXPECT_EQ(run("write_workspace_file", {{"path", "empty.txt"}})["bytes"], 0);
    EXPECT_EQ(readBytes(root() + "/empty.txt"), QByteArray());

    const Json listing = run("list_workspace_files", Json::object());
    EXPECT_EQ(listing["dirs"], Json::array({"story/"}));
    std::vector<std::string> files = listing["files"].get<std::vector<std::string>>();
    // Sorted here so that the test does not depend on the order in which the tool lists files.
    std::sort(files.begin(), files.end());
    // Listed sizes are real bytes on disk: "a" takes 1 and the emoji 4, giving 5 B for the file
    // that was reported as 3 when written. The count of 2 covers files and leaves out the folder
    // "story/".
    EXPECT_EQ(files, (std::vector<std::string>{"e.txt (5 B)", "empty.txt (0 B)"}));
    EXPECT_EQ(listing["count"], 2);
    EXPECT_EQ(listing["note"], "用 read_workspace_file / write_workspace_file 读写（相对路径）");

    // The subfolder name is trimmed, yet the listed paths still start at the workspace root, so
    // they can be passed straight to the read tool. Two characters of three bytes each make 6 B.
    const Json sub = run("list_workspace_files", {{"subdir", " story "}});
    EXPECT_EQ(sub["subdir"], "story");
    EXPECT_EQ(sub["files"], Json::array({"story/chapter1.txt (6 B)"}));
    EXPECT_EQ(sub["dirs"], Json::array());
}

TEST_F(WorkspaceTest, ReadCutsAtTwentyThousandCharacters) {
    // Each character takes three bytes in UTF-8, 90000 in all, so a limit counted in bytes would
    // cut far too early.
    writeBytes(root() + "/long.txt", QString(30000, QChar(u'字')).toUtf8());
    const Json cut = run("read_workspace_file", {{"path", "long.txt"}});
    EXPECT_EQ(keysOf(cut), (std::vector<std::string>{"ok", "path", "content", "truncated", "note"}));
    EXPECT_EQ(QString::fromStdString(cut["content"].get<std::string>()), QString(20000, QChar(u'字')));
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(cut["note"], "内容过长已截断（仅返回前 20000 字）");

    // Exactly at the limit nothing is cut, and then "truncated" and "note" are left out altogether
    // instead of being false or empty.
    writeBytes(root() + "/exact.txt", QByteArray(20000, 'x'));
    // Blanks are trimmed to find the file, while the result repeats the path as it was given.
    const Json whole = run("read_workspace_file", {{"path", " exact.txt "}});
    EXPECT_EQ(keysOf(whole), (std::vector<std::string>{"ok", "path", "content"}));
    EXPECT_EQ(whole["path"], " exact.txt ");
    EXPECT_EQ(whole["content"].get<std::string>().size(), 20000u);

    EXPECT_EQ(run("read_workspace_file", {{"path", "missing.txt"}}),
              Json({{"ok", false}, {"error", "文件不存在：missing.txt"}}));
    // A missing path argument is treated like an empty one, which is an illegal path and not a
    // missing file.
    EXPECT_EQ(run("read_workspace_file", Json::object()),
              Json({{"ok", false}, {"error", "路径不合法（必须是工作区内的相对路径）"}}));
}

// A file of gigabytes is not read whole to return its first 20000 characters.
TEST_F(WorkspaceTest, AHugeFileIsReadOnlyAsFarAsItIsReturned) {
    QFile huge(root() + "/huge.log");
    // Opening a file for writing does not create its folder, so the root has to be made first.
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The cast matters: 3 shifted by 30 is 3221225472, which does not fit a 32-bit int.
    ASSERT_TRUE(huge.resize(qint64(3) << 30));  // sparse: 3 GB that take no disk
    huge.close();
    const Json cut = run("read_workspace_file", {{"path", "huge.log"}});
    EXPECT_EQ(cut["ok"], true);
    EXPECT_EQ(cut["truncated"], true);
    // The unwritten file reads as zero bytes. fromStdString goes by the string's length, so these
    // count as characters and do not end the text.
    EXPECT_EQ(QString::fromStdString(cut["content"].get<std::string>()).size(), 20000);
}

// The disk fills up (here: the process may not write a file past 1 KB) while the model writes:
// the file it replaces stays whole, and nothing half-written is left beside it.
TEST_F(WorkspaceTest, AFailedWriteKeepsThePreviousFile) {
    writeBytes(root() + "/notes.txt", "kept");
    // Holds the limits in force, to be put back after the write.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // a refused write, not a signal
    // Only the soft limit is lowered. The hard limit stays, which is what allows the process to
    // raise the soft one again afterwards.
    rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 8192 bytes go well past the limit of 1024, so the write cannot complete.
    const Json result = run("write_workspace_file", {{"path", "notes.txt"}, {"content", std::string(8192, 'x')}});
    // Limit and signal handling apply to the whole process, so both are restored before the
    // checks, which may print or read files.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result["ok"], false) << result.dump();
    EXPECT_EQ(readBytes(root() + "/notes.txt"), QByteArray("kept"));
    // Hidden files are listed too, because a temporary file left beside the target could have a
    // name starting with a dot.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
}

TEST_F(WorkspaceTest, FileSystemErrorsComeBackAsResults) {
    // A file stands where the folder "blocker" would have to be created, so the path is legal but
    // the write must fail.
    writeBytes(root() + "/blocker", "a file where a folder should be");
    const Json result = run("write_workspace_file", {{"path", "blocker/x.txt"}, {"content", "x"}});
    EXPECT_EQ(keysOf(result), (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(result["ok"], false);
    // The fixed opening is eight characters long; what follows is left unchecked.
    EXPECT_EQ(QString::fromStdString(result["error"]).left(8), QStringLiteral("工作区操作失败："));

    // The folder exists inside the workspace, so this gets past the path check and the
    // missing-file check and fails on reading.
    QDir().mkpath(root() + "/folder");
    const Json readFolder = run("read_workspace_file", {{"path", "folder"}});
    EXPECT_EQ(readFolder["ok"], false);
    EXPECT_TRUE(QString::fromStdString(readFolder["error"]).startsWith(QStringLiteral("工作区操作失败：")));
}
