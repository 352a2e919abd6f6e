/*
 * Common ground for the chat tests: a readable printer for QString, a signal counter and a fixture
 * that points the data root to a folder of the test's own. SetUp leaves the chat list unloaded; a
 * test that needs chats calls loadList(), which writes the list file and then loads the shared
 * store from it. Students and chats go into the services that the code under test uses as well.
 */
#pragma once

#include "chat/ChatListStore.h"
#include "chat/DataManagement.h"
#include "chat/OpenConversation.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillo::test {

// Counts emissions of one signal while it lives.
class SignalCounter {
public:
    template <typename Sender, typename Signal>
    SignalCounter(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    // Receiver of the connection. Qt drops the connection when this object is destroyed, so a
    // later signal cannot reach a counter that is gone.
    QObject m_context;
    int m_count = 0;
};

using Json = nlohmann::ordered_json;

// A fresh data root, empty shared stores and a scripted Interaction for every test.
class ChatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The root lies one level below the folder made for the test, so a test can also place
        // files around it.
        root =
            TempHome::makeDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())) +
            QStringLiteral("/Quillo-AI");
        QDir().mkpath(root);
        DataRoot::set(root);
    }
    void TearDown() override { spinEventLoop(0); }

    static void addStudent(qint64 id, const QString& name = QString()) {
        EStudent s =
            EStudent::custom(id, QString(), name.isEmpty() ? QStringLiteral("学生%1").arg(id) : name, QString());
        quillo::test::services().catalogue().mutableCatalogue().put(std::move(s));
    }

    static Json readFile(const QString& path) { return Json::parse(readBytes(path).toStdString()); }

    // The uid is worked into the name and title, so that rows can be told apart: "A" gives the
    // title "标题A".
    static ChatTile tile(const QString& uid, qint64 sender = 120) {
        ChatTile t;
        t.senderId = sender;
        t.chatTileUID = uid;
        t.chatTileName = QStringLiteral("名") + uid;
        t.tileTitle = QStringLiteral("标题") + uid;
        t.tileSubtitle = QStringLiteral("副标题");
        t.unreadNum = 2;
        return t;
    }

    // Writes a chat list file and loads it into the shared store.
    void loadList(const std::vector<ChatTileGroup>& groups) {
        writeBytes(ChatListStore::listPath(), QByteArray::fromStdString(chatListJson(groups).dump()));
        // load() returns an optional that is empty on success.
        ASSERT_FALSE(runTask(quillo::test::services().chatList().load()).has_value());
    }

    QString root;
    ScriptedInteraction ui;
};

}  // namespace quillo::test
