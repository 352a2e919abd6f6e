/*
 * Checks what happens when the user acts while a reply, a picture or a model list is still on its
 * way. A loopback server plays the model, and its handlers hold an answer back until a chosen
 * moment, while a script drives the application. In the first test that moment is a screenshot
 * file: the script's grab creates it and a handler polling for it goes on. A shared flag, set once
 * the application has exited, frees handlers that are still waiting. Afterwards the tests compare
 * the files the application saved with what should have survived.
 */
#include "EndToEndFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;

// A chat's messages are in one file named by its uid, so the delete test can take a missing file
// as proof that nothing was written for the chat.
QString conversationPath(const QString& root, const char* uid) {
    return root + QStringLiteral("/AIChat/%1.json").arg(QString::fromLatin1(uid));
}

// Two AI chats with the student in the default group, both still empty; no expression pictures,
// so a reply is one message.
void seedChats(const QString& root) {
    writeCatalogueCache(root, wikiStudents(studentId));
    writeAiChats(root, studentId, {"S1", "S2"});
}

// One chunk of a streamed chat completion, with the new text under choices[0].delta.content. It is
// bare JSON; the handlers add the event framing when they send it.
std::string textEvent(const std::string& text) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", text}}}}})}}.dump();
}
// The closing chunk has an empty delta, so it adds no text and just gives the finish reason. The
// [DONE] marker that follows it is sent as a plain string because it is not JSON.
std::string finishEvent() {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}
        .dump();
}

// Waits (on the server's thread) until the script has written `signal`, the test is over or a
// minute has passed; false unless the signal came.
bool awaitSignal(const QString& signal, const std::atomic<bool>& over) {
    // Only the file's existence counts, so a signal file from an earlier run has to be removed
    // before the server can be asked. It is looked at before the flag: a signal that is already
    // there gives true even when the test is over.
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(signal)) {
        if (over || clock.elapsed() > 60000) return false;
        QThread::msleep(20);
    }
    return true;
}

// The steady clock does not jump when the system time is set, so a moment noted on the server's
// thread can be compared with one noted on the test's thread. The value has no meaning as a time
// of day.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The custom provider on the loopback model server, in the narrow layout or the wide one.
Json modelPreferences(const LoopbackServer& model, bool narrow) {
    // The provider table is stored as JSON text inside a preference, hence the dump below; nesting
    // the object directly would give the preference another type. The address comes from the
    // running server, so the server must exist before this is called.
    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    Json preferences = {{"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};
    // For the wide layout the key is left out altogether, which keeps the application's default.
    if (narrow) preferences["applyLandscape"] = false;
    return preferences;
}

// Reduces a conversation to the first text of each message, in file order, so that one comparison
// covers content, order and count. Senders and further content entries are not looked at. An empty
// conversation gives an empty array.
Json savedTexts(const QString& path) {
    Json texts = Json::array();
    const Json saved = savedJson(path);
    for (const Json& message : saved) texts.push_back(message["messageContentList"][0]);
    return texts;
}

// The user does several things at once in the narrow layout: leaves a chat while its reply is
// held back, has another chat answered meanwhile, comes back to the first by its unread badge,
// sends twice while a reply runs, and types a model while the model list is still on its way.
TEST(EndToEndTwoThings, RepliesFinishInTheirOwnChatsWhileTheUserIsElsewhere) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("two_things"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    const QString firstReleased = shots + QStringLiteral("/two_things_left.png");
    const QString secondReleased = shots + QStringLiteral("/two_things_queued.png");
    const QString listReleased = shots + QStringLiteral("/two_things_model_typed.png");
    // The screenshots double as signals, so one left by an earlier run would release its answer at
    // once and the reply would no longer be held.
    for (const QString& signal : {firstReleased, secondReleased, listReleased}) QFile::remove(signal);
    seedChats(root);

    // The handlers run on the server's threads and keep their own share of the flag. It is
    // declared after the server and so leaves scope first; shared ownership keeps it alive for a
    // handler that is still running then.
    auto over = std::make_shared<std::atomic<bool>>(false);
    // The list is sent even when the wait ends without a signal, as the result is ignored here.
    // Held back this way, it arrives after my-model has been typed, which is the order the test
    // needs in order to see that the list does not replace the typed text.
    model.get("/v1/models", [listReleased, over](const httplib::Request&, httplib::Response& res) {
        awaitSignal(listReleased, *over);
        LoopbackServer::sendWhole(
            res, 200, Json{{"data", Json::array({Json{{"id", "listed-a"}}, Json{{"id", "listed-b"}}})}}.dump(),
            "application/json");
    });
    // Every reply answers the last thing the teacher said; "慢慢说" and "一" are held back until
    // the script says so.
    model.post("/v1/chat/completions", [=](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        const Json& last = body["messages"].back()["content"];
        // Content that is not a plain string becomes an empty question and falls through to the
        // last branch, which answers without waiting.
        const std::string asked = last.is_string() ? last.get<std::string>() : std::string();
        // Events in before go out at once, then the handler waits for signal, then those in after
        // follow. An empty signal means no wait.
        std::vector<std::string> before;
        std::vector<std::string> after;
        QString signal;
        if (asked == "慢慢说") {
            before = {textEvent("我先想想")};
            after = {textEvent("……想好了")};
            signal = firstReleased;
        } else if (asked == "最后") {
            before = {textEvent("还没写完")};
            // No step grabs this file, so the reply stays unfinished until the application has
            // quit. That is what lets the script quit in the middle of it.
            signal = shots + QStringLiteral("/never.png");
        } else if (asked == "一") {
            // With nothing in before, the wait comes ahead of the first event. No draft text
            // appears, so the script watches the stop button to learn that this reply is running.
            after = {textEvent("回答：一")};
            signal = secondReleased;
        } else {
            before = {textEvent("回答：" + asked)};
        }
        // The ending always belongs to after, so a held reply cannot finish before its signal.
        after.insert(after.end(), {finishEvent(), "[DONE]"});
        // The provider below is called again for each event, so the position has to live outside
        // the call.
        auto next = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [before, after, signal, over, next](size_t, httplib::DataSink& sink) {
                // For 慢慢说 there is one event before the wait and three after it. Call 0 sends the
                // first text, call 1 waits and then sends the second, calls 2 and 3 send the
                // ending, and at position 4 the stream is done. If the wait fails, returning false
                // breaks the connection off without an ending.
                if (*next == before.size() && !signal.isEmpty() && !awaitSignal(signal, *over)) return false;
                if (*next == before.size() + after.size()) {
                    sink.done();
                    return true;
                }
                // Positions past before index into after: with one event in before, position 2 is
                // after[1]. The end check above has to come first, or the index would run past
                // after.
                const std::string& event = *next < before.size() ? before[*next] : after[*next - before.size()];
                ++*next;
                // A server-sent event is a data line closed by a blank line; without the second
                // line break the client would not see the event as complete.
                const std::string line = "data: " + event + "\n\n";
                return sink.write(line.data(), line.size());
            });
    });

    const Json preferences = modelPreferences(model, true);

    // The grabs are part of the logic and cannot be moved freely. two_things_left.png releases the
    // first reply while the second chat is open, two_things_queued.png releases 回答：一 once 二 is
    // already in the conversation, and two_things_model_typed.png releases the model list after
    // the typing. Taking one earlier would let the answer overtake the situation it is meant to
    // meet.
    const QString script =
        openChatSteps(900, 820) + QStringLiteral(
                                      // The first chat's reply is on its way when the user leaves.
                                      "type aiInput 慢慢说\n"
                                      "key aiInput Return\n"
                                      "waitText draftText 我先想想\n"
                                      "click backButton\n"
                                      "waitUntil pageStack depth 1\n"
                                      "waitUntil pageStack busy false\n"
                                      // The second chat answers while the first is still being written.
                                      "click chat_S2\n"
                                      "waitFor aiChatPage\n"
                                      "waitUntil pageStack busy false\n"
                                      "expect aiStopButton visible false\n"
                                      "type aiInput 第二个聊天\n"
                                      "key aiInput Return\n"
                                      "waitText bubbleText 回答：第二个聊天\n"
                                      "waitUntil aiStopButton visible false 30000\n"
                                      "expectNoText bubbleText 我先想想\n"
                                      "grab %1/two_things_left.png\n"
                                      "click backButton\n"
                                      "waitUntil pageStack depth 1\n"
                                      "waitUntil pageStack busy false\n"
                                      // The first reply lands in its own chat, which says so.
                                      "waitUntil chat_S1 unread 1 30000\n"
                                      "expect chat_S2 unread 0\n"
                                      "wait 300\n"
                                      "grab %1/two_things_badge.png\n"
                                      "click chat_S1\n"
                                      "waitFor aiChatPage\n"
                                      "waitUntil pageStack busy false\n"
                                      "waitText bubbleText 我先想想……想好了\n"
                                      "expectNoText bubbleText 回答：第二个聊天\n"
                                      // Enter twice: the second message waits for the first reply.
                                      "type aiInput 一\n"
                                      "key aiInput Return\n"
                                      "waitUntil aiStopButton visible true\n"
                                      "type aiInput 二\n"
                                      "key aiInput Return\n"
                                      "expect aiInput length 0\n"
                                      "waitText bubbleText 二\n"
                                      "grab %1/two_things_queued.png\n"
                                      "waitText bubbleText 回答：一\n"
                                      "waitText bubbleText 回答：二\n"
                                      "waitUntil aiStopButton visible false 30000\n"
                                      // A model typed while the list is on its way stays the model.
                                      "click aiSettingsButton\n"
                                      "waitFor aiConfigDialog\n"
                                      "waitUntil aiModelRefresh visible false\n"
                                      "typeKeys aiModelField my-model\n"
                                      "grab %1/two_things_model_typed.png\n"
                                      "waitUntil aiModelRefresh visible true 30000\n"
                                      "wait 200\n"
                                      "expect aiModelField editText my-model\n"
                                      "click aiConfigConfirm\n"
                                      "waitUntil aiConfigDialog visible false\n"
                                      // Quitting while a reply is written keeps what the teacher wrote.
                                      "type aiInput 最后\n"
                                      "key aiInput Return\n"
                                      "waitText draftText 还没写完\n"
                                      "quit\n")
                                      .arg(shots);
    const AppRun run = runScript(home, remote, preferences, script);
    *over = true;
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // QML messages name their source by a qrc: address, so this also fails the test on a warning
    // from the interface that did not change the exit code.
    EXPECT_FALSE(run.output.contains(QStringLiteral("qrc:"))) << run.output.toStdString();

    // Both questions come before both answers because 二 was entered while 回答：一 was held. The last
    // entry is the teacher's 最后; the half-written 还没写完 is not expected in the file.
    EXPECT_EQ(savedTexts(conversationPath(root, "S1")),
              Json({"慢慢说", "我先想想……想好了", "一", "二", "回答：一", "回答：二", "最后"}));
    EXPECT_EQ(savedTexts(conversationPath(root, "S2")), Json({"第二个聊天", "回答：第二个聊天"}));
    const Json config = savedJson(root + QStringLiteral("/AIChat/S1_key.json"));
    // The run started with model m1, so finding my-model shows that the typed name was saved for
    // this chat. The null default turns a missing key into a failed comparison instead of an
    // exception.
    EXPECT_EQ(config.value("model", Json()), "my-model") << config.dump();
    // Read when it came back to the chat: no badge is left, the second line is the reply.
    const Json groups = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    // Indexing a constant JSON array does no range check, so the shape is asserted before the
    // first group is read.
    ASSERT_TRUE(groups.is_array() && !groups.empty()) << groups.dump();
    const Json& first = groups[0]["chatTiles"][0];
    EXPECT_EQ(first["unreadNum"], 0);
    // This is the reply that arrived while the chat was closed; 回答：二 came later with the chat open
    // and is not expected here.
    EXPECT_EQ(first["tileSubtitle"], "我先想想……想好了");
}

}  // namespace

namespace {

// The wide layout: the chat open in the pane is deleted while its reply is written. The pane
// closes, the reply ends, and no file is written for the deleted chat.
TEST(EndToEndTwoThings, DeletingTheOpenChatDuringItsReplyClosesItAndWritesNothing) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("two_things_delete"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedChats(root);
    auto over = std::make_shared<std::atomic<bool>>(false);
    // When the reply's connection went (steady clock, ms; 0 while it is open).
    auto connectionGone = std::make_shared<std::atomic<qint64>>(0);
    model.post("/v1/chat/completions", [over, connectionGone](const httplib::Request&, httplib::Response& res) {
        // Remembers across calls of the provider that the one event has gone out. The second call
        // then stays in the loop below.
        auto sent = std::make_shared<bool>(false);
        res.set_chunked_content_provider("text/event-stream",
                                         [over, connectionGone, sent](size_t, httplib::DataSink& sink) {
                                             if (!*sent) {
                                                 *sent = true;
                                                 const std::string line = "data: " + textEvent("写到一半") + "\n\n";
                                                 return sink.write(line.data(), line.size());
                                             }
                                             while (!*over) {
                                                 // The application has closed its end. The time is
                                                 // stored from here alone, so a value of 0 after the
                                                 // run means that the handler never saw the
                                                 // connection go.
                                                 if (!sink.is_writable()) {
                                                     *connectionGone = steadyMs();
                                                     return false;
                                                 }
                                                 QThread::msleep(20);
                                             }
                                             // Reached when the test ended first; no time is
                                             // stored, and the missing value fails the check
                                             // further down.
                                             return false;
                                         });
    });
    const Json preferences = modelPreferences(model, false);
    // The wide layout starts with the group closed, so the group is clicked before its chat. After
    // the deletion the script stays for another 2300 ms in its two waits, which puts a clear gap
    // between a connection closed by the deletion and one closed by quitting.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "waitFor group_默认分组\n"
                                          "click group_默认分组\n"
                                          "waitFor chat_S1\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "type aiInput 你好\n"
                                          "key aiInput Return\n"
                                          "waitText draftText 写到一半\n"
                                          "rightClick chat_S1\n"
                                          "waitFor entryDialog\n"
                                          "click entryDelete\n"
                                          "waitFor confirmYes\n"
                                          "click confirmYes\n"
                                          "waitUntil rightPaneEmpty visible true\n"
                                          "expect chat_S2 visible true\n"
                                          "wait 300\n"
                                          "grab %1/two_things_deleted.png\n"
                                          // Long enough to tell an ended reply from the exit.
                                          "wait 2000\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    const AppRun run = runScript(home, remote, preferences, script);
    // Taken straight after the run returns, so that it lies as close to the application's exit as
    // the test can get.
    const qint64 exited = steadyMs();
    *over = true;
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The reply was ended with the chat, not left running until the application quit.
    EXPECT_GT(connectionGone->load(), 0);
    // A connection that lasted until the exit would have gone at about the time of exited. One
    // ended by the deletion went at least the script's 2300 ms earlier, so a margin of 1500 ms
    // separates the two and leaves 800 ms for slow polling.
    EXPECT_LT(connectionGone->load(), exited - 1500);
    EXPECT_FALSE(QFileInfo::exists(conversationPath(root, "S1")));
    // The other chat must still have its empty conversation, which shows that the deletion took
    // nothing but S1.
    EXPECT_EQ(savedTexts(conversationPath(root, "S2")), Json::array());
    const Json groups = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    ASSERT_TRUE(groups.is_array() && !groups.empty()) << groups.dump();
    EXPECT_EQ(groups[0]["chatTiles"].size(), 1u);
}

}  // namespace

namespace {

// The student's default expression picture is held back by its server after the reply came:
// the stop button ends the download at once, and the reply stays without the picture.
TEST(EndToEndTwoThings, StopDuringAHeldPictureDownloadEndsTheReplyAtOnce) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("two_things_picture"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedChats(root);
    // seedChats has written a catalogue without pictures; this one, with a gallery for the first
    // student, is written after it. The picture's address points at the loopback server, whose
    // base address is known only at run time.
    Json students = wikiStudents(studentId);
    students[0]["gallery"] =
        Json::array({{{"title", "初始立绘差分"},
                      {"images", Json::array({(model.baseUrl() + "/pictures/held_spr_00.png").toStdString()})}}});
    writeCatalogueCache(root, students);

    auto over = std::make_shared<std::atomic<bool>>(false);
    auto pictureAsked = std::make_shared<std::atomic<bool>>(false);
    model.get("/pictures/held_spr_00.png", [over, pictureAsked](const httplib::Request&, httplib::Response& res) {
        *pictureAsked = true;
        // The timer starts inside the first pass, and its elapsed time is not asked for until it
        // is valid. The loop does not watch the connection, so after the user's stop it goes on
        // until the flag is set or a minute has passed.
        for (QElapsedTimer clock; !*over && (!clock.isValid() || clock.elapsed() < 60000);) {
            if (!clock.isValid()) clock.start();
            QThread::msleep(20);
        }
        LoopbackServer::sendWhole(res, 404, "late", "text/plain");
    });
    // The answer is one whole completion, with message.content in place of streamed deltas. The
    // text is therefore complete at once, and the picture is what keeps the reply running.
    model.post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        const Json answer = {
            {"choices",
             {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "好的"}}}, {"finish_reason", "stop"}}}}};
        LoopbackServer::sendWhole(res, 200, answer.dump(), "application/json");
    });
    const Json preferences = modelPreferences(model, true);
    // The stop button must still show after the text has arrived, which proves that the reply is
    // waiting for the picture. The limit of 5000 for its disappearance is far below the handler's
    // 60000, so a stop that merely waited for the download would fail.
    const QString script = openChatSteps(900, 820) + QStringLiteral("type aiInput 停一下\n"
                                                                    "key aiInput Return\n"
                                                                    "waitText bubbleText 好的\n"
                                                                    "expect aiStopButton visible true\n"
                                                                    "click aiStopButton\n"
                                                                    "waitUntil aiStopButton visible false 5000\n"
                                                                    "expect aiSendButton visible true\n"
                                                                    "quit\n");
    const AppRun run = runScript(home, remote, preferences, script);
    *over = true;
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Without this check the test could pass in a run that never asked for the picture and so had
    // no download to stop.
    EXPECT_TRUE(*pictureAsked);
    // The reply is kept as it came, without the stopped note that a reply cut off in its text
    // receives.
    EXPECT_EQ(savedTexts(conversationPath(root, "S1")), Json({"停一下", "好的"}));
}

}  // namespace
