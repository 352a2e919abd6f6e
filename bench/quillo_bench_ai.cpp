// The completion loop's own cost: a loopback service that answers at once, so what is measured
// is encoding the request, decoding the answer, running the tool and bookkeeping on the UI thread.

#include <benchmark/benchmark.h>

#include "ai/AiChatSession.h"
#include "ai/CompletionStream.h"
#include "ai/MemoryTools.h"
#include "chat/ChatTile.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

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
    quillo::test::services().catalogue().mutableCatalogue().put(student);  // no gallery: no picture fetches
    quillo::ChatTile tile;
    tile.senderId = 10010;
    tile.chatTileUID = QStringLiteral("QUILLOD1H65M0S0S0ML0");
    quillo::test::services().conversation().open(tile);
}

void runPasses(benchmark::State& state, int passes, int historyMessages) {
    prepare();
    ImmediateService service;
    service.passes = passes;
    quillo::AiChatSession session(quillo::test::services().aiPages().collaborators());
    session.openChatState();
    session.setBaseAddress(service.server.baseUrl() + QStringLiteral("/v1"));
    const std::string line(120, 'x');
    double uiSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quillo::test::services().conversation().clearMessages();
        session.resetHistory();
        for (int i = 0; i < historyMessages; ++i)
            session.addToHistory(Json{{"role", i % 2 ? "assistant" : "user"}, {"content", line}});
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

// The stream reader against what a broken or hostile service sends: one line of `range(0)` MB
// without a line break, arriving in 16 KB pieces. The time should grow with the line's length,
// not with its square (compare 10 and 100).
void BM_StreamOverlongLine(benchmark::State& state) {
    const QByteArray piece(16 * 1024, 'x');
    const qint64 pieces = state.range(0) * 64;
    for (auto _ : state) {
        quillo::CompletionStream stream;
        stream.feed("data: {\"choices\":[{\"delta\":{\"content\":\"");
        for (qint64 i = 0; i < pieces; ++i) stream.feed(piece);
        stream.feed("\n\n");
        stream.finish();
        benchmark::DoNotOptimize(stream.content());
    }
    state.SetBytesProcessed(state.iterations() * pieces * piece.size());
}
BENCHMARK(BM_StreamOverlongLine)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// A well-formed stream of `range(0)` text events in pieces of 512 bytes: the cost per event should
// stay flat from 1,000 to 10,000 events.
void BM_StreamEvents(benchmark::State& state) {
    QByteArray body;
    for (qint64 i = 0; i < state.range(0); ++i)
        body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"第" + QByteArray::number(i) + "句\"}}]}\n\n";
    body += "data: [DONE]\n\n";
    for (auto _ : state) {
        quillo::CompletionStream stream;
        for (qsizetype at = 0; at < body.size(); at += 512) stream.feed(body.mid(at, 512));
        stream.finish();
        benchmark::DoNotOptimize(stream.content());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The notebook's part of one request's system message, on the UI thread, from a full notebook
// (200 entries of 60 to 300 characters): rank the entries against the teacher's last words, then
// write the part within its budget. range(0): 0 = the notebook as the request before saw it,
// 1 = one entry changed since (the usual case after a remember), 2 = every entry new to the ranking
// (the first request after the notebook was read).
void BM_NotebookSystemMessage(benchmark::State& state) {
    prepare();
    quillo::AiChatState chat;
    chat.currentStudent.id = 10010;
    quillo::StudentNotebooks notebooks{QString()};
    const std::shared_ptr<quillo::StudentNotebook> notebook = notebooks.of(10010);
    notebook->reload();
    const QString base =
        QStringLiteral("老师说过周末想去海边看日落，还提到小时候养过一只叫豆豆的狗，喜欢吃草莓蛋糕和抹茶冰淇淋。");
    for (int i = 0; notebook->entries().size() < size_t(quillo::StudentNotebook::maxEntries); ++i) {
        const QString text = (QStringLiteral("第%1件事：").arg(i) + base.repeated(1 + i % 5)).left(60 + (i * 37) % 241);
        if (!notebook->remember(text, QStringLiteral("CHAT")).ok) break;
    }
    notebook->setPinned(QStringLiteral("m7"), true);
    quillo::test::runTask(notebook->save());
    const Json history = Json::array({Json{{"role", "system"}, {"content", "你是学生。"}},
                                      Json{{"role", "user"}, {"content", "还记得我上次说周末想去哪里看日落吗？"}}});
    int round = 0;
    for (auto _ : state) {
        if (state.range(0) > 0) {
            state.PauseTiming();
            if (state.range(0) == 1)
                notebook->edit(QStringLiteral("m%1").arg(1 + round % 200), base.left(40 + round % 50));
            else
                notebook->reload();
            ++round;
            state.ResumeTiming();
        }
        Json messages = history;
        quillo::addNotebookTo(messages, chat, notebooks);
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_NotebookSystemMessage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
