// Reading and saving a large conversation file, and how long a save holds up the UI thread.

#include <benchmark/benchmark.h>

#include "platform/AtomicFile.h"
#include "store/JsonStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kMessages = 10000;

// A conversation of `count` messages shaped like a stored chat: mostly Chinese text, a few
// images, one to four bubbles per message.
Json makeConversation(int count) {
    static const char* const kPhrases[] = {
        "老师，今天的作业我已经做完了，要不要检查一下？",
        "下午的训练先推迟半个小时吧，天气太热了。",
        "我在社团活动室等你，顺便带一杯草莓牛奶过来好吗？",
        "这份报告里的数据好像有点问题，第三页的表格对不上。",
        "明天早上八点集合，别迟到哦！",
        "嗯嗯，收到啦～",
        "刚才的事情真的非常感谢，改天请你吃饭。",
        "这个问题我想了很久，还是觉得应该先和大家商量一下再决定。",
    };
    std::mt19937 random(7);
    Json messages = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool fromTeacher = random() % 3 == 0;
        const bool image = random() % 12 == 0;
        Json contents = Json::array();
        if (image) {
            contents.push_back("IMG:://PictureCache/Messages/chat-1718000000000000/" + std::to_string(100000 + i) +
                               ".png");
        } else {
            const int bubbles = 1 + static_cast<int>(random() % 4);
            for (int b = 0; b < bubbles; ++b) {
                std::string text = kPhrases[random() % std::size(kPhrases)];
                for (int more = static_cast<int>(random() % 4); more > 0; --more)
                    text += kPhrases[random() % std::size(kPhrases)];
                contents.push_back(std::move(text));
            }
        }
        Json storage = Json::object();
        if (i % 50 == 0) storage["time"] = 1718000000000LL + i * 60000LL;
        messages.push_back({{"senderId", fromTeacher ? 0 : 10000 + static_cast<int>(random() % 180)},
                            {"senderSkinIndex", static_cast<int>(random() % 3)},
                            {"messageType", image ? 1 : 0},
                            {"sendMessageName", i % 40 == 0 ? "爱丽丝" : ""},
                            {"messageContentList", std::move(contents)},
                            {"boxAlign", fromTeacher},
                            {"storageInfo", std::move(storage)}});
    }
    return messages;
}

const Json& conversation() {
    static const Json doc = makeConversation(kMessages);
    return doc;
}

const QByteArray& conversationText() {
    static const QByteArray text = quillo::encodeJson(conversation());
    return text;
}

QString benchFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-XXXXXX"));
    return dir.path();
}

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<T> value;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        value.emplace(co_await std::move(inner));
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
    if (!done) loop.exec();
    return std::move(*value);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ReadJson(benchmark::State& state) {
    const QString path = benchFolder() + QStringLiteral("/AIChat/read.json");
    if (!quillo::writeFileAtomically(path, conversationText()).ok) {
        state.SkipWithError("cannot prepare the file");
        return;
    }
    for (auto _ : state) {
        Json value = quillo::readJson(path);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * conversationText().size());
    state.counters["file_MB"] = static_cast<double>(conversationText().size()) / 1e6;
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond);

// What the ordered_json save moves off the UI thread.
void BM_EncodeJson(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray text = quillo::encodeJson(conversation());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * conversationText().size());
}
BENCHMARK(BM_EncodeJson)->Unit(benchmark::kMillisecond);

// The whole crash-safe save of ready text, real disk (write, fsync, rename, folder fsync).
void BM_SaveJsonText(benchmark::State& state) {
    const QString path = benchFolder() + QStringLiteral("/AIChat/save-text.json");
    for (auto _ : state) {
        const quillo::WriteResult result = awaitTask(quillo::saveJsonToPath(path, conversationText()));
        if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * conversationText().size());
}
BENCHMARK(BM_SaveJsonText)->Unit(benchmark::kMillisecond)->UseRealTime();

// A save of the document as a value. Arg 0: the caller keeps its document (copied at the call);
// arg 1: the caller hands it over (moved). Counters: the UI thread's time in the call until it
// suspends (ui_call_ms), its CPU time from then until the save is done (ui_resume_cpu_ms: the
// resumption plus the idle event loop around it), and their sum (ui_blocked_ms).
void BM_SaveJsonValue(benchmark::State& state) {
    const bool handOver = state.range(0) == 1;
    const QString path = benchFolder() + QStringLiteral("/AIChat/save-value.json");
    double callSeconds = 0;
    double resumeSeconds = 0;
    for (auto _ : state) {
        std::optional<Json> spare;
        if (handOver) {
            state.PauseTiming();
            spare.emplace(conversation());
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        QCoro::Task<quillo::WriteResult> task =
            handOver ? quillo::saveJsonToPath(path, std::move(*spare)) : quillo::saveJsonToPath(path, conversation());
        callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuBefore = threadCpuSeconds();
        const quillo::WriteResult result = awaitTask(std::move(task));
        resumeSeconds += threadCpuSeconds() - cpuBefore;
        if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ui_call_ms"] = callSeconds * 1e3 / n;
    state.counters["ui_resume_cpu_ms"] = resumeSeconds * 1e3 / n;
    state.counters["ui_blocked_ms"] = (callSeconds + resumeSeconds) * 1e3 / n;
}
BENCHMARK(BM_SaveJsonValue)->Arg(0)->Arg(1)->ArgName("moved")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
