/*
 * Pins when the open conversation reads, writes or refuses to write its file. Opening replaces the
 * messages and clears the dirty flag, changes set the flag, and a save writes only with a chat
 * open and the flag set. A successful write clears the flag unless messages changed meanwhile; a
 * failed one keeps it for a retry. A history that could not be read is put aside under a
 * ".corrupt" name before the first save replaces it. The tests run saves to their end and compare
 * the bytes on disk, the flag and the toasts.
 */
#include "ChatTestSupport.h"
#include "support/services/TestServices.h"

#include <QFileInfo>

namespace quillo::test {
namespace {

class OpenConversationTest : public ChatFixture {
protected:
    QString path(const QString& uid = QStringLiteral("U1")) { return OpenConversation::conversationPath(uid); }
    // This refers to the shared service, so state left by one pass of a loop is still there in the
    // next.
    OpenConversation& conversation = quillo::test::services().conversation();
};

TEST_F(OpenConversationTest, UnreadableFilesOpenEmpty) {
    struct Case {
        const char* name;
        QByteArray content;  // empty name of case "missing" writes nothing
    };
    // Valid JSON that is not an array counts as unreadable too, and "empty" differs from "missing"
    // in that a file of zero bytes does exist.
    const Case cases[] = {
        {"missing", {}}, {"object", R"({"senderId":1})"}, {"broken", "[{"}, {"not utf8", "[\"\xff\xfe\"]"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // The name becomes the chat's uid and so part of a path: "not utf8" turns into "not_utf8".
        const QString uid = QString::fromUtf8(c.name).replace(' ', '_');
        if (QByteArray(c.name) != "missing") writeBytes(path(uid), c.content);
        conversation.append(ChatMessage{});  // the previous chat's messages must not linger
        conversation.open(tile(uid, 130));
        EXPECT_EQ(conversation.messageCount(), 0) << c.name;
        EXPECT_EQ(conversation.chatTileUID(), uid);
        // The 130 comes from the tile; the "object" file names sender 1 and must have no say in
        // it.
        EXPECT_EQ(conversation.senderId(), 130);
        EXPECT_FALSE(conversation.isDirty()) << "nothing opened has changed yet";
    }
    EXPECT_TRUE(ui.toasts.isEmpty()) << "the user hears of it when a save would replace the file";
}

TEST_F(OpenConversationTest, OpeningClearsTheFlagSoAnUnchangedFileIsNotRewritten) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The odd spacing in the first file would not survive being written out again, and the second
    // would be replaced by an array. Comparing bytes therefore catches any write.
    const Case cases[] = {
        {"readable", R"([ {"senderId": 130} ])"},
        {"object", R"({"senderId":1})"},
    };
    for (const Case& c : cases) {
        const QString uid = QString::fromUtf8(c.name);
        writeBytes(path(uid), c.content);
        conversation.open(tile(QStringLiteral("previous")));
        conversation.append(ChatMessage{});  // unsaved, then another chat opens (narrow layout)
        conversation.open(tile(uid));
        // The save succeeds because there is nothing to do. If the flag from the previous chat had
        // survived open(), this would replace the file just opened.
        ASSERT_TRUE(runTask(conversation.save()).ok) << c.name;
        EXPECT_EQ(readBytes(path(uid)), c.content) << c.name;
    }
}

TEST_F(OpenConversationTest, TheFirstSaveOverAnUnreadableHistoryKeepsItBeside) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The first text breaks off inside a three-byte UTF-8 character, and the second ends inside a
    // string. The third has null content, which tells the loop to put a folder where the file
    // belongs.
    const Case cases[] = {
        {"one bad byte", "[{\"senderId\":130,\"messageContentList\":[\"\xe4\xbd\"]}]"},
        {"cut tail", "[{\"senderId\":130,\"messageContentList\":[\"你好"},
        {"a folder", {}},
    };
    for (const Case& c : cases) {
        ui.toasts.clear();
        const QString uid = QString::fromUtf8(c.name).replace(' ', '_');
        if (c.content.isNull())
            writeBytes(path(uid) + QStringLiteral("/inside"), "x");
        else
            writeBytes(path(uid), c.content);
        // An earlier copy is never replaced.
        writeBytes(path(uid) + QStringLiteral(".corrupt"), "earlier");
        conversation.open(tile(uid));
        EXPECT_EQ(conversation.messageCount(), 0);
        // Without a change the conversation would be clean, and the save would never touch the
        // damaged file.
        conversation.append(ChatMessage{});
        ASSERT_TRUE(runTask(conversation.save()).ok) << c.name;
        // The new file holds just the appended message; nothing is salvaged from the damaged text.
        EXPECT_EQ(readFile(path(uid)).size(), 1u) << c.name;
        EXPECT_EQ(readBytes(path(uid) + QStringLiteral(".corrupt")), "earlier") << c.name;
        // The name ".corrupt" is already taken, so the next free number is used. A folder is moved
        // aside with its content, which is why the file inside it is looked up under the new name.
        const QString kept = path(uid) + QStringLiteral(".corrupt.1");
        EXPECT_EQ(readBytes(c.content.isNull() ? kept + QStringLiteral("/inside") : kept),
                  c.content.isNull() ? "x" : c.content)
            << c.name;
        EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("聊天记录读取失败，已保留损坏文件的副本")}) << c.name;

        // Told once: later saves just write.
        conversation.append(ChatMessage{});
        // The file on disk is now one the conversation wrote itself, so this save makes no further
        // copy and shows no toast.
        ASSERT_TRUE(runTask(conversation.save()).ok);
        EXPECT_EQ(readFile(path(uid)).size(), 2u);
        EXPECT_FALSE(QFileInfo::exists(path(uid) + QStringLiteral(".corrupt.2")));
        EXPECT_EQ(ui.toasts.size(), 1);
    }
}

TEST_F(OpenConversationTest, WithoutACopyTheSaveIsRefusedAndTheHistoryStays) {
    // With ".corrupt" added the name is longer than the file system allows: no copy can be made.
    const QString uid(246, QLatin1Char('U'));
    const QByteArray damaged = "[{\"senderId\":130,\"messageContentList\":[\"\xff\"]}]";
    // The name without a suffix still fits, so the damaged file can be written; the eight
    // characters of ".corrupt" take it past the limit.
    writeBytes(path(uid), damaged);
    conversation.open(tile(uid));
    conversation.append(ChatMessage{});
    CapturedLog log;
    // Refusing protects the only copy of the history, and the flag stays set because the new
    // message is not on disk.
    EXPECT_FALSE(runTask(conversation.save()).ok);
    EXPECT_EQ(readBytes(path(uid)), damaged);
    EXPECT_TRUE(conversation.isDirty());
    // Trying again through the user's action must refuse as well, this time with a toast.
    runTask(conversation.saveAction());
    EXPECT_EQ(readBytes(path(uid)), damaged);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("保存消息记录失败，请稍后重试"));
    bool refusedLine = false;
    // Comparing the start of the line leaves room for details after the colon.
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("损坏的文件无法备份，本次运行不再保存: "))) refusedLine = true;
    EXPECT_TRUE(refusedLine);
}

TEST_F(OpenConversationTest, UnknownKeysSurviveOpenAndSaveInPlace) {
    const QByteArray stored =
        R"([{"extra":{"x":[1,2.0]},"senderId":130,"senderSkinIndex":0,"messageType":0,"sendMessageName":"",)"
        R"("messageContentList":["第一条"],"boxAlign":false,"storageInfo":{"keep":"我"},"late":null}])";
    // The text holds keys a message does not define, before and after the known ones, and the
    // number 2.0, which must not turn into 2.
    writeBytes(path(), stored);
    conversation.open(tile(QStringLiteral("U1")));
    ASSERT_EQ(conversation.messageCount(), 1);
    ChatMessage reply;
    reply.senderId = 1;
    reply.boxAlign = true;
    reply.messageContentList = {QStringLiteral("回复")};
    conversation.append(reply);
    EXPECT_TRUE(conversation.isDirty());
    ASSERT_TRUE(runTask(conversation.save()).ok);
    EXPECT_FALSE(conversation.isDirty());
    // The expected file is the stored text without its final "]", then a comma, the new message
    // and "]". The old message must therefore come back byte for byte, with its key order. The
    // last argument of dump keeps non-ASCII text unescaped.
    EXPECT_EQ(readBytes(path()), stored.left(stored.size() - 1) + "," +
                                     QByteArray::fromStdString(reply.toJson().dump(-1, ' ', false)) + "]");
}

TEST_F(OpenConversationTest, SaveWritesOnlyWhenDirtyAndOpen) {
    // No chat open: nothing to write even when dirty.
    conversation.append(ChatMessage{});
    // Having no chat open is not a failure, but the flag stays set since nothing was stored.
    EXPECT_TRUE(runTask(conversation.save()).ok);
    EXPECT_TRUE(conversation.isDirty());
    EXPECT_FALSE(QFileInfo::exists(path()));

    // Dirty and no messages writes "[]".
    conversation.open(tile(QStringLiteral("U1")));
    // Adding and then clearing leaves zero messages with the flag set, which differs from a
    // freshly opened empty chat.
    conversation.append(ChatMessage{});
    conversation.clearMessages();
    ASSERT_TRUE(runTask(conversation.save()).ok);
    EXPECT_EQ(readBytes(path()), "[]");
    EXPECT_FALSE(conversation.isDirty());

    // Clean: the file is left alone.
    writeBytes(path(), "sentinel");
    // The text "sentinel" is not JSON, so any write by this save would show.
    ASSERT_TRUE(runTask(conversation.save()).ok);
    EXPECT_EQ(readBytes(path()), "sentinel");
}

TEST_F(OpenConversationTest, AppendDuringASaveKeepsTheConversationDirty) {
    conversation.open(tile(QStringLiteral("U1")));
    conversation.append(ChatMessage{});
    // The task starts running at the call and takes its messages then, so the append on the next
    // line comes too late for this file.
    auto first = conversation.save();
    conversation.append(ChatMessage{});
    ASSERT_TRUE(runTask(std::move(first)).ok);
    EXPECT_EQ(readFile(path()).size(), 1u) << "the save writes the messages as they were when it started";
    // Clearing the flag when the first save ends would lose the second message, as the next save
    // would then see nothing to do.
    EXPECT_TRUE(conversation.isDirty());
    ASSERT_TRUE(runTask(conversation.save()).ok);
    EXPECT_EQ(readFile(path()).size(), 2u);
    EXPECT_FALSE(conversation.isDirty());
}

TEST_F(OpenConversationTest, FailedWriteKeepsDirtySoALaterSaveRetries) {
    conversation.open(tile(QStringLiteral("U1")));
    conversation.append(ChatMessage{});
    // A non-empty folder where the file goes cannot be replaced.
    writeBytes(path() + QStringLiteral("/blocker"), "x");
    CapturedLog log;
    EXPECT_FALSE(runTask(conversation.save()).ok);
    EXPECT_TRUE(conversation.isDirty());
    // Only the obstacle goes away; no message is added, so the retry succeeds purely because the
    // failed save left the flag set.
    QDir(path()).removeRecursively();
    ASSERT_TRUE(runTask(conversation.save()).ok);
    EXPECT_FALSE(conversation.isDirty());
    EXPECT_EQ(readFile(path()).size(), 1u);
}

TEST_F(OpenConversationTest, SaveActionToastsAndAlwaysHidesTheBusyIndicator) {
    // No messages: nothing written, no busy indicator.
    conversation.open(tile(QStringLiteral("U1")));
    // The two trailing spaces would vanish in a rewrite, so unchanged bytes prove that nothing was
    // written.
    writeBytes(path(), "[]  ");
    runTask(conversation.saveAction());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("保存消息记录成功")});
    EXPECT_EQ(ui.busyShows, 0);
    EXPECT_EQ(readBytes(path()), "[]  ");

    // Messages but clean: busy shown and hidden, same Toast.
    conversation.append(ChatMessage{});
    ASSERT_TRUE(runTask(conversation.save()).ok);
    runTask(conversation.saveAction());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("保存消息记录成功"));
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());

    // A failing write says so and still hides the indicator.
    conversation.append(ChatMessage{});
    // The file has to go first, because the folder created next takes its name.
    QFile::remove(path());
    writeBytes(path() + QStringLiteral("/blocker"), "x");
    CapturedLog log;
    runTask(conversation.saveAction());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("保存消息记录失败，请稍后重试"));
    // The counter runs through the whole test: one from the clean save above and one from this
    // failing save.
    EXPECT_EQ(ui.busyShows, 2);
    EXPECT_FALSE(ui.busyShown());
    EXPECT_TRUE(conversation.isDirty());
}

}  // namespace
}  // namespace quillo::test
