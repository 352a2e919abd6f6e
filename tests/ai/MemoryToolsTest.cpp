// The students' notebooks as the model uses them: the tools, the system message and the switch.
#include "ai/MemoryTools.h"
#include "ai/AiChatSessionFixture.h"
#include "ai/AiConfigDraft.h"
#include "ai/ConversationConfig.h"
#include "chat/ChatListStore.h"
#include "students/StudentNotebook.h"
#include "ui/Routes.h"

namespace {

// These come from the services the tests share, so a test and the sessions it opens see the same
// entries.
StudentNotebooks& notebooks() { return quillo::test::services().notebooks(); }

// A body without a "tools" key gives an empty list, so a request that offers no tools can be
// checked like the others. The order of the request is kept, and one test compares it.
QStringList toolNames(const Json& body) {
    QStringList names;
    if (body.contains("tools"))
        for (const Json& tool : body["tools"]) names << qs(tool["function"]["name"].get<std::string>());
    return names;
}

// Relies on the system message being the first of the request; a body without messages must not be
// passed in.
QString systemText(const Json& body) { return qs(body["messages"][0]["content"].get<std::string>()); }

// Serves two checks: its absence shows that no entries were sent, and its place marks where the
// entries begin in the system message.
const QString kHeading = QStringLiteral("【你记得的事】");

// What each call answers the model, and what it leaves in the notebook.
TEST(MemoryTools, ResultsAndLimitsAsTheModelSeesThem) {
    // A notebook of its own in a temporary folder, apart from the ones the session tests use.
    StudentNotebook notebook(7, StudentNotebooks::pathOf(7, quillo::test::TempHome::makeDir(QStringLiteral("mt"))));
    struct Case {
        const char* name;
        Json arguments;
        bool ok;
        const char* idOrError;  // the id on success, the start of the error otherwise
        size_t count;           // entries afterwards
    };
    // The rows run in order on one notebook, so each depends on those before it. Two additions
    // give m1 and m2, the replacement keeps id m1 and the count of 2, the number becomes m3, and
    // forgetting m3 brings the count back to 2. Inserting or moving a row shifts the ids and
    // counts below it.
    const Case cases[] = {
        {"remember", Json{{"text", "老师喜欢草莓"}}, true, "m1", 1},
        {"remember", Json{{"text", "  老师怕打雷  "}}, true, "m2", 2},
        {"remember", Json{{"text", "老师喜欢蓝莓"}, {"replace_id", "m1"}}, true, "m1", 2},
        {"remember", Json{{"text", "改不到"}, {"replace_id", "m9"}}, false, "没有 id 为 m9 的记忆", 2},
        {"remember", Json::object(), false, "记忆内容为空", 2},
        {"remember", Json{{"text", std::string(301 * 3, 'x')}}, false, "记忆内容超过 300 个字", 2},
        {"remember", Json{{"text", 42}}, true, "m3", 3},  // a number is still words to keep
        {"forget", Json{{"id", "m3"}}, true, "m3", 2},
        {"forget", Json{{"id", "m3"}}, false, "没有 id 为 m3 的记忆", 2},
        {"forget", Json::object(), false, "缺少要删掉的记忆 id", 2},
    };
    for (const Case& c : cases) {
        const MemoryToolOutcome outcome =
            executeMemoryTool(notebook, QStringLiteral("CHAT1"), QString::fromLatin1(c.name), c.arguments);
        const std::string label = std::string(c.name) + " " + c.arguments.dump();
        EXPECT_EQ(outcome.result["ok"], c.ok) << label;
        // A refused call must not report a change.
        EXPECT_EQ(outcome.changed, c.ok) << label;
        if (c.ok) {
            EXPECT_EQ(outcome.result["id"], c.idOrError) << label;
            EXPECT_EQ(outcome.result["count"], c.count) << label;
            EXPECT_EQ(outcome.result["capacity"], 200) << label;
        } else {
            // Only the start is compared, so an error may go on with further advice for the model.
            EXPECT_TRUE(qs(outcome.result["error"].get<std::string>()).startsWith(QString::fromUtf8(c.idOrError)))
                << label << " -> " << outcome.result.dump();
        }
        // Checked after refusals too: a failed call must leave the number of entries as it was.
        EXPECT_EQ(notebook.entries().size(), c.count) << label;
    }
    // The replacement sits under the old id, the spaces around the second text are gone, and the
    // entry carries the chat id handed to the tool.
    EXPECT_EQ(notebook.entry(QStringLiteral("m1"))->text, QStringLiteral("老师喜欢蓝莓"));
    EXPECT_EQ(notebook.entry(QStringLiteral("m2"))->text, QStringLiteral("老师怕打雷"));
    EXPECT_EQ(notebook.entry(QStringLiteral("m2"))->chatTileUID, QStringLiteral("CHAT1"));

    // Full: the model hears how to go on, and a replacement still works.
    while (notebook.entries().size() < size_t(StudentNotebook::maxEntries))
        ASSERT_TRUE(notebook.remember(QStringLiteral("一件事"), QString()).ok);
    // The notebook now holds maxEntries entries, so one more has no room.
    const MemoryToolOutcome full =
        executeMemoryTool(notebook, {}, QStringLiteral("remember"), Json{{"text", "再一件"}});
    EXPECT_EQ(full.result["ok"], false);
    EXPECT_TRUE(qs(full.result["error"].get<std::string>()).contains(QStringLiteral("forget")));
    // Replacing m2 takes no new place, which is why it succeeds where the addition just before was
    // refused.
    EXPECT_TRUE(
        executeMemoryTool(notebook, {}, QStringLiteral("remember"), Json{{"text", "换掉"}, {"replace_id", "m2"}})
            .changed);
}

TEST(MemoryTools, TheNoticeNamesTheStudentAndOneLineOfTheEntry) {
    EXPECT_EQ(rememberedNotice(QStringLiteral("小春"), QStringLiteral("老师喜欢草莓\n第二行")),
              QStringLiteral("小春记住了：老师喜欢草莓"));
    // 45 characters are cut to the first 40, with an ellipsis after them.
    EXPECT_EQ(rememberedNotice(QStringLiteral("小春"), QString(45, u'莓')),
              QStringLiteral("小春记住了：") + QString(40, u'莓') + QStringLiteral("…"));
}

TEST(MemoryTools, TheTeachersLastWordsAreWhatTheEntriesAreRankedAgainst) {
    // Read from the end, the assistant's answer and the picture record are passed over, although
    // the record has the role "user". The message before them has its content as an array, of
    // which just the text part counts. The earlier "早" is not reached.
    const Json history = Json::array(
        {Json{{"role", "system"}, {"content", "你是学生"}}, Json{{"role", "user"}, {"content", "早"}},
         Json{{"role", "user"},
              {"content", Json::array({Json{{"type", "text"}, {"text", "看这张图"}},
                                       Json{{"type", "image_url"}, {"image_url", Json{{"url", "data:x"}}}}})}},
         Json{{"role", "user"}, {"content", "【图片记录】本轮模型查看/发送的差分图片：a"}},
         Json{{"role", "assistant"}, {"content", "好"}}});
    EXPECT_EQ(lastTeacherText(history), QStringLiteral("看这张图"));
    // With no word from the user the result is empty, not the system text.
    EXPECT_EQ(lastTeacherText(Json::array({Json{{"role", "system"}, {"content", "x"}}})), QString());
}

class MemoryToolsSessionTest : public AiChatSessionTest {
protected:
    void SetUp() override {
        AiChatSessionTest::SetUp();
        // Reloaded before the test body takes a notebook, because the notebooks belong to the
        // shared services and not to this fixture.
        notebooks().reloadAll();
    }
    std::shared_ptr<StudentNotebook> notebook() { return notebooks().of(studentId); }
    // The arguments are dumped to a string because a tool call carries them as JSON text, not as a
    // nested object.
    static Json remember(const std::string& id, const std::string& text) {
        return toolCall(id, "remember", Json{{"text", text}}.dump());
    }
};

TEST_F(MemoryToolsSessionTest, TheModelRemembersAndTheTeacherIsToldWithATapToTheNotebook) {
    auto session = openSession();
    withoutPictures(*session);
    userSays(*session, "我最喜欢草莓蛋糕");
    // Both answers are queued before the run: the tool call is answered with a second request, and
    // the plain reply ends the run.
    service.calls(Json::array({remember("r", "老师最喜欢草莓蛋糕")}));
    service.reply("记住啦");
    runTask(session->run());

    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(toolNames(bodies[0]),
              (QStringList{"list_diff_images", "view_diff_image", "send_diff_image", "remember", "forget"}));
    EXPECT_FALSE(systemText(bodies[0]).contains(kHeading)) << "an empty notebook adds nothing";
    // The next request of the same run already carries the new entry.
    EXPECT_TRUE(systemText(bodies[1]).contains(QStringLiteral("- [m1] 老师最喜欢草莓蛋糕")));
    // In the second request the messages are system, user, the assistant's call and then the
    // tool's result, hence index 3.
    const Json result = Json::parse(bodies[1]["messages"][3]["content"].get<std::string>());
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["id"], "m1");

    // The entry is written to its file in the background, so the file may be read only after this
    // wait. The new notebook object then shows what is on disk rather than what the session holds
    // in memory.
    quillo::test::waitForFileWrites();
    StudentNotebook onDisk(studentId, StudentNotebooks::pathOf(studentId));
    ASSERT_EQ(onDisk.entries().size(), 1u);
    EXPECT_EQ(onDisk.entries()[0].text, QStringLiteral("老师最喜欢草莓蛋糕"));
    EXPECT_EQ(onDisk.entries()[0].chatTileUID, QStringLiteral("QUILLOD1H65M0S0S0ML0"));

    ASSERT_EQ(ui.toastLinks.size(), 1u);
    EXPECT_TRUE(ui.toasts.contains(quillo::test::services().catalogue().displayName(studentId) +
                                   QStringLiteral("记住了：老师最喜欢草莓蛋糕")))
        << ui.toasts.join(u'|').toStdString();
    EXPECT_EQ(ui.toastLinks[0].route, QString::fromLatin1(routes::studentMemory));
    EXPECT_EQ(ui.toastLinks[0].args.value(QStringLiteral("studentId")).toLongLong(), studentId);
}

// With the switch off nothing of the notebook is sent and the tools are neither offered nor run;
// with the tools off the notebook is still read, but not written.
TEST_F(MemoryToolsSessionTest, TheSwitchAndTheToolsDecideWhatIsSentAndWhatRuns) {
    // The first entry of the notebook, so its id is the m1 that the forget calls below name.
    ASSERT_TRUE(notebook()->remember(QStringLiteral("老师的生日在三月"), QString()).ok);
    struct Case {
        bool sharedMemory;
        bool tools;
        bool notebookSent;
        bool toolsOffered;
    };
    // The case with both switches on has to come last: it is the one that really forgets m1, and
    // the two before it need the entry to be there.
    for (const Case c :
         {Case{false, true, false, false}, Case{true, false, true, false}, Case{true, true, true, true}}) {
        // The service keeps the bodies of all cases, so this count is the index of the first
        // request of the present one.
        const size_t before = service.bodies().size();
        auto session = openSession();
        withoutPictures(*session);
        session->setSharedMemoryOn(c.sharedMemory);
        session->setToolsOn(c.tools);
        userSays(*session, "你好");
        // The model calls forget even where it was not offered, to show that such a call changes
        // nothing.
        service.calls(Json::array({toolCall("f", "forget", R"({"id":"m1"})")}));
        // With the tools off the calls are not followed up: the run ends on that answer.
        if (c.tools) service.reply("好");
        runTask(session->run());
        const auto bodies = service.bodies();
        ASSERT_GT(bodies.size(), before);
        const Json& first = bodies[before];
        const std::string label = "shared " + std::to_string(c.sharedMemory) + " tools " + std::to_string(c.tools);
        EXPECT_EQ(systemText(first).contains(QStringLiteral("老师的生日在三月")), c.notebookSent) << label;
        EXPECT_EQ(toolNames(first).contains(QStringLiteral("forget")), c.toolsOffered) << label;
        // True just for the first case, shared memory off and tools on: the call is still
        // answered, but with a refusal.
        if (c.tools && !c.toolsOffered) {
            const Json result = Json::parse(bodies[before + 1]["messages"][3]["content"].get<std::string>());
            EXPECT_EQ(result["ok"], false) << label;
        }
        // The entry is gone exactly where the tools were offered.
        EXPECT_EQ(notebook()->entries().empty(), c.toolsOffered) << label;
    }
}

// Pinned first, then what the teacher just spoke of, then the newest, within the budget; every
// chat with the student gets the same.
TEST_F(MemoryToolsSessionTest, TheSystemMessageCarriesPinnedRelevantAndRecentEntries) {
    std::shared_ptr<StudentNotebook> book = notebook();
    ASSERT_TRUE(book->remember(QStringLiteral("老师养了一只叫年糕的猫"), QString()).ok);  // m1
    ASSERT_TRUE(book->remember(QStringLiteral("老师的咖啡要加两块糖"), QString()).ok);    // m2
    // The ids go on from m2, so day i becomes m(i+3): day 0 is m3 and day 149 is m152, the newest.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(book->remember(QStringLiteral("第%1天的小事，记下一些日常的细节以免忘了").arg(i), QString()).ok);
    // m2 is pinned and m1 is not, so m2 coming first shows that a pin outranks a match with the
    // teacher's words.
    ASSERT_TRUE(book->setPinned(QStringLiteral("m2"), true).ok);

    for (const char* uid : {chatA, chatB}) {
        // The chat is opened before the session, which works on the conversation open at that
        // moment.
        quillo::test::services().conversation().open(chatWith(studentId, uid));
        auto session = openSession();
        session->setToolsOn(false);
        // Shares the cat's name 年糕 with m1, which lifts that old entry above the newer ones.
        userSays(*session, "年糕今天又打翻了杯子");
        service.reply("好");
        runTask(session->run());
    }
    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Takes what follows the heading to the end of the message. The first piece after splitting is
    // the rest of the heading's own line, so it is dropped and lines[0] is the first entry.
    const QString part = systemText(bodies[0]).section(kHeading, 1);
    const QStringList lines = part.split(u'\n').mid(1);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("- [m2] 老师的咖啡要加两块糖"));
    EXPECT_EQ(lines[1], QStringLiteral("- [m1] 老师养了一只叫年糕的猫"));
    EXPECT_EQ(lines[2], QStringLiteral("- [m152] 第149天的小事，记下一些日常的细节以免忘了"));
    // The heading counts towards the budget, and section() has removed it, so it is added back
    // here.
    EXPECT_LE((kHeading + part).size(), 2000);
    EXPECT_LT(lines.size(), 150) << "the budget leaves the oldest out";
    EXPECT_EQ(systemText(bodies[1]), systemText(bodies[0]));
}

// Two chats with the same student remembering at once: both entries land, each with its chat.
TEST_F(MemoryToolsSessionTest, TwoChatsRememberingAtOnceLoseNothing) {
    // Answers are held back until both chats have asked, so that the two runs overlap.
    service.hold();
    service.calls(Json::array({remember("a", "一件事")}));
    service.calls(Json::array({remember("b", "另一件事")}));
    quillo::test::services().conversation().open(chatWith(studentId, chatA));
    auto first = openSession();
    withoutPictures(*first);
    first->sendText(QStringLiteral("A"));
    // The first request must have arrived before the other chat is opened; otherwise the two would
    // not be known to wait at the same time.
    ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == 1; }));
    quillo::test::services().conversation().open(chatWith(studentId, chatB));
    auto second = openSession();
    withoutPictures(*second);
    second->sendText(QStringLiteral("B"));
    ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == 2; }));
    service.release();
    waitUntilIdle(*first);
    waitUntilIdle(*second);
    quillo::test::waitForFileWrites();

    StudentNotebook onDisk(studentId, StudentNotebooks::pathOf(studentId));
    QStringList texts;
    QSet<QString> chats;
    for (const MemoryEntry& entry : onDisk.entries()) {
        texts << entry.text;
        chats.insert(entry.chatTileUID);
    }
    // Which chat's entry lands first is not fixed, so the texts are sorted and the chats compared
    // as a set. The ids follow the order in the file and must be m1 and m2 in either case.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"一件事", "另一件事"}));
    EXPECT_EQ(chats, (QSet<QString>{QString::fromLatin1(chatA), QString::fromLatin1(chatB)}));
    EXPECT_EQ(onDisk.entries()[0].id, QStringLiteral("m1"));
    EXPECT_EQ(onDisk.entries()[1].id, QStringLiteral("m2"));
}

// The switch is the chat's own: kept in its configuration file, on where the file says nothing;
// "学生记忆" in the dialog opens the notebook and keeps what the dialog changed.
TEST_F(MemoryToolsSessionTest, TheSwitchIsKeptPerChatAndTheDialogOpensTheNotebook) {
    {
        // The draft holds a plain pointer to the session, so it is declared after it and destroyed
        // before it.
        auto session = openSession();
        EXPECT_TRUE(session->sharedMemoryOn());
        AiConfigDraft draft;
        draft.setSession(session.get());
        draft.load();
        draft.openNotebook();
        EXPECT_TRUE(session->sharedMemoryOn());
        EXPECT_FALSE(QFileInfo::exists(configPath())) << "nothing changed, nothing written";
        // Changes the draft; the session takes the value over when the notebook is opened.
        draft.setSharedMemoryOn(false);
        draft.openNotebook();
        EXPECT_FALSE(session->sharedMemoryOn());
        // One navigation for each openNotebook call, including the one with nothing to save.
        ASSERT_EQ(ui.navigations.size(), 2u);
        EXPECT_EQ(ui.navigations[1].route, QString::fromLatin1(routes::studentMemory));
        EXPECT_EQ(ui.navigations[1].args.value(QStringLiteral("studentId")).toLongLong(), studentId);
    }
    EXPECT_EQ(readJson(configPath())["sharedMemory"], false);
    EXPECT_FALSE(openSession()->sharedMemoryOn());
    // Replaces the file that said false with one lacking the "sharedMemory" key, so the value read
    // next can only be the default.
    writeBytes(configPath(), R"({"provider":"custom","model":"m1"})");
    EXPECT_TRUE(openSession()->sharedMemoryOn());
}

}  // namespace
