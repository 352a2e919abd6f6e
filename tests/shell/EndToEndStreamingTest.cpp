#include "EndToEndFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;
constexpr int longParagraphs = 24;
const char* const chatUid = "S1";

// The student wiki's catalogue as the last synchronisation left it (enough students for the
// cache to count as whole), without expression pictures, so a reply is all a run shows.
void seedCatalogueCache(const QString& root) {
    Json students = wikiStudents(studentId);
    writeCatalogueCache(root, students);
}

// One AI chat with the student in the default group, its conversation still empty.
void seedChat(const QString& root) {
    const Json tile = {
        {"senderId", studentId}, {"chatTileUID", chatUid}, {"chatTileName", "小春"},         {"tileTitle", "小春"},
        {"tileSubtitle", ""},    {"unreadNum", 0},         {"storageInfo", {{"isAI", true}}}};
    const Json groups = Json::array({{{"groupName", "默认分组"}, {"chatTiles", {tile}}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/%1.json").arg(QString::fromLatin1(chatUid)), "[]");
}

std::string textEvent(const std::string& text) {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", text}}}}})}}.dump();
}
std::string finishEvent() {
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}
        .dump();
}

// A streamed answer: its events, and before event number `pauseAt` a wait until `resume` says
// so, the connection goes or the test is over.
struct Streamed {
    std::vector<std::string> events;
    std::size_t pauseAt = std::size_t(-1);
    std::function<bool()> resume = [] { return false; };
};

void sendStreamed(httplib::Response& res, Streamed streamed, std::shared_ptr<std::atomic<bool>> over) {
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("text/event-stream",
                                     [streamed = std::move(streamed), next, over](size_t, httplib::DataSink& sink) {
                                         if (*next == streamed.pauseAt) {
                                             QElapsedTimer clock;
                                             clock.start();
                                             while (!streamed.resume()) {
                                                 if (!sink.is_writable() || *over || clock.elapsed() > 60000)
                                                     return false;
                                                 QThread::msleep(20);
                                             }
                                         }
                                         if (*next == streamed.events.size()) {
                                             sink.done();
                                             return true;
                                         }
                                         const std::string line = "data: " + streamed.events[(*next)++] + "\n\n";
                                         return sink.write(line.data(), line.size());
                                     });
}

// A reply drawn while it streams in, then two replies stopped halfway, one with the stop button
// and one with Escape in the input; the page stays, the stopped text stays with its note, and
// the conversation file keeps it. Escape with no reply running leaves the page.
void runStreamingConversation(const nlohmann::ordered_json& theme, const QString& suffix) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("streaming") + suffix);
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    const QString midShot = shots + QStringLiteral("/streaming_mid%1.png").arg(suffix);
    QFile::remove(midShot);
    seedCatalogueCache(root);
    seedChat(root);

    // The configuration dialog asks for the model list.
    model.reply("GET", "/v1/models", 200, Json{{"data", Json::array({Json{{"id", "m1"}}})}}.dump());
    auto over = std::make_shared<std::atomic<bool>>(false);
    auto turns = std::make_shared<std::atomic<int>>(0);
    model.post("/v1/chat/completions", [midShot, over, turns](const httplib::Request&, httplib::Response& res) {
        const int turn = (*turns)++;
        Streamed streamed;
        if (turn == 0) {
            // The code block is held back until the script has captured the reply half drawn.
            streamed.events = {textEvent("# 今日笔记"),
                               textEvent("\n\n老师好！"),
                               textEvent("这是我写的"),
                               textEvent("代码：\n\n"),
                               textEvent("```cpp\nint main() { return 0; }\n```\n"),
                               finishEvent(),
                               "[DONE]"};
            streamed.pauseAt = 4;
            streamed.resume = [midShot] { return QFileInfo::exists(midShot); };
        } else {
            // The rest never comes: the user stops it. The second reply grows longer than the
            // screen.
            if (turn == 1) {
                streamed.events = {textEvent("好的，"), textEvent("我慢慢说")};
                for (int i = 1; i <= longParagraphs; ++i)
                    streamed.events.push_back(textEvent("\n\n第 " + std::to_string(i) + " 段：慢慢说。"));
            } else {
                streamed.events = {textEvent("第三次"), textEvent("回答")};
            }
            streamed.pauseAt = streamed.events.size();
            streamed.events.insert(streamed.events.end(), {textEvent("永远不会到达"), finishEvent(), "[DONE]"});
        }
        sendStreamed(res, std::move(streamed), over);
    });

    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    Json preferences = {
        {"applyLandscape", false}, {"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};
    preferences.update(theme);

    // Streaming is on unless the conversation turned it off.
    const QString script = openChatSteps(900, 820) +
                           QStringLiteral("click aiSettingsButton\n"
                                          "waitFor aiConfigDialog\n"
                                          "expect aiStreamSwitch checked true\n"
                                          "wait 300\n"
                                          "grab %1/streaming_config%2.png\n"
                                          "click aiConfigCancel\n"
                                          "waitUntil aiConfigDialog visible false\n"
                                          "expect aiStopButton visible false\n"
                                          "type aiInput 你好\n"
                                          "key aiInput Return\n"
                                          // Half the reply is drawn, as Markdown, while the service holds the rest.
                                          "waitText draftText 这是我写的代码\n"
                                          "expectText draftText 今日笔记\n"
                                          "expectNoText draftText # 今日笔记\n"
                                          "expectNoText draftText int main\n"
                                          "expect aiSendButton visible false\n"
                                          "expect aiStopButton visible true\n"
                                          "wait 200\n"
                                          "grab %1/streaming_mid%2.png\n"
                                          "waitText bubbleText int main() { return 0; }\n"
                                          "waitUntil aiStopButton visible false 30000\n"
                                          "expect aiSendButton visible true\n"
                                          "expectNoText bubbleText ```\n"
                                          "waitUntil aiDraft visible false\n"
                                          "wait 300\n"
                                          "grab %1/streaming_done%2.png\n"
                                          // The stop button ends the second reply where it is.
                                          "type aiInput 慢慢说\n"
                                          "key aiInput Return\n"
                                          "waitText draftText 第 24 段\n"
                                          // The list follows the reply as it grows.
                                          "waitUntil aiMessages atYEnd true\n"
                                          "wait 200\n"
                                          "grab %1/streaming_long%2.png\n"
                                          "click aiStopButton\n"
                                          "waitText bubbleText （已停止）\n"
                                          "waitUntil aiStopButton visible false 30000\n"
                                          "waitUntil aiDraft visible false\n"
                                          // Escape in the input ends the third and leaves the page where it is.
                                          "type aiInput 再来\n"
                                          "key aiInput Return\n"
                                          "waitText draftText 第三次回答\n"
                                          "key aiInput Escape\n"
                                          "waitUntil aiStopButton visible false 30000\n"
                                          "waitText bubbleText 第三次回答\n"
                                          "wait 500\n"
                                          "expect aiChatPage visible true\n"
                                          "expect pageStack depth 2\n"
                                          "grab %1/streaming_stopped%2.png\n"
                                          // With no reply running, Escape goes back as anywhere else.
                                          "key aiInput Escape\n"
                                          "waitUntil pageStack depth 1\n"
                                          "quit\n")
                               .arg(shots, suffix);
    const AppRun run = runScript(home, remote, preferences, script);
    *over = true;
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    // Every request asked for a stream.
    int completions = 0;
    for (const auto& request : model.requests()) {
        if (request.path != "/v1/chat/completions") continue;
        ++completions;
        const Json body = Json::parse(request.body, nullptr, false);
        EXPECT_EQ(body.value("stream", false), true) << request.body;
    }
    EXPECT_EQ(completions, 3);

    // The file holds the whole reply, and each stopped reply as far as it came, with its note.
    const Json conversation = savedJson(root + QStringLiteral("/AIChat/%1.json").arg(QString::fromLatin1(chatUid)));
    ASSERT_TRUE(conversation.is_array()) << conversation.dump();
    ASSERT_EQ(conversation.size(), 6u) << conversation.dump();
    EXPECT_EQ(conversation[1]["messageContentList"],
              Json({"# 今日笔记\n\n老师好！这是我写的代码：\n\n```cpp\nint main() { return 0; }\n```\n"}));
    std::string longReply = "好的，我慢慢说";
    for (int i = 1; i <= longParagraphs; ++i) longReply += "\n\n第 " + std::to_string(i) + " 段：慢慢说。";
    EXPECT_EQ(conversation[3]["messageContentList"], Json({longReply + "\n\n（已停止）"}));
    EXPECT_EQ(conversation[5]["messageContentList"], Json({"第三次回答\n\n（已停止）"}));
    for (const int row : {1, 3, 5}) EXPECT_EQ(conversation[row]["senderId"], studentId);

    const QImage mid = screenshot(QStringLiteral("streaming_mid%1.png").arg(suffix));
    const QImage stopped = screenshot(QStringLiteral("streaming_stopped%1.png").arg(suffix));
    EXPECT_EQ(mid.size(), QSize(900, 820));
    EXPECT_EQ(stopped.size(), mid.size());
}

TEST(EndToEndStreaming, ReplyDrawnWhileItArrivesThenStopped) {
    runStreamingConversation(Json::object(), QString());
    EXPECT_GT(meanLuminance(screenshot(QStringLiteral("streaming_mid.png"))), 0.5);
}

TEST(EndToEndStreaming, ReplyDrawnWhileItArrivesThenStoppedDark) {
    runStreamingConversation({{"themeIndex", 99}, {"darkModeOption", 1}, {"customAppThemeColor", {"126", "87", "194"}}},
                             QStringLiteral("_dark"));
    EXPECT_LT(meanLuminance(screenshot(QStringLiteral("streaming_mid_dark.png"))), 0.35);
}

}  // namespace
