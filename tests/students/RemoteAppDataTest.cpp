/*
 * Checks what fetchRemoteAppData does with a good answer, a malformed one and no answer.
 * QUILLO_SERVER points the fetch at a loopback server, and the results show in the catalogue's
 * school list, the copy under the data root, the toasts and the log.
 */
#include "StudentTestSupport.h"

#include "students/CatalogueLoading.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

using namespace quillo;
using namespace quillo::test;

namespace {

TEST(RemoteAppData, ReplacesTheSchoolListAndKeepsAWrittenOnlyCopy) {
    freshDataRoot("appdata");
    LoopbackServer server;
    const std::string body = R"({"schoolList":["远方学园"],"adtitle":"","adcontent":"","adimage":""})";
    server.reply("GET", "/datas/appDatas.json", 200, body);
    // Environment variables belong to the whole process, so the test unsets this one at its end;
    // later tests would otherwise inherit the address.
    qputenv("QUILLO_SERVER", server.baseUrl().toUtf8());
    ScriptedInteraction ui;
    StudentCatalogue catalogue{nullptr};
    catalogue.setSchoolList({"本地学园"});

    runTask(fetchRemoteAppData(catalogue));
    EXPECT_EQ(catalogue.schoolList(), QStringList{"远方学园"});
    const QString copy = dataPath("Resources", "appDatas.json");
    EXPECT_EQ(readText(copy).toStdString(), body);

    // An existing copy is never rewritten.
    writeText(copy, "old");
    runTask(fetchRemoteAppData(catalogue));
    EXPECT_EQ(readText(copy), "old");
    EXPECT_TRUE(ui.toasts.isEmpty());

    // Not an object: nothing changes.
    server.reply("GET", "/datas/appDatas.json", 200, "[1]");
    // Puts back a value that differs from the fetched one, so an unwanted replacement would show.
    catalogue.setSchoolList({"本地学园"});
    runTask(fetchRemoteAppData(catalogue));
    EXPECT_EQ(catalogue.schoolList(), QStringList{"本地学园"});
    qunsetenv("QUILLO_SERVER");
}

TEST(RemoteAppData, AnUnreachableServerIsToldOnce) {
    freshDataRoot("offline");
    // The port is read while the server lives; leaving the inner block destroys the server before
    // its address is used.
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    qputenv("QUILLO_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    ScriptedInteraction ui;
    LogCapture log;
    StudentCatalogue catalogue{nullptr};
    runTask(fetchRemoteAppData(catalogue));
    EXPECT_EQ(ui.toasts, QStringList{"网络请求异常，请稍后再试"});
    // Stops here on a wrong count, because lines[0] below needs an entry.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("发送请求异常:"));
    EXPECT_FALSE(QFileInfo::exists(dataPath("Resources", "appDatas.json")));
    qunsetenv("QUILLO_SERVER");
}

}  // namespace
