/*
 * Lets the AI chat tests run real sessions against a scripted completion service on loopback. A
 * test queues answers on the server, opens a session and starts a turn; the server's handler takes
 * one queued answer for a request, and the test then compares the recorded requests, the session's
 * history and the messages in the open conversation. Handlers run on the server's threads, so the
 * script and the switches that steer it are shared under one mutex. Provider settings and the
 * conversation must be in place before a session is opened, and answers before the turn that needs
 * them.
 */
#pragma once

// The loopback completion service and the session fixture the AI chat tests share.
#include <gtest/gtest.h>

#include "ai/AiChatSession.h"
#include "ai/ExpressionImageTools.h"
#include "ai/Providers.h"
#include "ai/WorkspaceTools.h"
#include "chat/ChatTile.h"
#include "chat/OpenConversation.h"
#include "platform/AtomicFile.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "store/JsonText.h"
#include "students/StudentCatalogue.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

using namespace quillo;
using quillo::test::LoopbackServer;
using quillo::test::readBytes;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;
using quillo::test::spinEventLoop;
using quillo::test::spinUntil;
using quillo::test::writeBytes;
using Json = nlohmann::ordered_json;

using quillo::qs;

namespace {

// Encodes a plain picture in memory, without a file. The caller picks the size, so a test can work
// out what scaling must give: 500 by 300 sent at width 192 comes to height 115.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a chat-completion service answers, shaped as real servers send it.
Json completion(Json message, const char* finishReason = "stop") {
    // The ordered Json type keeps the members in the order written here. The finish reason is the
    // caller's, so a test can pair one with a message that does not fit it, such as "tool_calls"
    // beside an empty call list.
    return Json{{"id", "chatcmpl-1"},
                {"object", "chat.completion"},
                {"created", 1765800000},
                {"model", "m1"},
                {"choices",
                 Json::array({Json{{"index", 0}, {"message", std::move(message)}, {"finish_reason", finishReason}}})},
                {"usage", Json{{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}};
}
Json replyMessage(const std::string& content) { return Json{{"role", "assistant"}, {"content", content}}; }
// `arguments` goes in just as given: a string stays a JSON string that holds JSON text, an object
// stays an object. Tests use both forms, and texts that do not parse at all.
[[maybe_unused]] Json toolCall(const std::string& id, const std::string& name, Json arguments) {
    return Json{
        {"id", id}, {"type", "function"}, {"function", Json{{"name", name}, {"arguments", std::move(arguments)}}}};
}
// An assistant message calling tools; `content` null as most servers send it.
[[maybe_unused]] Json callsMessage(Json calls, Json content = nullptr) {
    // The default `nullptr` becomes a JSON null, so the member is present without a text. A test
    // for a missing member has to build its message by hand.
    return Json{{"role", "assistant"}, {"content", std::move(content)}, {"tool_calls", std::move(calls)}};
}

// A chat-completion service on loopback that answers from a script, one answer a request, and
// keeps every request. With the script used up it answers a plain "好的".
class CompletionServer {
public:
    // One entry of the script. Several methods below fill it by position in braces, so a new field
    // belongs at the end, or those calls have to change with it. An entry with events is streamed;
    // one without events, unless it is keep-alives only, is sent whole from `body`.
    struct Answer {
        int status;
        std::string body;
        std::string contentType = "application/json";
        // A streamed answer instead: each event's data line; before event number `pauseAt` the
        // server waits until `pause` is ready (or the connection goes).
        std::vector<std::string> events = {};
        // The largest value stands for no pause, since the event counter does not reach it. Give a
        // valid `pause` together with a position: a default-made shared_future has no state to
        // wait on.
        std::size_t pauseAt = std::size_t(-1);
        std::shared_future<void> pause = {};
        httplib::Headers headers = {};
        bool cutOff = false;          // the connection closes after the events, without the stream's end
        bool keepAlivesOnly = false;  // after the events, keep-alive comments until the client leaves
    };

    CompletionServer() {
        server.post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer{200, completion(replyMessage("好的")).dump()};
            {
                // Waiting comes before the script is read, so answers queued and echo mode
                // switched on while requests are held still take effect. A unique_lock is needed
                // because the wait gives up the mutex; otherwise release() could not get it.
                std::unique_lock lock(mutex);
                released.wait(lock, [this] { return !holding; });
                // Echo mode wins over the script and leaves the queued answers where they are.
                if (echoing) {
                    const Json asked = Json::parse(req.body)["messages"];
                    answer.body =
                        completion(replyMessage("回答：" + asked.back()["content"].get<std::string>())).dump();
                } else if (!script.empty()) {
                    answer = script.front();
                    script.pop_front();
                }
            }
            for (const auto& [name, value] : answer.headers) res.set_header(name, value);
            // Decided by the events, not by the content type: a stream entry without events would
            // be sent whole, with its empty body.
            if (answer.events.empty() && !answer.keepAlivesOnly) {
                LoopbackServer::sendWhole(res, answer.status, answer.body, answer.contentType);
                // Counted after sendWhole has returned, so a test that waits for the count knows
                // the late answer has left the handler, even if its client is gone.
                ++answered;
                return;
            }
            if (answer.cutOff) {
                // The events, then the connection closes well short of the announced length (a
                // chunked stream cut off is taken by Qt as complete now and then).
                std::string sent;
                for (const std::string& event : answer.events) sent += "data: " + event + "\n\n";
                // Announces 4096 bytes more than will come: events of 100 bytes in all are
                // announced as 4196. Returning false once the events are out closes the connection
                // with the announced length unmet, which the client can tell from a proper end.
                res.set_content_provider(sent.size() + 4096, "text/event-stream",
                                         [sent](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset >= sent.size()) return false;
                                             return sink.write(sent.data() + offset, sent.size() - offset);
                                         });
                return;
            }
            // The provider is called again for each piece, and its captures are constant inside
            // it. The shared counter therefore carries the position from one call to the next,
            // also if the callable is copied.
            auto next = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider("text/event-stream", [answer, next](size_t, httplib::DataSink& sink) {
                // Tested ahead of the end of the stream below, so that the stream does not finish
                // once the events are out. The write reports failure when the client has left, and
                // that ends the loop.
                if (answer.keepAlivesOnly && *next == answer.events.size()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    static constexpr char comment[] = ": keep-alive\n\n";
                    // One less than the array's size, so that the terminating zero is not sent.
                    return sink.write(comment, sizeof comment - 1);
                }
                // With `pauseAt` 1 the first event goes out and the second waits. Waiting in 10 ms
                // steps lets the handler look at the connection in between, so a client that stops
                // reading does not leave it blocked.
                if (*next == answer.pauseAt) {
                    while (answer.pause.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                        if (!sink.is_writable()) return false;
                }
                // Ends the chunked body properly. No "[DONE]" is added: a stream has one only if
                // the test put it among the events.
                if (*next == answer.events.size()) {
                    sink.done();
                    return true;
                }
                const std::string line = "data: " + answer.events[(*next)++] + "\n\n";
                return sink.write(line.data(), line.size());
            });
        });
    }
    // Ends in "/v1" because the session adds "/chat/completions" to the configured address, which
    // gives the route registered above.
    QString baseAddress() const { return server.baseUrl() + QStringLiteral("/v1"); }
    // Whole (not streamed) answers handed to the connection so far.
    int answeredCount() const { return answered; }
    void answer(int status, std::string body, std::string contentType = "application/json") {
        std::lock_guard lock(mutex);
        script.push_back({status, std::move(body), std::move(contentType)});
    }
    // Sends a ready completion with status 200 as one JSON body.
    void answer(const Json& body) { answer(200, body.dump()); }
    // A stream whose connection breaks off after `events`.
    void streamCutOff(std::vector<std::string> events) {
        std::lock_guard lock(mutex);
        Answer answer{200, {}, "text/event-stream", std::move(events)};
        answer.cutOff = true;
        script.push_back(std::move(answer));
    }
    // A stream that sends `events`, then nothing but keep-alive comments.
    void streamThenKeepAlives(std::vector<std::string> events) {
        std::lock_guard lock(mutex);
        Answer answer{200, {}, "text/event-stream", std::move(events)};
        answer.keepAlivesOnly = true;
        script.push_back(std::move(answer));
    }
    void answerWithHeaders(int status, std::string body, httplib::Headers headers) {
        std::lock_guard lock(mutex);
        // The middle values mean no events and no pause; they are there to reach the headers,
        // which come after them in the struct.
        script.push_back({status, std::move(body), "application/json", {}, std::size_t(-1), {}, std::move(headers)});
    }
    void stream(std::vector<std::string> events, std::size_t pauseAt = std::size_t(-1),
                std::shared_future<void> pause = {}) {
        std::lock_guard lock(mutex);
        script.push_back({200, {}, "text/event-stream", std::move(events), pauseAt, std::move(pause)});
    }
    // Sent whole even when the request asked for a stream. Most runs here use that, since the
    // session takes a plain JSON answer to a streaming request.
    void reply(const std::string& content) { answer(completion(replyMessage(content))); }
    // Uses "tool_calls" as finish reason. The script still needs an answer for the request that
    // follows the tool results, or that request gets the default reply.
    void calls(Json calls, Json content = nullptr) {
        answer(completion(callsMessage(std::move(calls), std::move(content)), "tool_calls"));
    }
    // Answers every request with "回答：" and the text of its last message instead of the script.
    void echo() {
        std::lock_guard lock(mutex);
        echoing = true;
    }
    // Holds every answer back until release().
    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            // The inner block gives the mutex back before the notification, so that woken handlers
            // can take it at once. More than one may be waiting, as when two chats ask at the same
            // time.
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    // Parses what the server recorded. The path filter matters because pictures and model lists
    // come from the same server. A request shows up here while hold() still keeps its answer back,
    // which lets tests wait for its arrival.
    std::vector<Json> bodies() const {
        std::vector<Json> out;
        for (const auto& request : server.requests())
            if (request.path == "/v1/chat/completions") out.push_back(Json::parse(request.body));
        return out;
    }
    std::vector<quillo::test::RecordedRequest> completionRequests() const {
        std::vector<quillo::test::RecordedRequest> out;
        for (const auto& request : server.requests())
            if (request.path == "/v1/chat/completions") out.push_back(request);
        return out;
    }

    // Public so that tests can add routes for pictures and model lists, or read the recorded
    // requests of any path.
    LoopbackServer server;

private:
    // Atomic because handlers raise it on server threads while the test reads it without the
    // mutex.
    std::atomic<int> answered = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    bool echoing = false;
    std::deque<Answer> script;
};

// Holds a loopback handler until opened; opens itself when it goes, so no handler is left waiting.
struct Gate {
    // Declared before `opened`, which is made from it during construction. share() gives a future
    // that several handlers can copy and wait on.
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    bool isOpen = false;
    void open() {
        // Setting a promise twice throws, and the destructor calls open() as well, so a gate the
        // test has already opened must do nothing here.
        if (isOpen) return;
        isOpen = true;
        promise.set_value();
    }
    ~Gate() { open(); }
};

// The same chat that openConversation() and configPath() name, so files checked through this
// constant belong to the fixture's own conversation.
constexpr const char* chatA = "QUILLOD1H65M0S0S0ML0";
constexpr const char* chatB = "QUILLOD2H00M0S0S0ML0";

[[maybe_unused]] ChatTile chatWith(qint64 sender, const char* uid) {
    ChatTile tile;
    tile.senderId = sender;
    tile.chatTileUID = QString::fromLatin1(uid);
    tile.chatTileName = QStringLiteral("星野");
    tile.tileTitle = tile.chatTileName;
    tile.tileSubtitle = QStringLiteral("老师好");
    return tile;
}

[[maybe_unused]] QStringList roles(const Json& messages) {
    QStringList out;
    for (const Json& message : messages) out << qs(message.value("role", std::string()));
    return out;
}

// The parts of a stored chat message that the tests compare, with `text` taken from its first
// content entry.
struct Shown {
    qint64 senderId;
    qint64 type;
    QString text;
    QString name;
};

class AiChatSessionTest : public ::testing::Test {
protected:
    static constexpr qint64 studentId = 10010;

    CompletionServer service;
    ScriptedInteraction ui;
    // Served under both picture addresses. Comparing bytes shows that a picture arrived whole;
    // which of the two it was has to be read from its tag or address.
    QByteArray png = pngBytes(40, 30);

    void SetUp() override {
        // Comes first, because the conversation and configuration files are looked for below this
        // root. A new directory keeps files of other tests out.
        DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("ai")) + QStringLiteral("/Quillo-AI"));
        EStudent student;
        student.id = studentId;
        student.familyName = Json{{"cn", "小鸟游"}, {"nm", "Takanashi"}};
        student.givenName = Json{{"cn", "星野"}, {"nm", "Hoshino"}};
        // Tags are the gallery title and the picture's position counted from one: "初始立绘差分#1" is
        // spr_00 and "初始立绘差分#2" is spr_03.
        student.gallery =
            Json::array({Json{{"title", "初始立绘差分"},
                              {"images", {imageUrl("/img/CH0070_spr_00.png"), imageUrl("/img/CH0070_spr_03.png")}}}});
        for (const char* path : {"/img/CH0070_spr_00.png", "/img/CH0070_spr_03.png"})
            service.server.reply("GET", path, 200, png.toStdString(), "image/png");
        quillo::test::services().catalogue().mutableCatalogue().put(student);
        setProviders(Json{{"custom", Json{{"enabled", true},
                                          {"apiKey", "sk-test"},
                                          {"customUrl", service.baseAddress().toStdString()},
                                          {"model", "m1"}}}},
                     "custom");
        openConversation();
    }
    std::string imageUrl(const char* path) const {
        return service.server.url(QString::fromLatin1(path)).toString().toStdString();
    }

    // The assertions return from this helper only; the calling test goes on. Call it before
    // openSession(), since a session takes its provider while it opens.
    static void setProviders(const Json& configs, const char* preferred) {
        AppSettings& settings = quillo::test::services().settings();
        ASSERT_TRUE(runTask(settings.set(QString::fromLatin1(keys::aiProviderConfigs), PrefValue{qs(configs.dump())})));
        ASSERT_TRUE(
            runTask(settings.set(QString::fromLatin1(keys::aiProviderKey), PrefValue{QString::fromLatin1(preferred)})));
    }
    static void openConversation(qint64 sender = studentId) {
        ChatTile tile;
        tile.senderId = sender;
        tile.chatTileUID = QStringLiteral("QUILLOD1H65M0S0S0ML0");
        tile.chatTileName = QStringLiteral("星野");
        quillo::test::services().conversation().open(tile);
    }
    static QString configPath() {
        return dataPath(QStringLiteral("AIChat"), QStringLiteral("QUILLOD1H65M0S0S0ML0_key.json"));
    }

    // A session opened on the conversation, as the AI chat screen does.
    std::unique_ptr<AiChatSession> openSession() {
        auto session = std::make_unique<AiChatSession>(quillo::test::services().aiPages().collaborators());
        session->openChatState();
        return session;
    }
    // The teacher's turn without starting a run, so the test runs the loop itself.
    static void userSays(AiChatSession& session, const std::string& text) {
        // Adds to the model's context and not to the conversation on screen. After such a start,
        // entry 0 of shown() is what the run produced; after sendText() it is the teacher's own
        // line.
        session.addToHistory(Json{{"role", "user"}, {"content", text}});
    }
    // The student the model speaks as has no expression images.
    static void withoutPictures(AiChatSession& session) {
        // Changes a copy and hands it to the session, with the same skin. The catalogue keeps the
        // student's pictures, so a session opened later has them again.
        EStudent student = session.state().currentStudent;
        student.gallery = Json::array();
        session.speakAs(student, session.skinIndex());
    }
    static void waitUntilIdle(AiChatSession& session) {
        // Turns the event loop in 5 ms steps for at most 20 seconds, because the run moves on only
        // through events. A run that hangs fails the assertion below and does not block the test
        // program.
        QElapsedTimer guard;
        guard.start();
        while (session.busy() && guard.elapsed() < 20000) spinEventLoop(5);
        ASSERT_FALSE(session.busy());
    }
    static std::vector<Shown> shown() {
        std::vector<Shown> out;
        for (const Json& message : quillo::test::services().conversation().messages()) {
            const ChatMessage m = ChatMessage::fromJson(message);
            out.push_back({m.senderId, m.messageType, m.messageContentList.value(0), m.sendMessageName});
        }
        return out;
    }
    static QString picturePath(const Shown& message) {
        // Seven characters of prefix come before the path, hence the cut at 7. A wrong prefix is
        // reported as a failure, yet the cut is made all the same.
        EXPECT_TRUE(message.text.startsWith(QStringLiteral("IMG:://"))) << message.text.toStdString();
        return message.text.mid(7);
    }
    static QString systemContent(const Json& body) { return qs(body["messages"][0]["content"].get<std::string>()); }
};

// One piece of streamed reply text, in the form stream() sends as a data line. Concatenating the
// pieces gives the reply.
[[maybe_unused]] std::string textEvent(const std::string& text) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", text}}}}})}}.dump();
}
// Ends a streamed choice with an empty delta and a reason. A stream with neither this event nor
// "[DONE]" is treated as broken off.
[[maybe_unused]] std::string finishEvent(const char* reason) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", reason}}})}}
        .dump();
}

}  // namespace
