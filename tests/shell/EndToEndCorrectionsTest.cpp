/*
 * Runs the application's real binary through scripted AI chats and checks three things after it:
 * what the model was asked, what the conversation file holds and what the screenshots show. Each
 * test seeds a home with a catalogue and one chat, starts a loopback model, builds a script and
 * hands both to runScript. In the first test Service plays the model: it picks an answer by the
 * last user text, records each request with the file's contents at that moment, and holds its
 * first reply until the script has saved a screenshot. Later checks index those records by order
 * of arrival, so a script step that sends a text shifts them.
 */
#include "EndToEndFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;
// This identifier ties the seeded pieces together: it names the conversation file S1.json and the
// settings file S1_key.json, and the scripts click the chat as chat_S1. Change it here and the
// script text has to follow.
const char* const chatUid = "S1";
// Must equal the two reasoning_content pieces in Service::answer joined without a separator,
// because the script waits for the joined text on screen and the saved file is compared with it.
const char* const thinking = "老师在打招呼，我要有礼貌地回答。";

// Shared by the seeding, by the service that reads the file during a request and by the final
// checks, so they cannot drift to different files.
QString conversationPath(const QString& root) {
    return root + QStringLiteral("/AIChat/%1.json").arg(QString::fromLatin1(chatUid));
}

// The student wiki's catalogue as the last synchronisation left it (enough students for the
// cache to count as whole), without expression pictures: a reply is one message, no sticker
// follows it.
void seedCatalogueCache(const QString& root) {
    Json students = wikiStudents(studentId);
    writeCatalogueCache(root, students);
}

// One AI chat with the student in the default group, holding `messages`.
void seedChat(const QString& root, const Json& messages) {
    // storageInfo.isAI marks the tile as an AI chat. The tile's identifier has to match the
    // conversation file's name, which conversationPath builds from the same constant.
    const Json tile = {
        {"senderId", studentId}, {"chatTileUID", chatUid}, {"chatTileName", "小春"},         {"tileTitle", "小春"},
        {"tileSubtitle", ""},    {"unreadNum", 0},         {"storageInfo", {{"isAI", true}}}};
    const Json groups = Json::array({{{"groupName", "默认分组"}, {"chatTiles", {tile}}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    // Writes the messages even when the list is empty, so the chat then starts from a file holding
    // [] and not from an absent one.
    quillo::test::writeBytes(conversationPath(root), QByteArray::fromStdString(messages.dump()));
}

// Sender 1 with message type 0 is the form in which the application saves the teacher's own text;
// the first test checks that sender number in the saved file.
Json teacherMessage(const std::string& text) {
    return {{"senderId", 1},
            {"senderSkinIndex", 0},
            {"messageType", 0},
            {"sendMessageName", ""},
            {"messageContentList", {text}},
            {"boxAlign", false},
            {"storageInfo", Json::object()}};
}
// A student's reply carries the student's identifier and type 100. The reasoning key is added only
// when there is some, so a reply without thinking has an empty storageInfo object.
Json studentMessage(const std::string& text, const std::string& reasoning = {}) {
    Json info = Json::object();
    if (!reasoning.empty()) info["reasoning"] = reasoning;
    return {{"senderId", studentId},        {"senderSkinIndex", 0}, {"messageType", 100}, {"sendMessageName", "小春"},
            {"messageContentList", {text}}, {"boxAlign", false},    {"storageInfo", info}};
}

// The provider settings go in as a string of JSON inside the preferences, hence the dump(), while
// the outer object stays JSON. The address comes from the running server, so the server must exist
// before this is called.
Json providerPreferences(const LoopbackServer& model) {
    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    return {{"applyLandscape", false}, {"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};
}

// The first text of each message of a conversation file, in order.
std::vector<std::string> texts(const Json& conversation) {
    // Yields one entry for each message, with an empty string where the first item is missing or
    // is not text. Positions therefore match the messages and a size mismatch shows up in the
    // comparison. Something that is not an array, such as an unreadable file, gives an empty list.
    std::vector<std::string> out;
    if (!conversation.is_array()) return out;
    for (const Json& message : conversation) {
        const Json items = message.value("messageContentList", Json::array());
        out.push_back(!items.empty() && items[0].is_string() ? items[0].get<std::string>() : std::string());
    }
    return out;
}

// Role stands before content on purpose: ordered_json compares objects key by key in their stored
// order, so the same pair the other way round would not be equal to a turn the application sent.
Json turn(const std::string& role, const std::string& content) { return {{"role", role}, {"content", content}}; }

// The model's messages after the system prompt.
Json withoutSystem(const Json& messages) {
    // Skips index 0 whatever its role is; the first test checks separately that a system message
    // stands there. An empty list or a lone system message gives an empty array.
    Json rest = Json::array();
    for (size_t i = 1; i < messages.size(); ++i) rest.push_back(messages[i]);
    return rest;
}

// One piece of a streamed answer: the delta holds either reasoning_content or content. Json::array
// keeps choices an array although it has a single element, where bare braces could be read another
// way.
std::string event(const Json& delta) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", delta}}})}}.dump();
}
// Ends the answer's text: an empty delta adds nothing, and finish_reason tells the client that the
// reply is complete. The [DONE] line still follows it.
std::string finishEvent() {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}
        .dump();
}

// The completion service: a streamed answer chosen by the teacher's last text (the second time a
// text comes, the second answer), each request's messages and what the conversation file held
// when it came. A run saves the file before the next can start, so that is the file as the
// previous run (or a deletion since) left it.
struct Service {
    // One request as it arrived: the messages sent to the model, and the conversation file parsed
    // at that moment, before the answer could change it.
    struct Asked {
        Json messages;
        Json file;
    };
    // Before the first answer's text the service waits for this file: the thinking is drawn
    // alone while the reply is written.
    QString draftShot;
    // The conversation file to read at each request. Both paths are set before the application
    // starts, because the handler reads them without taking the lock.
    QString file;
    // Keyed by the exact text of the last user message. A list with two answers lets a regenerated
    // reply be told from the first one.
    std::map<std::string, std::vector<std::string>> answers = {
        {"你好", {"老师好！"}},
        {"今天做什么", {"去图书馆吧。", "去公园散步吧。"}},
        {"早上好", {"早上好，老师。"}},
        {"再见", {"老师再见。"}},
        {"还记得吗", {"记得，我们说过再见。"}},
        {"新话题", {"好的，换个话题。"}},
    };
    // Ends the wait for the screenshot early once the runs are over. It is shared because each
    // response's content provider keeps its own copy of the pointer.
    std::shared_ptr<std::atomic<bool>> over = std::make_shared<std::atomic<bool>>(false);
    // Guards asked and times, which the server's threads change while the test thread may read. It
    // is mutable so that the const requests() can lock it.
    mutable std::mutex mutex;
    std::vector<Asked> asked;
    // How often each text has come as the last user message, counted over both runs of the
    // application, since the same service answers them.
    std::map<std::string, size_t> times;

    // Returns a copy made under the lock, so the caller can index it while later requests are
    // still being added.
    std::vector<Asked> requests() const {
        const std::lock_guard lock(mutex);
        return asked;
    }

    // Handles one completion in three steps: it reads the request and the file, records them and
    // chooses the answer under the lock, then leaves a provider that streams the events after this
    // method has returned.
    void answer(const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        const Json messages = body.is_object() ? body.value("messages", Json::array()) : Json::array();
        // Overwritten by each user message in turn, so the last one remains. With history 你好,
        // 老师好！, 今天做什么 the key is 今天做什么. It stays empty if there is no user message.
        std::string last;
        for (const Json& message : messages)
            if (message.value("role", "") == "user") last = message.value("content", "");
        QFile saved(file);
        // Remains null when the file cannot be opened, and texts() turns that into an empty list.
        Json onDisk;
        if (saved.open(QIODevice::ReadOnly)) onDisk = Json::parse(saved.readAll().toStdString(), nullptr, false);

        std::vector<std::string> events;
        bool withThinking = false;
        {
            // The lock covers only the bookkeeping. The wait for the screenshot happens later in
            // the provider, without the lock, so requests() is not blocked by it.
            const std::lock_guard lock(mutex);
            asked.push_back({messages, onDisk});
            const auto found = answers.find(last);
            // Takes the count before raising it, and the index below is capped at the last answer.
            // 今天做什么 gets index 0 (去图书馆吧。), then index 1 (去公园散步吧。); a third time min(2, 1) would
            // repeat index 1. A text with no entry is answered with 收到。
            const size_t time = times[last]++;
            const std::string text = found == answers.end() ? std::string("收到。")
                                                            : found->second[std::min(time, found->second.size() - 1)];
            // Thinking belongs to the very first 你好 alone, so in the first test one saved reply
            // has reasoning and the others have none.
            withThinking = last == "你好" && time == 0;
            if (withThinking)
                events = {event({{"reasoning_content", "老师在打招呼，"}}),
                          event({{"reasoning_content", "我要有礼貌地回答。"}})};
            // With thinking the list is two reasoning pieces, the text, the finish event and
            // [DONE]: five entries with the text at index 2. Without thinking the text is at index
            // 0 and there are three entries.
            events.push_back(event({{"content", text}}));
            events.push_back(finishEvent());
            events.push_back("[DONE]");
        }
        // The position lives outside the lambda because the server calls the provider again for
        // each further piece, and the calls have to continue where the last one stopped.
        auto next = std::make_shared<size_t>(0);
        const QString shot = draftShot;
        res.set_chunked_content_provider(
            "text/event-stream", [events, next, withThinking, shot, over = over](size_t, httplib::DataSink& sink) {
                // Index 2 means that both reasoning pieces have been written and the reply's text
                // is next. Pausing here leaves the application with thinking and no text for as
                // long as the script needs to capture it.
                if (withThinking && *next == 2) {
                    QElapsedTimer clock;
                    clock.start();
                    while (!QFileInfo::exists(shot)) {
                        // Returning false aborts the response. That happens when the client has
                        // gone, when the test has ended, or after 60 seconds, so a script that
                        // never takes the screenshot cannot hold this thread for good.
                        if (!sink.is_writable() || *over || clock.elapsed() > 60000) return false;
                        QThread::msleep(20);
                    }
                }
                // Reached on the call after the last event was written; done() closes the stream,
                // as a chunked response has no length that would end it.
                if (*next == events.size()) {
                    sink.done();
                    return true;
                }
                // The empty line closes one server-sent event. A single event goes out on each
                // call, which brings control back to the check above before the text is sent.
                const std::string line = "data: " + events[(*next)++] + "\n\n";
                return sink.write(line.data(), line.size());
            });
    }
};

// A text sent, and the wait until its reply has joined the messages.
QString sendSteps(const QString& text, const QString& reply) {
    // The reply's text on screen is not enough: the two waits after it hold the script until the
    // stop button and the draft are gone, so the next step does not start during a running reply.
    // The two-argument arg() fills both places in one pass, so a percent sign in the text is not
    // taken for a placeholder.
    return QStringLiteral("type aiInput %1\n"
                          "key aiInput Return\n"
                          "waitText bubbleText %2\n"
                          "waitUntil aiStopButton visible false 30000\n"
                          "waitUntil aiDraft visible false\n")
        .arg(text, reply);
}

// Two exchanges, the first reply thinking aloud; the last reply written again, the first text
// edited and sent again, a reply deleted. The application is started again: the student still
// knows the conversation, until "记住之前的对话" is turned off.
TEST(EndToEndCorrections, RegenerateEditDeleteAndMemory) {
    Remote remote;
    // Outlives the server whose handler uses it.
    Service service;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("corrections"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    service.file = conversationPath(root);
    service.draftShot = shots + QStringLiteral("/corrections_draft_thinking.png");
    // A screenshot left by an earlier run would satisfy the service's wait at once, and the reply
    // could arrive before the script had seen the thinking alone.
    QFile::remove(service.draftShot);
    seedCatalogueCache(root);
    // Starts with no messages, so the first request can be expected to hold the system prompt and
    // one user turn only.
    seedChat(root, Json::array());

    model.reply("GET", "/v1/models", 200, Json{{"data", Json::array({Json{{"id", "m1"}}})}}.dump());
    model.post("/v1/chat/completions",
               [&service](const httplib::Request& req, httplib::Response& res) { service.answer(req, res); });
    const Json preferences = providerPreferences(model);

    // The first grab releases the held reply, so it must stand before the wait for 老师好！; the other
    // way round both sides would wait for each other. The question about 3 messages follows from
    // the count: when 你好 is edited the chat holds 4 messages, and the 3 after it go. The thinking
    // belonged to one of them, so its toggle has to vanish too.
    const QString first = openChatSteps(900, 820) +
                          // The thinking shows, folded, while the reply is still to come.
                          QStringLiteral("type aiInput 你好\n"
                                         "key aiInput Return\n"
                                         "waitFor draftThinking\n"
                                         "expect thinkingToggle visible true\n"
                                         "wait 200\n"
                                         "grab %1/corrections_draft_thinking.png\n"
                                         "waitText bubbleText 老师好！\n"
                                         "waitUntil aiStopButton visible false 30000\n"
                                         "waitUntil aiDraft visible false\n")
                              .arg(shots) +
                          sendSteps(QStringLiteral("今天做什么"), QStringLiteral("去图书馆吧。")) +
                          // Folded above the reply it came with; opened with a click.
                          QStringLiteral("waitFor thinkingToggle\n"
                                         "expect thinkingText visible false\n"
                                         "click thinkingToggle\n"
                                         "waitText thinkingText %2\n"
                                         "wait 300\n"
                                         "grab %1/corrections_thinking.png\n"
                                         // An earlier reply is not written again, only copied or deleted.
                                         "rightClickText bubbleText 老师好！\n"
                                         "waitFor messageMenu\n"
                                         "expect messageMenu_copy visible true\n"
                                         "expect messageMenu_delete visible true\n"
                                         "expect messageMenu_regenerate visible false\n"
                                         "expect messageMenu_edit visible false\n"
                                         "click messageMenu_copy\n"
                                         "waitText toastText 已复制\n"
                                         "waitUntil messageMenu visible false\n"
                                         // The last reply is.
                                         "rightClickText bubbleText 去图书馆吧。\n"
                                         "waitFor messageMenu\n"
                                         "expect messageMenu_regenerate visible true\n"
                                         "expect messageMenu_edit visible false\n"
                                         "wait 200\n"
                                         "grab %1/corrections_menu.png\n"
                                         "click messageMenu_regenerate\n"
                                         "waitText bubbleText 去公园散步吧。\n"
                                         "waitUntil aiStopButton visible false 30000\n"
                                         "waitUntil aiDraft visible false\n"
                                         "expectNoText bubbleText 去图书馆吧。\n"
                                         "expectText bubbleText 老师好！\n"
                                         // The first text, edited: what followed it goes after a question.
                                         "rightClickText bubbleText 你好\n"
                                         "waitFor messageMenu\n"
                                         "expect messageMenu_edit visible true\n"
                                         "expect messageMenu_regenerate visible false\n"
                                         "click messageMenu_edit\n"
                                         "waitFor editMessageDialog\n"
                                         "expect editMessageInput text 你好\n"
                                         "type editMessageInput 早上好\n"
                                         "wait 200\n"
                                         "grab %1/corrections_edit.png\n"
                                         "click editMessageSend\n"
                                         "waitText confirmText 这条消息之后的 3 条消息将被删除\n"
                                         "click confirmYes\n"
                                         "waitText bubbleText 早上好，老师。\n"
                                         "waitUntil aiStopButton visible false 30000\n"
                                         "waitUntil aiDraft visible false\n"
                                         "expectNoText bubbleText 你好\n"
                                         "expectNoText bubbleText 老师好！\n"
                                         "expectNoText bubbleText 去公园散步吧。\n"
                                         "expect thinkingToggle visible false\n")
                              .arg(shots, QString::fromUtf8(thinking)) +
                          sendSteps(QStringLiteral("再见"), QStringLiteral("老师再见。")) +
                          // A reply in the middle deleted, after a question.
                          QStringLiteral("rightClickText bubbleText 早上好，老师。\n"
                                         "waitFor messageMenu\n"
                                         "click messageMenu_delete\n"
                                         "waitText confirmText 确定删除这条消息吗？\n"
                                         "click confirmYes\n"
                                         "waitText toastText 消息已删除\n"
                                         "expectNoText bubbleText 早上好，老师。\n"
                                         "expectText bubbleText 早上好\n"
                                         "expectText bubbleText 老师再见。\n"
                                         "wait 300\n"
                                         "grab %1/corrections_deleted.png\n"
                                         "quit\n")
                              .arg(shots);
    const AppRun run = runScript(home, remote, preferences, first);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    // Fatal, because the records below are read by index and mean nothing after a script that
    // stopped halfway.
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    std::vector<Service::Asked> asked = service.requests();
    // Five requests in order: 你好, 今天做什么, the regeneration, the edited 早上好 and 再见. Copying and
    // deleting a message ask the model nothing.
    ASSERT_EQ(asked.size(), 5u) << run.output.toStdString();
    // Kept for comparing whole requests later, which also shows that the system prompt stays the
    // same after an edit and after a restart.
    const Json system = asked[0].messages.at(0);
    EXPECT_EQ(system.value("role", ""), "system");
    EXPECT_EQ(withoutSystem(asked[0].messages), Json({turn("user", "你好")}));
    // The thinking stays on screen and in the file, not in what the model is sent.
    EXPECT_EQ(withoutSystem(asked[1].messages),
              Json({turn("user", "你好"), turn("assistant", "老师好！"), turn("user", "今天做什么")}));
    // Written again from the very history the first version was written from.
    EXPECT_EQ(asked[2].messages, asked[1].messages);
    // When the regeneration is asked for, the file still holds the old reply; it is missing from
    // the request, not yet from the disk.
    EXPECT_EQ(texts(asked[2].file), std::vector<std::string>({"你好", "老师好！", "今天做什么", "去图书馆吧。"}));
    // The new version replaced the old in the file; the thinking is kept with its reply.
    EXPECT_EQ(texts(asked[3].file), std::vector<std::string>({"你好", "老师好！", "今天做什么", "去公园散步吧。"}));
    // Checked before indexing, since reading past the end of a const JSON array is undefined.
    ASSERT_EQ(asked[3].file.size(), 4u) << asked[3].file.dump();
    EXPECT_EQ(asked[3].file[1]["storageInfo"].value("reasoning", ""), thinking) << asked[3].file.dump();
    // The second answer had no reasoning events, so the replaced reply must not have picked up the
    // thinking of the first one.
    EXPECT_EQ(asked[3].file[3]["storageInfo"].value("reasoning", ""), "") << asked[3].file.dump();
    // The edited text went alone: nothing came before it.
    EXPECT_EQ(asked[3].messages, Json({system, turn("user", "早上好")}));
    // Read when 再见 was asked: the four messages from before the edit have become the new text and
    // its reply.
    EXPECT_EQ(texts(asked[4].file), std::vector<std::string>({"早上好", "早上好，老师。"}));
    EXPECT_EQ(asked[4].file.at(0)["senderId"], 1);
    EXPECT_EQ(asked[4].file.at(1)["senderId"], studentId);
    EXPECT_EQ(withoutSystem(asked[4].messages),
              Json({turn("user", "早上好"), turn("assistant", "早上好，老师。"), turn("user", "再见")}));
    // The deletion came after the last request, so no record shows it; only the file read after
    // the application has quit does.
    EXPECT_EQ(texts(savedJson(service.file)), std::vector<std::string>({"早上好", "再见", "老师再见。"}));

    // Started again: the conversation is the model's memory, as the file holds it now.
    const QString second = openChatSteps(900, 820) +
                           QStringLiteral("waitText bubbleText 老师再见。\n"
                                          "expectNoText bubbleText 早上好，老师。\n") +
                           sendSteps(QStringLiteral("还记得吗"), QStringLiteral("记得，我们说过再见。")) +
                           QStringLiteral("click aiSettingsButton\n"
                                          "waitFor aiConfigDialog\n"
                                          "expect aiMemorySwitch checked true\n"
                                          "click aiMemorySwitch\n"
                                          "expect aiMemorySwitch checked false\n"
                                          "wait 300\n"
                                          "grab %1/corrections_memory_off.png\n"
                                          "click aiConfigConfirm\n"
                                          "waitUntil aiConfigDialog visible false\n"
                                          "key aiInput Escape\n"
                                          "waitUntil pageStack depth 1\n"
                                          "waitUntil pageStack busy false\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil pageStack busy false\n"
                                          // The screen keeps what was said; the model does not.
                                          "waitText bubbleText 记得，我们说过再见。\n")
                               .arg(shots) +
                           sendSteps(QStringLiteral("新话题"), QStringLiteral("好的，换个话题。")) +
                           QStringLiteral("click aiSettingsButton\n"
                                          "waitFor aiConfigDialog\n"
                                          "expect aiMemorySwitch checked false\n"
                                          "click aiConfigCancel\n"
                                          "waitUntil aiConfigDialog visible false\n"
                                          "quit\n");
    // Uses the same home and the same service, so the conversation carries on from the file and
    // the new requests are added after the five already recorded.
    const AppRun again = runScript(home, remote, preferences, second);
    *service.over = true;
    ASSERT_TRUE(again.finished) << again.output.toStdString();
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();

    asked = service.requests();
    // Five from the first run and two from this one: 还记得吗 at index 5 with memory on, 新话题 at index
    // 6 with memory off.
    ASSERT_EQ(asked.size(), 7u) << again.output.toStdString();
    // The teacher's two texts in a row are one turn; the deleted reply is forgotten.
    EXPECT_EQ(withoutSystem(asked[5].messages),
              Json({turn("user", "早上好\n再见"), turn("assistant", "老师再见。"), turn("user", "还记得吗")}));
    // With memory off the request is the system prompt and the new text, although the chat still
    // shows the earlier messages.
    EXPECT_EQ(asked[6].messages, Json({system, turn("user", "新话题")}));
    // Memory changes what is sent, not what is kept: 3 messages from the first run and two
    // exchanges of 2 make 7.
    EXPECT_EQ(texts(savedJson(service.file)),
              std::vector<std::string>(
                  {"早上好", "再见", "老师再见。", "还记得吗", "记得，我们说过再见。", "新话题", "好的，换个话题。"}));
    const Json config = savedJson(root + QStringLiteral("/AIChat/%1_key.json").arg(QString::fromLatin1(chatUid)));
    // The fallback is true, so a settings file without the key fails here instead of passing as
    // switched off.
    EXPECT_EQ(config.value("memory", true), false) << config.dump();

    EXPECT_GT(meanLuminance(screenshot(QStringLiteral("corrections_thinking.png"))), 0.5);
    EXPECT_EQ(screenshot(QStringLiteral("corrections_menu.png")).size(), QSize(900, 820));
}

// Dark and narrow, on a conversation from an earlier run: the thinking kept in the file shows
// folded; the menu of the last reply offers everything but editing; an edit and a deletion
// both cancelled change nothing and ask the model nothing.
TEST(EndToEndCorrections, MenuDarkNarrowCancelled) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("corrections_dark"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    seedCatalogueCache(root);
    // Only the first reply has reasoning, so the script finds a single thinking toggle. The same
    // value is compared with the file at the end.
    const Json messages =
        Json::array({teacherMessage("今天的作业是什么？"),
                     studentMessage("数学第三章的练习，还有一篇作文。", "老师问作业，我得查一下笔记。"),
                     teacherMessage("谢谢"), studentMessage("不客气，老师。")});
    seedChat(root, messages);
    model.reply("GET", "/v1/models", 200, Json{{"data", Json::array({Json{{"id", "m1"}}})}}.dump());
    Json preferences = providerPreferences(model);
    // update() adds these keys beside the provider settings and leaves those as they are.
    preferences.update(Json{{"themeIndex", 99}, {"darkModeOption", 1}, {"customAppThemeColor", {"126", "87", "194"}}});

    // Both cancellations are made after the dialog is really open, and the edit has a changed text
    // typed in first, so an edit that was applied by mistake would show on screen, in the file or
    // as a request.
    const QString script =
        openChatSteps(400, 760) + QStringLiteral("waitText bubbleText 不客气，老师。\n"
                                                 "expect thinkingText visible false\n"
                                                 "click thinkingToggle\n"
                                                 "waitText thinkingText 老师问作业，我得查一下笔记。\n"
                                                 "rightClickText bubbleText 不客气，老师。\n"
                                                 "waitFor messageMenu\n"
                                                 "expect messageMenu_copy visible true\n"
                                                 "expect messageMenu_regenerate visible true\n"
                                                 "expect messageMenu_delete visible true\n"
                                                 "expect messageMenu_edit visible false\n"
                                                 "wait 300\n"
                                                 "grab %1/corrections_menu_dark_narrow.png\n"
                                                 "click messageMenu_delete\n"
                                                 "waitText confirmText 确定删除这条消息吗？\n"
                                                 "click confirmNo\n"
                                                 "waitUntil confirmDialog visible false\n"
                                                 "expectText bubbleText 不客气，老师。\n"
                                                 "rightClickText bubbleText 今天的作业是什么？\n"
                                                 "waitFor messageMenu\n"
                                                 "click messageMenu_edit\n"
                                                 "waitFor editMessageDialog\n"
                                                 "type editMessageInput 明天的作业呢？\n"
                                                 "wait 300\n"
                                                 "grab %1/corrections_edit_dark_narrow.png\n"
                                                 "click editMessageCancel\n"
                                                 "waitUntil editMessageDialog visible false\n"
                                                 "expectText bubbleText 今天的作业是什么？\n"
                                                 "expectText bubbleText 数学第三章的练习\n"
                                                 "expectNoText bubbleText 明天的作业呢？\n"
                                                 "quit\n")
                                      .arg(shots);
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // Looks at the completion path alone, because the application may still ask for the list of
    // models.
    for (const auto& request : model.requests()) EXPECT_NE(request.path, "/v1/chat/completions");
    // Compares the whole conversation, including the reasoning and the order of keys, and so
    // catches changes that the visible texts would not show.
    EXPECT_EQ(savedJson(conversationPath(root)), messages);
    const QImage menu = screenshot(QStringLiteral("corrections_menu_dark_narrow.png"));
    EXPECT_EQ(menu.size(), QSize(400, 760));
    // The upper limit tells a dark window from a light one; the light theme's test expects more
    // than 0.5.
    EXPECT_LT(meanLuminance(menu), 0.35);
}

// Escape closes an open message menu as it closes a dialog, and only that: the page stays until
// the next Escape.
TEST(EndToEndCorrections, EscapeClosesTheMenuOnly) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("corrections_escape"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedCatalogueCache(root);
    seedChat(root, Json::array({teacherMessage("在吗？"), studentMessage("在的，老师。")}));

    // The fixed wait gives a page that wrongly reacted to the first Escape time to slide away
    // before the depth is checked. Depth 2 is the chat above the home page; the second Escape
    // brings it to 1.
    const QString script = openChatSteps(900, 820) + QStringLiteral("waitText bubbleText 在的，老师。\n"
                                                                    "rightClickText bubbleText 在的，老师。\n"
                                                                    "waitFor messageMenu\n"
                                                                    "key messageMenu Escape\n"
                                                                    "waitUntil messageMenu visible false\n"
                                                                    "wait 500\n"
                                                                    "expect pageStack depth 2\n"
                                                                    "expect aiChatPage visible true\n"
                                                                    "key aiInput Escape\n"
                                                                    "waitUntil pageStack depth 1\n"
                                                                    "quit\n");
    const AppRun run = runScript(home, remote, providerPreferences(model), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

}  // namespace
