/*
 * Runs the real application against a fake chat model and checks that a fact saved in one chat
 * reaches another, and that an edit replaces it. The model's handler condenses a request body with
 * asked(), stores the result in a vector behind a mutex and picks its answer from the last
 * message. Seeded files must be in place before runScript; the stored requests are compared by
 * position once it has returned, followed by the notebook file on disk.
 */
#include "EndToEndFixture.h"

#include <mutex>
#include <string>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

// First id of the seeded catalogue, so it belongs to 小春, whose name the toast must show. The
// notebook path at the end, Memory/10000.json, spells it out by hand: change both together.
constexpr qint64 studentId = 10000;

// The system message and the last message of a request.
struct Asked {
    std::string system;
    std::string last;
    bool hasToolResult = false;
};

// A body that is not JSON parses to a discarded value instead of throwing, fails the is_object
// check and yields an empty Asked. The first message is taken as the system one without a look at
// its role.
Asked asked(const std::string& body) {
    Asked out;
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("messages") || request["messages"].empty()) return out;
    const Json& messages = request["messages"];
    out.system = messages[0].value("content", "");
    const Json& last = messages.back();
    out.hasToolResult = last.value("role", "") == "tool";
    // Content can be null, as in an assistant message that only carries tool calls, so it is read
    // only when it is a string; otherwise last stays empty.
    if (last.contains("content") && last["content"].is_string()) out.last = last["content"].get<std::string>();
    return out;
}

// The model remembers a fact in one chat; the next request of another chat with the same student
// carries it in its system message; the teacher corrects it on the notebook screen, reached by a
// tap on the notice, and the next request carries the correction.
TEST(EndToEndMemory, RememberedInOneChatKnownInTheNextAndCorrectedByTheTeacher) {
    Remote remote;
    LoopbackServer model;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("memory"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    // Two chats with the same student, no messages yet.
    writeCatalogueCache(root, wikiStudents(studentId));
    writeAiChats(root, studentId, {"S1", "S2"});

    std::mutex mutex;
    std::vector<Asked> requests;
    model.post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        const Asked request = asked(req.body);
        {
            // The handler runs outside the test's thread, which later reads the same vector. The
            // lock covers just the push; the answer is built without it.
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        Json message;
        // A tool result is ruled out first, so the follow-up cannot trigger a second call whatever
        // text it carries. 我最喜欢草莓蛋糕了 leads to the remember call, the request ending in the tool
        // result gets 记住啦，老师！, and 你还记得吗 fits neither branch and comes back as 回答：你还记得吗.
        if (!request.hasToolResult && request.last.find("草莓蛋糕") != std::string::npos) {
            const Json call = {{"id", "call_1"},
                               {"type", "function"},
                               {"function", {{"name", "remember"}, {"arguments", R"({"text":"老师最喜欢草莓蛋糕"})"}}}};
            message = {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}};
        } else if (request.hasToolResult) {
            message = {{"role", "assistant"}, {"content", "记住啦，老师！"}};
        } else {
            message = {{"role", "assistant"}, {"content", "回答：" + request.last}};
        }
        LoopbackServer::sendWhole(res, 200, completion(message).dump());
    });

    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    const Json preferences = {{"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};

    // The 回答： prefix tells the model's bubble from the teacher's own with the same words. Waiting
    // for aiEmptyText after the click on chat_S2 makes sure the empty chat has replaced S1 before
    // anything is typed. 那现在呢 follows without another click on a chat, so it goes to S2 too.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "resize 1400 900\n"
                                          "waitFor group_默认分组\n"
                                          "click group_默认分组\n"
                                          "waitFor chat_S1\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil aiEmptyText visible true\n"
                                          "type aiInput 我最喜欢草莓蛋糕了\n"
                                          "key aiInput Return\n"
                                          "waitText toastText 小春记住了：老师最喜欢草莓蛋糕\n"
                                          "expect toastHint visible true\n"
                                          "grab %1/memory_toast.png\n"
                                          "waitText bubbleText 记住啦，老师！\n"
                                          // The other chat with her knows it.
                                          "click chat_S2\n"
                                          "waitUntil aiEmptyText visible true\n"
                                          "type aiInput 你还记得吗\n"
                                          "key aiInput Return\n"
                                          "waitText bubbleText 回答：你还记得吗\n"
                                          // The notebook, from the chat's configuration.
                                          "click aiSettingsButton\n"
                                          "waitFor aiConfigDialog\n"
                                          "wait 300\n"
                                          "expect aiSharedMemorySwitch checked true\n"
                                          "click aiStudentMemoryButton\n"
                                          "waitFor studentMemoryPage\n"
                                          "waitText memoryText_m1 老师最喜欢草莓蛋糕\n"
                                          "grab %1/memory_notebook.png\n"
                                          "click memoryEdit_m1\n"
                                          "waitFor memoryEditField\n"
                                          "type memoryEditField 老师最喜欢蓝莓蛋糕\n"
                                          "click memoryEditOk\n"
                                          "waitText memoryText_m1 老师最喜欢蓝莓蛋糕\n"
                                          "grab %1/memory_corrected.png\n"
                                          "click backButton\n"
                                          "waitUntil pageStack depth 1\n"
                                          "waitUntil pageStack busy false\n"
                                          "type aiInput 那现在呢\n"
                                          "key aiInput Return\n"
                                          "waitText bubbleText 回答：那现在呢\n"
                                          "quit\n")
                               .arg(shots);
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    std::lock_guard lock(mutex);
    // Four requests: the statement, its tool result, the question in S2 and the question after the
    // edit. This is an ASSERT because the indexes below need them all.
    ASSERT_EQ(requests.size(), 4u) << run.output.toStdString();
    EXPECT_EQ(requests[0].system.find("老师最喜欢草莓蛋糕"), std::string::npos) << "nothing remembered yet";
    // The follow-up in the same turn must already carry the entry, so the system message has to be
    // built anew after the tool call, not reused from the first request.
    EXPECT_NE(requests[1].system.find("- [m1] 老师最喜欢草莓蛋糕"), std::string::npos) << requests[1].system;
    EXPECT_NE(requests[2].system.find("【你记得的事】"), std::string::npos) << requests[2].system;
    EXPECT_NE(requests[2].system.find("- [m1] 老师最喜欢草莓蛋糕"), std::string::npos) << requests[2].system;
    EXPECT_NE(requests[3].system.find("- [m1] 老师最喜欢蓝莓蛋糕"), std::string::npos) << requests[3].system;
    EXPECT_EQ(requests[3].system.find("草莓"), std::string::npos) << requests[3].system;

    const Json notebook = savedJson(root + QStringLiteral("/Memory/10000.json"));
    ASSERT_TRUE(notebook.is_array() && notebook.size() == 1) << notebook.dump();
    EXPECT_EQ(notebook[0]["text"], "老师最喜欢蓝莓蛋糕");
    // The edit was made from S2's configuration, yet the entry must keep the chat in which the
    // fact was first told.
    EXPECT_EQ(notebook[0]["chatTileUID"], "S1");
}

}  // namespace
