#include "EndToEndFixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <string>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;
const char* const galleryGroup = "初始立绘差分";
const char* const reply = "# 今日笔记\n\n老师好！这是我写的代码：\n\n```cpp\nint main() { return 0; }\n```\n";

// The student wiki's catalogue as the last synchronisation left it: enough students for the cache
// to count as whole, the first of them with expression pictures on the loopback server.
void seedCatalogueCache(const QString& root, const QString& pictureBase) {
    Json students = wikiStudents(studentId);
    const std::string base = pictureBase.toStdString() + "/pictures/";
    students[0]["gallery"] = Json::array(
        {{{"title", galleryGroup}, {"images", {base + "hoshino_spr_00.png", base + "hoshino_spr_03.png"}}}});
    writeCatalogueCache(root, students);
}

QByteArray pngOf(const QColor& colour) {
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Json toolCall(const std::string& id, const std::string& name, const Json& arguments) {
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments.dump()}}}};
}

// The tool results of a request, in order.
std::vector<Json> toolResults(const std::string& body) {
    std::vector<Json> results;
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return results;
    for (const Json& message : request.value("messages", Json::array()))
        if (message.value("role", "") == "tool")
            results.push_back(Json::parse(message.value("content", "{}"), nullptr, false));
    return results;
}

// A whole conversation through the real binary on the narrow home: a new group, an AI chat with
// a student picked for it, a text sent with Enter; the model lists the student's expression
// pictures, sends one of them and answers in Markdown. The status line counts the tools while the
// answer is awaited; the reply, the picture and the files hold; after going back home the chat
// opens again from the list with both.
TEST(EndToEndConversation, TwoToolPassesMarkdownReplyAndReopen) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("conversation"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    const QString statusShot = shots + QStringLiteral("/conversation_status.png");
    QFile::remove(statusShot);
    seedCatalogueCache(root, model.baseUrl());

    const QByteArray picture = pngOf(QColor(0xf4, 0x8f, 0xb1));
    model.get("/pictures/.*", [picture](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 200, picture.toStdString(), "image/png");
    });
    // The model's three passes, told apart by the tool results the request carries.
    model.post("/v1/chat/completions", [statusShot](const httplib::Request& req, httplib::Response& res) {
        const std::vector<Json> results = toolResults(req.body);
        Json message;
        if (results.empty()) {
            message = {{"role", "assistant"},
                       {"content", "我看看有哪些表情。"},
                       {"tool_calls", {toolCall("call_1", "list_diff_images", Json::object())}}};
        } else if (results.size() == 1) {
            // The second picture of the listing, by the tag the listing gave.
            const Json tags = results[0].value("tags", Json::array());
            const std::string tag = tags.size() > 1 ? tags[1].get<std::string>() : std::string("没有列出");
            message = {{"role", "assistant"},
                       {"content", nullptr},
                       {"tool_calls", {toolCall("call_2", "send_diff_image", {{"tag", tag}})}}};
        } else {
            // Held back until the script has captured the status line of the running reply.
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(statusShot) && clock.elapsed() < 60000) QThread::msleep(20);
            message = {{"role", "assistant"}, {"content", reply}};
        }
        LoopbackServer::sendWhole(res, 200, completion(message).dump());
    });

    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    const Json preferences = {
        {"applyLandscape", false}, {"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};

    const QString script = QStringLiteral("waitFor homeNarrow 30000\n"
                                          "waitUntil homeNarrow y 0\n"
                                          "resize 900 820\n"
                                          "click fabButton\n"
                                          "waitFor fabAction_添加分组\n"
                                          "wait 300\n"
                                          "click fabAction_添加分组\n"
                                          "waitFor groupNameField\n"
                                          "type groupNameField 课堂\n"
                                          "click addGroupConfirm\n"
                                          "waitUntil addGroupDialog visible false\n"
                                          "waitFor group_课堂\n"
                                          "click group_课堂\n"
                                          "wait 300\n"
                                          "click fabButton\n"
                                          "waitFor fabAction_AI聊天\n"
                                          "wait 300\n"
                                          "click fabAction_AI聊天\n"
                                          "waitFor studentPickerPage\n"
                                          "waitFor student_10000\n"
                                          // Pages take no input while they slide in.
                                          "waitUntil pageStack busy false\n"
                                          "click student_10000\n"
                                          // The new chat's name carries its identifier, which the script cannot know.
                                          "waitFor chat_*\n"
                                          "waitUntil pageStack depth 1\n"
                                          "waitUntil pageStack busy false\n"
                                          "click chat_*\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil pageStack busy false\n"
                                          "waitUntil aiEmptyText visible true\n"
                                          "type aiInput 你好\n"
                                          "key aiInput Return\n"
                                          "waitText bubbleText 你好\n"
                                          "expectNoText aiInput 你好\n"
                                          "waitText aiStatus 调用了 2 个工具   AI 回复中...\n"
                                          // This picture lets the model's last answer go.
                                          "grab %1/conversation_status.png\n"
                                          "waitUntil aiStatus visible false 30000\n"
                                          "waitMessages aiMessages 3\n"
                                          "waitText bubbleText 今日笔记\n"
                                          "waitText bubbleText int main() { return 0; }\n"
                                          // Drawn as Markdown: the marks are gone.
                                          "expectNoText bubbleText # 今日笔记\n"
                                          "expectNoText bubbleText ```\n"
                                          "waitUntil stickerPicture status 1\n"
                                          "wait 500\n"
                                          "grab %1/conversation.png\n"
                                          "key aiInput Escape\n"
                                          "waitUntil pageStack depth 1\n"
                                          "waitUntil pageStack busy false\n"
                                          "click chat_*\n"
                                          "waitFor aiChatPage\n"
                                          "waitMessages aiMessages 3\n"
                                          "waitText bubbleText 你好\n"
                                          "waitText bubbleText 今日笔记\n"
                                          "waitText bubbleText int main() { return 0; }\n"
                                          "waitUntil stickerPicture status 1\n"
                                          "wait 500\n"
                                          "grab %1/conversation_reopened.png\n"
                                          "quit\n")
                               .arg(shots);
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    // Three passes: a listing, a send with a tag of that listing, the answer.
    std::vector<quillo::test::RecordedRequest> completions;
    int pictureFetches = 0;
    for (const auto& request : model.requests()) {
        if (request.path == "/v1/chat/completions") completions.push_back(request);
        if (request.path.rfind("/pictures/", 0) == 0) {
            ++pictureFetches;
            EXPECT_EQ(request.path, "/pictures/hoshino_spr_03.png");
        }
    }
    ASSERT_EQ(completions.size(), 3u) << run.output.toStdString();
    EXPECT_EQ(pictureFetches, 1);
    const Json first = Json::parse(completions[0].body, nullptr, false);
    ASSERT_TRUE(first.is_object()) << completions[0].body;
    EXPECT_EQ(first["model"], "m1");
    EXPECT_EQ(first["tool_choice"], "auto");
    EXPECT_EQ(first["tools"].size(), 5u);
    EXPECT_NE(first["messages"][0]["content"].get<std::string>().find("工具纪律"), std::string::npos);
    EXPECT_EQ(first["messages"].back(), Json({{"role", "user"}, {"content", "你好"}}));
    const std::vector<Json> sent = toolResults(completions[2].body);
    ASSERT_EQ(sent.size(), 2u) << completions[2].body;
    EXPECT_EQ(sent[0]["tags"], Json({std::string(galleryGroup) + "#1", std::string(galleryGroup) + "#2"}))
        << sent[0].dump();
    EXPECT_EQ(sent[1]["ok"], true) << sent[1].dump();
    EXPECT_EQ(sent[1]["emotion"], "开心") << sent[1].dump();

    // The chat is in the new group, and its conversation file holds the exchange: the teacher's
    // text, the reply as the model's own text, then the picture the model sent. A run that ends
    // with a reply keeps its tool record in the model context only.
    const Json groups = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    ASSERT_TRUE(groups.is_array() && !groups.empty()) << groups.dump();
    ASSERT_EQ(groups.back()["groupName"], "课堂") << groups.dump();
    ASSERT_EQ(groups.back()["chatTiles"].size(), 1u) << groups.dump();
    const QString uid = QString::fromStdString(groups.back()["chatTiles"][0]["chatTileUID"].get<std::string>());
    EXPECT_EQ(groups.back()["chatTiles"][0]["senderId"], studentId);

    const Json conversation = savedJson(root + QStringLiteral("/AIChat/%1.json").arg(uid));
    ASSERT_TRUE(conversation.is_array()) << conversation.dump();
    ASSERT_EQ(conversation.size(), 3u) << conversation.dump();
    const Json& teacher = conversation[0];
    EXPECT_EQ(teacher["senderId"], 1);
    EXPECT_EQ(teacher["messageType"], 0);
    EXPECT_EQ(teacher["messageContentList"], Json({"你好"}));
    const Json& answer = conversation[1];
    EXPECT_EQ(answer["senderId"], studentId);
    EXPECT_EQ(answer["messageType"], 100);
    EXPECT_EQ(answer["sendMessageName"], "小春");
    EXPECT_EQ(answer["messageContentList"], Json({reply}));
    const Json& sentPicture = conversation[2];
    EXPECT_EQ(sentPicture["senderId"], studentId);
    EXPECT_EQ(sentPicture["messageType"], 0);
    ASSERT_EQ(sentPicture["messageContentList"].size(), 1u) << sentPicture.dump();
    const QString item = QString::fromStdString(sentPicture["messageContentList"][0].get<std::string>());
    ASSERT_TRUE(item.startsWith(QStringLiteral("IMG:://"))) << item.toStdString();
    const QFileInfo cached(item.mid(7));
    EXPECT_EQ(cached.absolutePath(), root + QStringLiteral("/PictureCache/Messages"));
    EXPECT_TRUE(cached.fileName().startsWith(QStringLiteral("ai_diff_10000_"))) << item.toStdString();
    EXPECT_EQ(cached.suffix(), QStringLiteral("png"));
    QFile cachedFile(cached.absoluteFilePath());
    ASSERT_TRUE(cachedFile.open(QIODevice::ReadOnly)) << item.toStdString();
    EXPECT_EQ(cachedFile.readAll(), picture);
    for (const Json& message : conversation)
        EXPECT_EQ(message.dump().find("工具调用记录"), std::string::npos) << message.dump();

    // The listing named the pictures' moods; they are the conversation's labels from now on.
    const Json config = savedJson(root + QStringLiteral("/AIChat/%1_key.json").arg(uid));
    EXPECT_EQ(config["imageTags"],
              Json({{std::string(galleryGroup) + "#1", "默认"}, {std::string(galleryGroup) + "#2", "开心"}}))
        << config.dump();

    // What a user saw: the status line while the answer was awaited, the conversation, the same
    // conversation opened again.
    const QImage status = screenshot(QStringLiteral("conversation_status.png"));
    const QImage shown = screenshot(QStringLiteral("conversation.png"));
    const QImage reopened = screenshot(QStringLiteral("conversation_reopened.png"));
    EXPECT_EQ(shown.size(), QSize(900, 820));
    EXPECT_EQ(reopened.size(), shown.size());
    EXPECT_EQ(status.size(), shown.size());
    EXPECT_GT(meanLuminance(shown), 0.5);
}

}  // namespace
