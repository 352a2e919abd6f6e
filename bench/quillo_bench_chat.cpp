// The conversation and chat-list files at the sizes a long-time user reaches, and the UI thread's
// share of a conversation save.

#include <benchmark/benchmark.h>

#include "chat/ChatListStore.h"
#include "chat/MarkdownText.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "store/DataTransfer.h"
#include "store/JsonStore.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <optional>
#include <random>

namespace {

using Json = nlohmann::ordered_json;
using quillo::ChatListStore;
using quillo::OpenConversation;

constexpr int kMessages = 10000;
constexpr int kChats = 1000;

// The directory and the data root are set up at the first call and kept for the whole process. A
// benchmark calls this before it builds a path or writes a file, so a filter can run any one of
// them alone and its files still land in the temporary folder.
QString benchRoot() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-chat-XXXXXX"));
    static const bool set = [] {
        quillo::DataRoot::set(dir.path());
        return true;
    }();
    (void)set;
    return dir.path();
}

// CPU time of the calling thread only: time spent blocked or waiting for another thread does not
// count, which a wall clock would include.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The draws come in a fixed order from the caller's generator, so one seed gives one sequence of
// messages. About a third are from sender 1, right-aligned with type 0; the others have senders
// 100 to 279 and type 100. Adding or moving a draw changes every message after it.
quillo::ChatMessage message(std::mt19937& random, int i) {
    static const char* const kPhrases[] = {
        "老师，今天的作业我已经做完了，要不要检查一下？",
        "下午的训练先推迟半个小时吧，天气太热了。",
        "我在社团活动室等你，顺便带一杯草莓牛奶过来好吗？",
        "嗯嗯，收到啦～",
        "明天早上八点集合，别迟到哦！",
    };
    quillo::ChatMessage m;
    m.senderId = random() % 3 == 0 ? 1 : 100 + static_cast<qint64>(random() % 180);
    m.boxAlign = m.senderId == 1;
    m.messageType = m.senderId == 1 ? 0 : 100;
    const int bubbles = 1 + static_cast<int>(random() % 3);
    for (int b = 0; b < bubbles; ++b)
        m.messageContentList.append(QString::fromUtf8(kPhrases[random() % std::size(kPhrases)]));
    // Depends on the index, not on a draw: messages 0, 12, 24 and so on get a picture after their
    // one to three texts, 834 of the 10,000. Only the path is stored; no picture is written here.
    if (i % 12 == 0)
        m.messageContentList.append(QStringLiteral("IMG:://C:/Users/u/Quillo-AI/PictureCache/Messages/%1.png").arg(i));
    return m;
}

// The generator is seeded anew at each call, so equal counts give equal text, and the 100 messages
// of BM_Statistics are the first 100 of the 10,000 used elsewhere.
QByteArray conversationText(int count) {
    std::mt19937 random(7);
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(message(random, i).toJson());
    return quillo::encodeJson(list);
}

// The index ends the UID, so each chat has its own even though the day part repeats after 28:
// tile(2) and tile(30) both have day 3 but end in ML2 and ML30. Senders stay within 100 to 279, as
// in message().
quillo::ChatTile tile(int i) {
    quillo::ChatTile t;
    t.senderId = 100 + i % 180;
    t.chatTileUID = QStringLiteral("QUILLOD%1HKM7S3S45ML%2").arg(i % 28 + 1).arg(i);
    t.chatTileName = QStringLiteral("学生名字");
    t.tileTitle = QStringLiteral("学生名字 (AI)");
    t.tileSubtitle = QStringLiteral("老师好");
    t.unreadNum = i % 5;
    t.storageInfo = Json{{"isAI", true}, {"usualStudents", Json::array({"120||0", "130||1"})}};
    return t;
}

// A failed write ends the process, so no benchmark goes on to measure a missing file.
void writeFile(const QString& path, const QByteArray& bytes) {
    if (!quillo::writeFileAtomically(path, bytes).ok) std::abort();
}

void BM_OpenConversation(benchmark::State& state) {
    benchRoot();
    const QByteArray text = conversationText(kMessages);
    quillo::ChatTile chat = tile(1);
    // The file has to be in place before the loop, as open() finds it by the tile's UID.
    writeFile(OpenConversation::conversationPath(chat.chatTileUID), text);
    OpenConversation& conversation = quillo::test::services().conversation();
    for (auto _ : state) {
        conversation.open(chat);
        benchmark::DoNotOptimize(conversation.messageCount());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_OpenConversation)->Unit(benchmark::kMillisecond);

// Append one message and save. ui_call_ms: the UI thread's time in save() until it suspends (the
// snapshot of the messages); ui_resume_cpu_ms: its CPU time until the save completes.
void BM_SaveConversation(benchmark::State& state) {
    benchRoot();
    quillo::ChatTile chat = tile(2);
    // Google Benchmark may call this function several times while it settles on an iteration
    // count. Writing the file again and reopening it starts each call from 10,000 messages,
    // without those appended by the call before.
    writeFile(OpenConversation::conversationPath(chat.chatTileUID), conversationText(kMessages));
    OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(chat);
    std::mt19937 random(11);
    double callSeconds = 0;
    double resumeSeconds = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Kept out of the timing, though it makes the list one message longer for each save: the
        // third iteration saves 10,003.
        conversation.append(message(random, ++i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // A QCoro task starts running when it is called, so the clock around this line covers the
        // work up to the first suspension. runTask() below then drives the rest.
        QCoro::Task<quillo::WriteResult> task = conversation.save();
        callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuBefore = threadCpuSeconds();
        const quillo::WriteResult result = quillo::test::runTask(std::move(task));
        resumeSeconds += threadCpuSeconds() - cpuBefore;
        if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ui_call_ms"] = callSeconds * 1e3 / n;
    state.counters["ui_resume_cpu_ms"] = resumeSeconds * 1e3 / n;
    // Adds wall time for the call to CPU time for the rest, so waiting for the save to finish is
    // not counted as blocking.
    state.counters["ui_blocked_ms"] = (callSeconds + resumeSeconds) * 1e3 / n;
}
// Real time, because CPU time would leave out the waiting while the task is suspended.
BENCHMARK(BM_SaveConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeChatList() {
    quillo::ChatTileGroup group{QStringLiteral("默认分组"), {}, false};
    std::vector<quillo::ChatTileGroup> groups;
    for (int i = 0; i < kChats; ++i) {
        // Starts a group at chats 0, 100, up to 900, which makes ten groups of 100. Chat 0 always
        // opens one, so groups.back() below is never called on an empty vector.
        if (i % 100 == 0) groups.push_back(quillo::ChatTileGroup{QStringLiteral("分组%1").arg(i / 100), {}, false});
        groups.back().chatTiles.push_back(tile(i));
    }
    writeFile(ChatListStore::listPath(), quillo::encodeJson(quillo::chatListJson(groups)));
}

void BM_ChatListLoad(benchmark::State& state) {
    benchRoot();
    writeChatList();
    quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
    for (auto _ : state) {
        ChatListStore store(catalogue, nullptr);  // as at start: nothing read yet
        const quillo::LoaderResult error = quillo::test::runTask(store.load());
        // The result is an optional error text: holding a value means that the load failed.
        if (error) state.SkipWithError(error->toStdString().c_str());
        benchmark::DoNotOptimize(store.chatCount());
    }
}
BENCHMARK(BM_ChatListLoad)->Unit(benchmark::kMillisecond);

void BM_ChatListSave(benchmark::State& state) {
    benchRoot();
    writeChatList();
    ChatListStore& store = quillo::test::services().chatList();
    // The shared store is filled once before the loop, so the iterations save the same list and no
    // reading is timed.
    quillo::test::runTask(store.load());
    double callSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QCoro::Task<quillo::WriteResult> task = store.save();
        callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!quillo::test::runTask(std::move(task)).ok) state.SkipWithError("save failed");
    }
    state.counters["ui_call_ms"] = callSeconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChatListSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// Statistics over 1,000 conversation files of 100 messages each (where this edition keeps them).
void BM_Statistics(benchmark::State& state) {
    benchRoot();
    const QByteArray text = conversationText(100);
    QStringList uids;
    for (int i = 0; i < kChats; ++i) {
        uids.append(tile(i).chatTileUID);
        writeFile(quillo::aiConversationFilePath(uids.last()), text);
    }
    for (auto _ : state) {
        const quillo::MessageStatistics stats = quillo::messageStatistics(uids);
        // Each of the 1,000 files holds 100 messages, so anything but 100,000 means that files
        // were missed or miscounted and the time is meaningless.
        if (stats.messages != kChats * 100) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(stats);
    }
    state.counters["total_MB"] = static_cast<double>(text.size()) * kChats / 1e6;
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

// A model reply of about 2 KB with headings, lists, code and a table: the first draw of a message
// (a parse), and every later one while scrolling (a cache hit).
QString markdownReply() {
    QString reply =
        QStringLiteral("# 今天的复习计划\n\n老师好！我把**下周考试**要复习的内容整理了一下，"
                       "有不懂的地方请告诉我～\n\n## 一、数学\n\n1. 二次函数的图像与性质\n2. 三角函数的诱导公式\n"
                       "   - 先背 `sin(π - x) = sin x`\n   - 再做 *练习册* 第 42 页\n3. ~~立体几何~~（这次不考）\n\n"
                       "## 二、程序设计\n\n```cpp\nint sum(const std::vector<int>& v) {\n    int total = 0;\n"
                       "    for (int x : v) total += x;\n    return total;\n}\n```\n\n"
                       "> 注意：循环变量不要写成 `unsigned`，否则倒序遍历会出问题。\n\n"
                       "### 时间安排\n\n| 时间 | 科目 | 内容 |\n|:--|:-:|--:|\n"
                       "| 周一 | 数学 | 函数 |\n| 周二 | 语文 | 古诗词默写 |\n| 周三 | 英语 | 完形填空 |\n"
                       "| 周四 | 物理 | 电路 |\n| 周五 | 程序 | 递归与循环 |\n\n"
                       "- [x] 整理错题本\n- [ ] 复习单词\n- [ ] 预习新课\n\n"
                       "参考资料：https://example.com/review 和 [课程表](https://example.com/timetable)。\n\n---\n\n");
    // Measured in UTF-8 bytes, where a Chinese character takes three, not in QString's UTF-16
    // units. Whole lines are added, so the result may end slightly above 2,048.
    while (reply.toUtf8().size() < 2048)
        reply += QStringLiteral("加油！我们一起努力，考试一定没问题的。**相信自己**！\n");
    return reply;
}

void BM_MarkdownRender(benchmark::State& state) {
    const QString reply = markdownReply();
    const quillo::MarkdownStyle style{QColor(255, 255, 255), QColor(76, 91, 112), 15};
    // Calls the renderer directly instead of through MarkdownText, so each iteration pays for a
    // full parse.
    for (auto _ : state) benchmark::DoNotOptimize(quillo::renderMarkdown(reply, style));
    state.SetBytesProcessed(state.iterations() * reply.toUtf8().size());
    state.counters["reply_bytes"] = static_cast<double>(reply.toUtf8().size());
}
BENCHMARK(BM_MarkdownRender)->Unit(benchmark::kMicrosecond);

void BM_MarkdownCacheHit(benchmark::State& state) {
    const QString reply = markdownReply();
    quillo::MarkdownText renderer(quillo::MarkdownText::defaultCacheCharacters, nullptr);
    const QColor text(255, 255, 255);
    const QColor bubble(76, 91, 112);
    // Fills the cache before timing starts. The timed calls must pass the same text, colours and
    // size to find this entry.
    renderer.render(reply, text, bubble, 15);
    for (auto _ : state) benchmark::DoNotOptimize(renderer.render(reply, text, bubble, 15));
    // The one parse allowed is the warm-up's; a higher count means that a timed call parsed again.
    if (renderer.parseCount() != 1) state.SkipWithError("the cache missed");
}
BENCHMARK(BM_MarkdownCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace
