// The conversation and chat-list files at the sizes a long-time user reaches, and the UI thread's
// share of a conversation save.

#include <benchmark/benchmark.h>

#include "chat/ChatListStore.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "store/DataTransfer.h"
#include "store/JsonStore.h"
#include "support/RunTask.h"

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

QString benchRoot() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-chat-XXXXXX"));
    static const bool set = [] {
        quillo::DataRoot::set(dir.path());
        return true;
    }();
    (void)set;
    return dir.path();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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
    if (i % 12 == 0)
        m.messageContentList.append(QStringLiteral("IMG:://C:/Users/u/Quillo-AI/PictureCache/Messages/%1.png").arg(i));
    return m;
}

QByteArray conversationText(int count) {
    std::mt19937 random(7);
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(message(random, i).toJson());
    return quillo::encodeJson(list);
}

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

void writeFile(const QString& path, const QByteArray& bytes) {
    if (!quillo::writeFileAtomically(path, bytes).ok) std::abort();
}

void BM_OpenConversation(benchmark::State& state) {
    benchRoot();
    const QByteArray text = conversationText(kMessages);
    quillo::ChatTile chat = tile(1);
    writeFile(OpenConversation::conversationPath(chat.chatTileUID), text);
    OpenConversation& conversation = OpenConversation::instance();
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
    writeFile(OpenConversation::conversationPath(chat.chatTileUID), conversationText(kMessages));
    OpenConversation& conversation = OpenConversation::instance();
    conversation.open(chat);
    std::mt19937 random(11);
    double callSeconds = 0;
    double resumeSeconds = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        conversation.append(message(random, ++i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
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
    state.counters["ui_blocked_ms"] = (callSeconds + resumeSeconds) * 1e3 / n;
}
BENCHMARK(BM_SaveConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeChatList() {
    quillo::ChatTileGroup group{QStringLiteral("默认分组"), {}, false};
    std::vector<quillo::ChatTileGroup> groups;
    for (int i = 0; i < kChats; ++i) {
        if (i % 100 == 0) groups.push_back(quillo::ChatTileGroup{QStringLiteral("分组%1").arg(i / 100), {}, false});
        groups.back().chatTiles.push_back(tile(i));
    }
    writeFile(ChatListStore::listPath(), quillo::encodeJson(quillo::chatListJson(groups)));
}

void BM_ChatListLoad(benchmark::State& state) {
    benchRoot();
    writeChatList();
    ChatListStore& store = ChatListStore::instance();
    for (auto _ : state) {
        store.reset();
        const quillo::LoaderResult error = quillo::test::runTask(store.load());
        if (error) state.SkipWithError(error->toStdString().c_str());
        benchmark::DoNotOptimize(store.chatCount());
    }
}
BENCHMARK(BM_ChatListLoad)->Unit(benchmark::kMillisecond);

void BM_ChatListSave(benchmark::State& state) {
    benchRoot();
    writeChatList();
    ChatListStore& store = ChatListStore::instance();
    store.reset();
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
        if (stats.messages != kChats * 100) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(stats);
    }
    state.counters["total_MB"] = static_cast<double>(text.size()) * kChats / 1e6;
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

}  // namespace
