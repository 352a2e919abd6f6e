// A streamed reply drawn as it arrives, on the real AI chat page in a shown window: a loopback
// service sends 4,000 chunks (Server-Sent Events, one "data:" event a chunk) of a Markdown reply
// with headings, paragraphs, lists, code and quotes.
//   BM_StreamedReply/0     the chunks as fast as loopback carries them (many arrive together)
//   BM_StreamedReply/1000  one chunk every millisecond (most arrive alone, as a model's tokens do)
//   BM_StreamedCode/0, /1  a 20,000-character listing at one chunk a millisecond, in closed code
//                          blocks, and under one fence that never closes
//   BM_TwoChatsStreaming/1000  BM_StreamedReply/1000 while a second chat, which the user has
//                          left, streams the same reply at the same pace; its counters are per
//                          chunk of the chat on screen (goal: ui_ms_per_chunk within 1.2 times
//                          BM_StreamedReply/1000's)
// Counters, all from one run:
//   ui_ms_per_chunk        the UI thread's CPU time over the stream, less what the same screen
//                          costs it idle for as long with frames still being drawn, divided by
//                          the chunks (goal: under 0.3 ms). Everything the reply makes the UI
//                          thread do counts: reading the bytes, the events, the draft and its
//                          bindings, the Markdown, the text layout and the frames' polish.
//   feed_ms_per_chunk      the part of that spent from the moment the reply's bytes are handed
//                          to the UI thread until every binding on the draft has run: the sum
//                          over deliveries, divided by the chunks; feed_ms_per_delivery per
//                          delivery, feed_max_ms the longest one
//   deliveries             how many times the screen heard of new text (at most once a frame)
//   frame_max_ms           the longest interval between two frames while the reply streams;
//                          frames are asked for continuously, so an interval is the time the
//                          loop needed for the next one (goal: at most frame_goal_ms, twice the
//                          median interval of the same screen idle, idle_frame_ms)
//   frame_p95_ms, idle_frame_max_ms, join_frame_ms (the frames once the reply has joined the
//                          list, where the whole text is laid out as a message)
//   settled_ms_total, settled_updates, tail_ms_per_delivery  where the feed time goes: drawing
//                          the finished blocks again when a block begins, and the block being
//                          written on every delivery
//   latency_p50_ms, latency_p95_ms  from the delivery that brought a chunk to the swap of the
//                          first frame that holds its text; latency_*_frames the same in idle
//                          frame intervals (goal: under one)
// Figures only, never pass/fail. Runs on whatever QT_QPA_PLATFORM says (offscreen by default).

#include <benchmark/benchmark.h>

#include "ai/AiChatSession.h"
#include "ai/DraftBlocks.h"
#include "chat/ChatTile.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "students/CatalogueLoading.h"
#include "students/EStudent.h"
#include "students/StudentCatalogue.h"
#include "support/LoopbackServer.h"
#include "support/TempHome.h"
#include "support/services/TestServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using quillo::test::LoopbackServer;

constexpr int kChunks = 4000;
constexpr int kWarmChunks = 300;
constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 1000;
constexpr int kIdleMs = 2000;
constexpr int kJoinMs = 600;
constexpr int kStreamLimitMs = 180000;
constexpr qint64 kStudentId = 10010;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

// --- the reply

// A long answer of the usual kinds of block, cut into `count` pieces of one to four characters,
// as a model's tokens come.
std::vector<QString> replyChunks(int count, int salt) {
    const QString section =
        QStringLiteral("## 第 %1 节：复习要点\n\n"
                       "老师好！这一节我把**二次函数**和*三角函数*的内容整理了一下，方便考试前再看一遍。"
                       "先记住顶点式 `y = a(x - h)^2 + k`，再把图像的平移规律对照着例题练习。\n\n"
                       "1. 先看开口方向和对称轴\n2. 再求顶点坐标与最值\n   - 注意定义域的限制\n3. 最后画草图验证\n\n"
                       "```cpp\nint vertex(int a, int b) {\n    return -b / (2 * a);\n}\n```\n\n"
                       "> 提醒：练习册第 %2 页的题目明天要交。\n\n"
                       "有不懂的地方请随时告诉我，我们下课后一起讨论～\n\n");
    QString text;
    std::vector<QString> chunks;
    chunks.reserve(static_cast<size_t>(count));
    std::mt19937 random(static_cast<unsigned>(salt));
    qsizetype at = 0;
    for (int n = 0; static_cast<int>(chunks.size()) < count; ++n) {
        text += section.arg(n + 1).arg(salt * 100 + n);
        while (static_cast<int>(chunks.size()) < count) {
            qsizetype size = 1 + static_cast<qsizetype>(random() % 4);
            if (at + size > text.size()) break;
            // A surrogate pair stays in one piece.
            if (text[at + size - 1].isHighSurrogate()) ++size;
            chunks.push_back(text.mid(at, size));
            at += size;
        }
    }
    return chunks;
}

std::string textEvent(const QString& text) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", text.toStdString()}}}}})}}
        .dump();
}

// The service: each request streams the events the bench put ready, `paceUs` apart (0: at once).
struct StreamingService {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> events;
    int paceUs = 0;

    StreamingService() {
        server.post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
            std::vector<std::string> lines;
            int pace = 0;
            {
                std::lock_guard lock(mutex);
                for (const std::string& event : events) lines.push_back("data: " + event + "\n\n");
                pace = paceUs;
            }
            lines.push_back(
                "data: " +
                Json{{"choices",
                      Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}
                    .dump() +
                "\n\n");
            lines.push_back("data: [DONE]\n\n");
            auto next = std::make_shared<size_t>(0);
            res.set_chunked_content_provider("text/event-stream",
                                             [lines = std::move(lines), next, pace](size_t, httplib::DataSink& sink) {
                                                 if (*next == lines.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 if (pace > 0 && *next > 0)
                                                     std::this_thread::sleep_for(std::chrono::microseconds(pace));
                                                 const std::string& line = lines[(*next)++];
                                                 return sink.write(line.data(), line.size());
                                             });
        });
    }

    void prepare(const std::vector<QString>& chunks, int pace) {
        std::lock_guard lock(mutex);
        events.clear();
        for (const QString& chunk : chunks) events.push_back(textEvent(chunk));
        paceUs = pace;
    }
};

// Notes when a network reply's queued call (the way its bytes reach the UI thread) begins: the
// start of a delivery.
class DeliveryClock : public QObject {
public:
    double startedAt = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && qobject_cast<QNetworkReply*>(watched)) startedAt = nowMs();
        return false;
    }
};

struct Frame {
    double swappedAt = 0;
    qsizetype draftLength = 0;  // the draft's length when the frame was synchronised
};

struct Feed {
    double deliveredAt = 0;        // the delivery began
    double doneAt = 0;             // every binding on the draft has run
    qsizetype draftLength = 0;     // what the screen shows
    qsizetype receivedLength = 0;  // what had arrived by then (more, while a burst catches up)
};

// The AI chat page of one conversation on a shown window in the application's style, once.
struct Screen {
    StreamingService service;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* page = nullptr;
    quillo::AiChatSession* session = nullptr;
    quillo::ChatTile shownTile;
    int backgroundChats = 0;
    DeliveryClock clock;

    // Frames are asked for one after the other while `driving`; swaps are noted on the thread
    // that swaps (the render thread under the threaded loop).
    std::atomic<bool> driving{false};
    std::atomic<qsizetype> fedLength{0};
    std::atomic<qsizetype> syncedLength{0};
    std::mutex framesMutex;
    std::vector<Frame> frames;
    std::vector<Feed> feeds;
    // The draft's own parts: the finished blocks and the block being written, each drawn again.
    quillo::DraftBlocks* blocks = nullptr;
    double blocksStartedAt = 0, settledDoneAt = 0;
    double settledMs = 0, tailMs = 0;
    int settledUpdates = 0, tailUpdates = 0;

    Screen() {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("bench-streaming")) +
                              QStringLiteral("/Quillo-AI"));
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
        quillo::loadShippedCatalogue(catalogue, QStringLiteral(":/assets/students.json"));
        quillo::loadFunctionalStudents(catalogue, QStringLiteral(":/assets/datas/chatTools.json"));
        quillo::ensureUnknownStudent(catalogue);
        // A student without pictures: nothing is fetched while the bench runs.
        quillo::EStudent student;
        student.id = kStudentId;
        catalogue.mutableCatalogue().put(student);
        quillo::ChatTile tile;
        tile.senderId = kStudentId;
        tile.chatTileUID = QStringLiteral("QUILLOD1H65M0S0S0ML0");
        tile.chatTileName = tile.tileTitle = QStringLiteral("小春");
        tile.storageInfo = Json{{"isAI", true}};
        quillo::test::services().conversation().open(tile);
        shownTile = tile;

        QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        engine.addImportPath(QStringLiteral("qrc:/"));
        quillo::test::services().provideTo(engine);
        window.resize(kWindowWidth, kWindowHeight);
        window.setColor(Qt::white);

        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window, [this] { syncedLength = fedLength.load(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                if (!driving) return;
                {
                    std::lock_guard lock(framesMutex);
                    frames.push_back({nowMs(), syncedLength.load()});
                }
                QMetaObject::invokeMethod(
                    &window,
                    [this] {
                        if (driving) window.update();
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);

        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quillo.Ai\nAiChatPage {}\n",
                          QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/BenchStreaming.qml")));
        QObject* object = component.create(engine.rootContext());
        page = qobject_cast<QQuickItem*>(object);
        if (!page) qFatal("no page: %s", qPrintable(component.errorString()));
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(kWindowWidth, kWindowHeight));
        session = page->findChild<quillo::AiChatSession*>();
        if (!session) qFatal("the page has no session");

        // The loopback service, plain text replies only.
        configure(*session);

        // After the page's own bindings: runs once the draft's bindings have all run.
        // A burst may end before the draft showed all of it: then the rest is drawn when the
        // reply joins the list as a message, which the draft emptying tells.
        QObject::connect(session, &quillo::AiChatSession::draftChanged, session, [this] {
            const double done = nowMs();
            qsizetype length = session->draft().size();
            const qsizetype received = session->state().draft.size();
            if (length == 0) {
                if (fedLength == 0 || feeds.empty()) return;
                length = feeds.back().receivedLength;
                feeds.push_back({done, done, length, length});
                fedLength = length;
                return;
            }
            fedLength = length;
            feeds.push_back({clock.startedAt > 0 ? clock.startedAt : done, done, length, received});
            clock.startedAt = 0;
        });
        QCoreApplication::instance()->installEventFilter(&clock);

        window.show();
        runFor(500);
    }

    static Screen& instance() {
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
        // Kept to the end of the process: a window must not outlive the application object.
        static Screen* screen = new Screen;
        return *screen;
    }

    void runFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    void startDriving() {
        {
            std::lock_guard lock(framesMutex);
            frames.clear();
        }
        driving = true;
        window.update();
    }
    std::vector<Frame> stopDriving() {
        driving = false;
        std::lock_guard lock(framesMutex);
        return std::exchange(frames, {});
    }

    // The draft exists once the first reply has been drawn. Its signals are emitted text, then
    // the finished blocks, then the block being written; the bindings on each run before these
    // connections, so the gaps between them are the time each part takes to draw again.
    bool watchDraft() {
        QQuickItem* draft = find(window.contentItem(), QStringLiteral("aiDraft"));
        blocks = draft ? draft->findChild<quillo::DraftBlocks*>() : nullptr;
        if (!blocks) return false;
        QObject::connect(blocks, &quillo::DraftBlocks::textChanged, blocks, [this] {
            blocksStartedAt = nowMs();
            settledDoneAt = 0;
        });
        QObject::connect(blocks, &quillo::DraftBlocks::settledChanged, blocks, [this] {
            settledDoneAt = nowMs();
            settledMs += settledDoneAt - blocksStartedAt;
            ++settledUpdates;
        });
        QObject::connect(blocks, &quillo::DraftBlocks::tailChanged, blocks, [this] {
            tailMs += nowMs() - (settledDoneAt > 0 ? settledDoneAt : blocksStartedAt);
            ++tailUpdates;
        });
        return true;
    }

    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }

    // Sends a message and waits until the reply has come and joined the list; false on a time-out.
    bool streamReply() {
        feeds.clear();
        fedLength = 0;
        settledMs = tailMs = 0;
        settledUpdates = tailUpdates = 0;
        QEventLoop loop;
        const auto connection = QObject::connect(session, &quillo::AiChatSession::busyChanged, &loop, [this, &loop] {
            if (!session->busy()) loop.quit();
        });
        QTimer::singleShot(kStreamLimitMs, &loop, &QEventLoop::quit);
        session->sendText(QStringLiteral("请帮我整理复习要点"));
        if (session->busy()) loop.exec();
        QObject::disconnect(connection);
        return !session->busy();
    }

    // Another chat with the same student sends the message and is left at once: its reply streams
    // on without a screen, into the conversation returned. The screen's chat shows again.
    std::shared_ptr<quillo::Conversation> startBackgroundReply() {
        quillo::OpenConversation& open = quillo::test::services().conversation();
        quillo::ChatTile other = shownTile;
        other.chatTileUID = QStringLiteral("QUILLOD2H00M0S0S%1ML0").arg(++backgroundChats);
        open.open(other);
        const std::shared_ptr<quillo::Conversation> chat = open.current();
        {
            quillo::AiChatSession left(quillo::test::services().aiPages().collaborators());
            left.openChatState();
            configure(left);
            left.sendText(QStringLiteral("请帮我整理复习要点"));
        }
        open.open(shownTile);
        return chat;
    }

    void configure(quillo::AiChatSession& session) {
        session.setBaseAddress(service.server.baseUrl() + QStringLiteral("/v1"));
        session.setApiKey(QStringLiteral("sk-bench"));
        session.setToolsOn(false);
        session.setWorkspaceOn(false);
        session.setStreamOn(true);
    }

    // The conversation emptied and drawn again, so every run starts from the same screen.
    void reset() {
        session->resetHistory();
        quillo::test::services().conversation().clearMessages();
        runFor(300);
    }
};

std::vector<double> intervalsOf(const std::vector<Frame>& frames, double from, double to) {
    std::vector<double> out;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].swappedAt > from && frames[i - 1].swappedAt < to)
            out.push_back(frames[i].swappedAt - frames[i - 1].swappedAt);
    return out;
}

// A listing of about 20,000 characters in pieces of one to four, as a model's tokens come:
// closed, it is 40 short code blocks one after the other; open, the same lines under one fence
// that never closes, so the block being written would be the whole listing.
std::vector<QString> codeChunks(bool closed) {
    QString text;
    for (int block = 0; text.size() < 20000; ++block) {
        if (closed || block == 0) text += QStringLiteral("```python\n");
        for (int line = 0; line < 12; ++line)
            text += QStringLiteral("total_%1 = compute(total_%1, %2)  # 第 %2 步\n").arg(block).arg(line);
        text += closed ? QStringLiteral("```\n\n") : QStringLiteral("\n");
    }
    std::vector<QString> chunks;
    std::mt19937 random(7);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype size = std::min<qsizetype>(1 + static_cast<qsizetype>(random() % 4), text.size() - at);
        chunks.push_back(text.mid(at, size));
        at += size;
    }
    return chunks;
}

// Streams the chunks `paceUs` apart on the AI chat page (with `inBackground`, in a chat the user
// left as well) and reports the counters described at the top of this file.
void measureReply(benchmark::State& state, const std::vector<QString>& chunks, int paceUs, bool inBackground = false) {
    Screen& screen = Screen::instance();

    // The first reply compiles the draft's components; the application pays that once.
    screen.service.prepare(replyChunks(kWarmChunks, 1), 0);
    if (!screen.streamReply()) {
        state.SkipWithError("the warm-up reply did not end");
        return;
    }
    if (!screen.blocks && !screen.watchDraft()) {
        state.SkipWithError("the draft was not found");
        return;
    }
    screen.reset();
    const int chunkCount = static_cast<int>(chunks.size());

    for (auto _ : state) {
        std::vector<qsizetype> ends;  // the draft's length once each chunk is in
        qsizetype length = 0;
        for (const QString& chunk : chunks) ends.push_back(length += chunk.size());
        screen.service.prepare(chunks, paceUs);

        // The same screen idle, frames drawn one after the other.
        screen.startDriving();
        const double idleCpuStart = threadCpuMs(), idleStart = nowMs();
        screen.runFor(kIdleMs);
        const double idleCpuRate = (threadCpuMs() - idleCpuStart) / (nowMs() - idleStart);
        const std::vector<Frame> idleFrames = screen.stopDriving();
        const std::vector<double> idle = intervalsOf(idleFrames, 0, 1e300);

        const std::shared_ptr<quillo::Conversation> background = inBackground ? screen.startBackgroundReply() : nullptr;
        screen.startDriving();
        const double cpuStart = threadCpuMs(), start = nowMs();
        bool ended = screen.streamReply();
        // The left chat's reply is in too: the teacher's message and the reply.
        for (QElapsedTimer waited; background && background->messageCount() < 2;) {
            if (!waited.isValid()) waited.start();
            if (waited.elapsed() > kStreamLimitMs) {
                ended = false;
                break;
            }
            screen.runFor(5);
        }
        const double cpu = threadCpuMs() - cpuStart, wall = nowMs() - start;
        screen.runFor(kJoinMs);
        const std::vector<Frame> frames = screen.stopDriving();
        if (!ended) {
            state.SkipWithError("the reply did not end");
            break;
        }
        const std::vector<Feed>& feeds = screen.feeds;
        if (feeds.empty() || feeds.back().draftLength != length) {
            state.SkipWithError("the draft did not receive the whole reply");
            break;
        }

        // Each chunk: the delivery that brought it, and the first frame that held it.
        std::vector<double> latency;
        size_t feed = 0, frame = 0;
        double lastDrawn = 0;
        for (const qsizetype end : ends) {
            while (feed < feeds.size() && feeds[feed].receivedLength < end) ++feed;
            while (frame < frames.size() && frames[frame].draftLength < end) ++frame;
            if (feed == feeds.size() || frame == frames.size()) break;
            latency.push_back(frames[frame].swappedAt - feeds[feed].deliveredAt);
            lastDrawn = frames[frame].swappedAt;
        }
        if (latency.size() != ends.size()) {
            state.SkipWithError("a chunk was never drawn");
            break;
        }

        double feedTotal = 0, feedMax = 0;
        for (const Feed& f : feeds) {
            feedTotal += f.doneAt - f.deliveredAt;
            feedMax = std::max(feedMax, f.doneAt - f.deliveredAt);
        }
        const std::vector<double> streaming = intervalsOf(frames, feeds.front().deliveredAt, lastDrawn);
        const std::vector<double> joining = intervalsOf(frames, lastDrawn, 1e300);
        const double idleFrame = percentile(idle, 0.5);

        state.SetIterationTime(wall / 1e3);
        state.counters["chunks"] = chunkCount;
        if (background) {
            // The left chat's reply, to show it came whole at the same time.
            const Json& reply = background->messages().back()["messageContentList"][0];
            state.counters["background_reply_chars"] =
                static_cast<double>(QString::fromStdString(reply.get<std::string>()).size());
        }
        state.counters["reply_chars"] = static_cast<double>(length);
        state.counters["stream_ms"] = wall;
        state.counters["deliveries"] = static_cast<double>(feeds.size());
        state.counters["ui_ms_per_chunk"] = std::max(0.0, cpu - idleCpuRate * wall) / chunkCount;
        state.counters["ui_ms_per_chunk_goal"] = 0.3;
        state.counters["feed_ms_per_chunk"] = feedTotal / chunkCount;
        state.counters["feed_ms_per_delivery"] = feedTotal / static_cast<double>(feeds.size());
        state.counters["feed_max_ms"] = feedMax;
        state.counters["settled_ms_total"] = screen.settledMs;
        state.counters["settled_updates"] = screen.settledUpdates;
        state.counters["tail_ms_per_delivery"] = screen.tailUpdates > 0 ? screen.tailMs / screen.tailUpdates : 0;
        state.counters["idle_frame_ms"] = idleFrame;
        state.counters["idle_frame_max_ms"] = idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end());
        state.counters["frames"] = static_cast<double>(streaming.size());
        state.counters["frame_p95_ms"] = percentile(streaming, 0.95);
        state.counters["frame_max_ms"] = streaming.empty() ? 0 : *std::max_element(streaming.begin(), streaming.end());
        state.counters["frame_goal_ms"] = 2 * idleFrame;
        state.counters["join_frame_ms"] = joining.empty() ? 0 : *std::max_element(joining.begin(), joining.end());
        state.counters["latency_p50_ms"] = percentile(latency, 0.5);
        state.counters["latency_p95_ms"] = percentile(latency, 0.95);
        state.counters["latency_p50_frames"] = idleFrame > 0 ? percentile(latency, 0.5) / idleFrame : 0;
        state.counters["latency_p95_frames"] = idleFrame > 0 ? percentile(latency, 0.95) / idleFrame : 0;
        screen.reset();
    }
}
void BM_StreamedReply(benchmark::State& state) {
    const int paceUs = static_cast<int>(state.range(0));
    measureReply(state, replyChunks(kChunks, 2 + paceUs), paceUs);
}
BENCHMARK(BM_StreamedReply)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The listing at one chunk a millisecond: /0 in closed blocks, /1 under a fence left open. The
// open one's ui_ms_per_chunk should stay within 1.5 times the closed one's.
void BM_StreamedCode(benchmark::State& state) { measureReply(state, codeChunks(state.range(0) == 0), 1000); }
BENCHMARK(BM_StreamedCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_TwoChatsStreaming(benchmark::State& state) {
    const int paceUs = static_cast<int>(state.range(0));
    measureReply(state, replyChunks(kChunks, 2 + paceUs), paceUs, true);
}
BENCHMARK(BM_TwoChatsStreaming)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
