// The completion loop's own cost: a loopback service that answers at once, so what is measured
// is encoding the request, decoding the answer, running the tool and bookkeeping on the UI thread.

#include <benchmark/benchmark.h>

#include "ai/AiChatSession.h"
#include "chat/ChatTile.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>

namespace {

using Json = nlohmann::ordered_json;
using quillo::test::LoopbackServer;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string answer(const Json& message) {
    return Json{{"id", "b"},
                {"object", "chat.completion"},
                {"choices", Json::array({Json{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}}
        .dump();
}

// Answers `passes` tool calls (an unknown tool: the cheapest result), then a reply, then again.
struct ImmediateService {
    LoopbackServer server;
    std::atomic<int> passes{0};
    std::atomic<int> count{0};
    std::string call = answer(Json{
        {"role", "assistant"},
        {"content", nullptr},
        {"tool_calls",
         Json::array(
             {Json{{"id", "c"}, {"type", "function"}, {"function", Json{{"name", "noop"}, {"arguments", "{}"}}}}})}});
    std::string reply = answer(Json{{"role", "assistant"}, {"content", "好的，老师。"}});

    ImmediateService() {
        server.post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
            const int n = count++;
            LoopbackServer::sendWhole(res, 200, n < passes ? call : reply);
            if (n >= passes) count = 0;
        });
    }
};

void prepare() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-ai-XXXXXX"));
    quillo::DataRoot::set(dir.path());
    quillo::EStudent student;
    student.id = 10010;
    quillo::StudentCatalogue::instance().mutableCatalogue().put(student);  // no gallery: no picture fetches
    quillo::ChatTile tile;
    tile.senderId = 10010;
    tile.chatTileUID = QStringLiteral("QUILLOD1H65M0S0S0ML0");
    quillo::OpenConversation::instance().open(tile);
}

void runPasses(benchmark::State& state, int passes, int historyMessages) {
    prepare();
    ImmediateService service;
    service.passes = passes;
    quillo::AiChatSession session;
    session.openChatState();
    session.mutableState().baseAddress = service.server.baseUrl() + QStringLiteral("/v1");
    const std::string line(120, 'x');
    double uiSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quillo::OpenConversation::instance().clearMessages();
        Json& history = session.mutableState().history;
        history.erase(history.begin() + 1, history.end());
        for (int i = 0; i < historyMessages; ++i)
            history.push_back(Json{{"role", i % 2 ? "assistant" : "user"}, {"content", line}});
        state.ResumeTiming();
        const double before = threadCpuSeconds();
        quillo::test::runTask(session.run());
        uiSeconds += threadCpuSeconds() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ui_cpu_ms_per_run"] = uiSeconds * 1e3 / runs;
    state.counters["ui_cpu_ms_per_pass"] = uiSeconds * 1e3 / runs / (passes + 1);
}

// One pass a request: the loop's cost per tool pass, with a short history.
void BM_ToolPass(benchmark::State& state) { runPasses(state, static_cast<int>(state.range(0)), 1); }
BENCHMARK(BM_ToolPass)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long run: 50 tool passes on a 60-message history.
void BM_Run50PassesHistory60(benchmark::State& state) { runPasses(state, 50, 60); }
BENCHMARK(BM_Run50PassesHistory60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
