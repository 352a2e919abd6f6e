#include "EndToEndFixture.h"

#include <atomic>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;

// A name that is markup: shown as markup it would fetch its picture (and crash the controls that
// draw their text through the style's label).
std::string markup(const LoopbackServer& server, const char* what) {
    return "<img src=" + server.baseUrl().toStdString() + "/markup/" + what + ".png>";
}

// A student, a group, a chat and a model whose names are markup pictures on a loopback server,
// through the real binary: the chat list, the chat, its configuration with the model list, and
// the picker show them as characters and nothing asks for the pictures.
TEST(EndToEndPlainText, NamesThatAreMarkupAreShownAsCharactersAndFetchNothing) {
    Remote remote;
    LoopbackServer model;
    std::atomic<int> pictureRequests = 0;
    model.get("/markup/.*", [&](const httplib::Request&, httplib::Response& res) {
        ++pictureRequests;
        LoopbackServer::sendWhole(res, 404, "{}");
    });
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("plaintext"));
    const QString root = home + QStringLiteral("/Quillo-AI");

    Json students = wikiStudents(studentId);
    students[0]["givenName"]["cn"] = students[0]["givenName"]["nm"] = markup(model, "given");
    students[0]["familyName"]["cn"] = students[0]["familyName"]["nm"] = markup(model, "family");
    writeCatalogueCache(root, students);
    // Markup without a blank, so the script can name the group's row.
    const std::string groupName = "<b>组</b>";
    const Json tile = {{"senderId", studentId},
                       {"chatTileUID", "S1"},
                       {"chatTileName", markup(model, "tile")},
                       {"tileTitle", markup(model, "title")},
                       {"tileSubtitle", markup(model, "subtitle")},
                       {"unreadNum", 0},
                       {"storageInfo", {{"isAI", true}}}};
    quillo::test::writeBytes(
        root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
        QByteArray::fromStdString(Json::array({{{"groupName", groupName}, {"chatTiles", {tile}}}}).dump()));
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/S1.json"), "[]");

    model.reply("GET", "/v1/models", 200,
                Json{{"data", Json::array({Json{{"id", markup(model, "listed")}}, Json{{"id", "m1"}}})}}.dump());
    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                              {"model", markup(model, "model")}}}};
    const Json preferences = {
        {"applyLandscape", false}, {"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};

    const QString group = QString::fromStdString(groupName);
    const QString shots = screenshotFolder();
    const QString script = QStringLiteral("waitFor homeNarrow 30000\n"
                                          "waitUntil homeNarrow y 0\n"
                                          "resize 900 820\n"
                                          "waitFor group_%1\n"
                                          "waitFor notificationCard\n"
                                          "waitUntil notificationCard visible false 15000\n"
                                          "click group_%1\n"
                                          "waitFor chat_S1\n"
                                          "waitUntil pageStack busy false\n"
                                          "wait 500\n"
                                          "grab %2/plaintext_list.png\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil pageStack busy false\n"
                                          "wait 500\n"
                                          "grab %2/plaintext_chat.png\n"
                                          "click aiSettingsButton\n"
                                          "waitFor aiConfigDialog\n"
                                          "wait 1500\n"
                                          "grab %2/plaintext_config.png\n"
                                          "click aiConfigCancel\n"
                                          "waitUntil aiConfigDialog visible false\n"
                                          "key aiInput Escape\n"
                                          "waitUntil pageStack depth 1\n"
                                          "click fabButton\n"
                                          "waitFor fabAction_AI聊天\n"
                                          "wait 300\n"
                                          "grab %2/plaintext_fab.png\n"
                                          "click fabAction_AI聊天\n"
                                          "waitFor studentPickerPage\n"
                                          "waitFor student_10000\n"
                                          "waitUntil pageStack busy false\n"
                                          "wait 500\n"
                                          "grab %2/plaintext_picker.png\n"
                                          "quit\n")
                               .arg(group, shots);
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit"))) << run.output.toStdString();
    // Every page it walked loaded without a QML error (a route's argument the page lacks, a
    // binding that fails).
    for (const QString& line : run.output.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("qrc:/")) || line.contains(QStringLiteral("TypeError")))
            << line.toStdString();
    // The model list was asked for: the configuration dialog had the markup id to show.
    bool listed = false;
    for (const auto& request : model.requests()) listed = listed || request.path == "/v1/models";
    EXPECT_TRUE(listed);
    EXPECT_EQ(pictureRequests, 0);
}

}  // namespace
