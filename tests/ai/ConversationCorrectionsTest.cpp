/*
 * Runs a chat session against a scripted model service and checks how correcting a conversation
 * changes what the model is told next. A test queues the service's answers, sends or corrects a
 * message and waits until the session is idle. It then compares views of the same conversation:
 * the rows shown, the saved file, the session's history and the last request body. Row numbers
 * count from 0 and include the pictures, so removing a row shifts those after it.
 */
#include "AiChatSessionFixture.h"

#include "ai/ConversationMemory.h"
#include "support/services/TestServices.h"

namespace {

// The message goes through ChatMessage and its toJson, so the tests work on the stored form
// without spelling out its members.
Json message(qint64 sender, QStringList items, Json storageInfo = Json::object()) {
    ChatMessage m;
    m.senderId = sender;
    m.messageContentList = std::move(items);
    m.storageInfo = std::move(storageInfo);
    return m.toJson();
}

// role: content, one line a turn, for comparing histories at a glance.
QStringList turns(const Json& history) {
    QStringList out;
    for (const Json& turn : history) {
        // A content that is a list of parts would make get throw; it becomes <list>, so a mismatch
        // shows up as readable text instead.
        const QString content =
            turn["content"].is_string() ? qs(turn["content"].get<std::string>()) : QStringLiteral("<list>");
        out << qs(turn["role"].get<std::string>()) + QStringLiteral(": ") + content;
    }
    return out;
}

TEST(HistoryFromMessages, TurnsFromTheConversationAsTheModelSawIt) {
    const Json messages = Json::array({
        message(2, {QStringLiteral("第一章")}),           // centre line: the story's frame
        message(1, {QStringLiteral("你好")}),             // 1
        message(1, {QStringLiteral("IMG:://C:/a.png")}),  // the teacher's picture joins the turn
        message(10010, {QStringLiteral("老师好")}, Json{{"reasoning", "想想"}}),  // thinking is not sent back
        message(10010, {QStringLiteral("IMG:://C:/face.png")}),
        message(10010, {QStringLiteral("【工具调用记录】（共 1 次）\n- 调用")}),  // the application's notes
        message(10010, {QStringLiteral("请求失败：timeout")}),
        Json("not a message"),
        message(1, {QStringLiteral("  ")}),                                // blank items say nothing
        message(10020, {QStringLiteral("我也在")}),                        // another student the model plays
        message(4, {QStringLiteral("选项一"), QStringLiteral("选项二")}),  // reply choices
        message(1, {QStringLiteral("再见")}),
    });
    // from is the first index read, and to may lie past the twelve messages. Skipped messages do
    // not end a turn: the picture at index 4 and 10020's text at index 9 join in one assistant
    // turn across the notes, the failure, the non-message and the blank. keep counts turns from
    // the end without the system turn, so 2 leaves the last assistant and user turns after
    // "system: P".
    const struct {
        const char* name;
        int from, to, keep;
        QStringList expected;
    } cases[] = {
        {"everything",
         0,
         99,
         60,
         {"system: P", "user: 你好\n[图片]", "assistant: 老师好\n[图片]\n我也在", "user: 再见"}},
        {"up to a message", 0, 5, 60, {"system: P", "user: 你好\n[图片]", "assistant: 老师好\n[图片]"}},
        {"since a message", 4, 99, 60, {"system: P", "assistant: [图片]\n我也在", "user: 再见"}},
        {"capped", 0, 99, 2, {"system: P", "assistant: 老师好\n[图片]\n我也在", "user: 再见"}},
        {"empty range", 5, 5, 60, {"system: P"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turns(historyFromMessages(messages, c.from, c.to, QStringLiteral("P"), c.keep)), c.expected)
            << c.name;
}

class ConversationCorrectionsTest : public AiChatSessionTest {
protected:
    static QString conversationFile() {
        return OpenConversation::conversationPath(QStringLiteral("QUILLOD1H65M0S0S0ML0"));
    }
    // Reads the file on each call, so it shows what has reached the disk and not what the open
    // conversation holds.
    static Json savedMessages() { return readJson(conversationFile()); }
    // A position in this list is the row number the session's flows take. Pictures become
    // <picture> because the tests check where they stand, not which file they name.
    static QStringList texts() {
        QStringList out;
        for (const Shown& m : shown())
            out << (m.text.startsWith(QStringLiteral("IMG:://")) ? QStringLiteral("<picture>") : m.text);
        return out;
    }
    // A conversation of two exchanges, each a reply and its default picture, saved.
    std::unique_ptr<AiChatSession> twoExchanges() {
        // Each answer is queued before its question is sent, and the second question waits for the
        // first run to end. The rows come out as 0 question, 1 reply, 2 picture, 3 question, 4
        // reply, 5 picture, and the tests below rely on these numbers.
        auto session = openSession();
        service.reply("第一次回答");
        session->sendText(QStringLiteral("第一问"));
        waitUntilIdle(*session);
        service.reply("第二次回答");
        session->sendText(QStringLiteral("第二问"));
        waitUntilIdle(*session);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return the session.
        EXPECT_EQ(texts(), (QStringList{"第一问", "第一次回答", "<picture>", "第二问", "第二次回答", "<picture>"}));
        return session;
    }
};

TEST_F(ConversationCorrectionsTest, AReopenedChatRemembersUnlessMemoryIsOff) {
    { auto session = twoExchanges(); }
    openConversation();  // the screen opened again: the file is read anew
    auto session = openSession();
    EXPECT_TRUE(session->memoryOn());
    service.reply("记得");
    session->sendText(QStringLiteral("还记得吗"));
    waitUntilIdle(*session);
    // The last body is the request for the new question; mid(1) below leaves out the system turn.
    const QStringList remembered = turns(service.bodies().back()["messages"]);
    EXPECT_EQ(remembered.mid(1), (QStringList{"user: 第一问", "assistant: 第一次回答\n[图片]", "user: 第二问",
                                              "assistant: 第二次回答\n[图片]", "user: 还记得吗"}));

    // Off: stored beside the other members, and the next opening starts from nothing.
    session->applyConfiguration(QVariantMap{{QStringLiteral("memory"), QStringLiteral("0")}});
    EXPECT_EQ(readJson(configPath())["memory"], false);
    // The one turn left is the system turn: switching memory off clears the running session's
    // history at once, without a reopening.
    EXPECT_EQ(turns(session->state().history).size(), 1);
    // The old session goes first, so the new one has to take the setting from what was stored.
    session.reset();
    openConversation();
    session = openSession();
    EXPECT_FALSE(session->memoryOn());
    service.reply("不记得");
    session->sendText(QStringLiteral("新的开始"));
    waitUntilIdle(*session);
    EXPECT_EQ(turns(service.bodies().back()["messages"]).mid(1), QStringList{"user: 新的开始"});
}

TEST_F(ConversationCorrectionsTest, MenuActionsFollowTheMessageAndTheRun) {
    auto session = twoExchanges();
    // Lands at row 6, behind the second reply and its picture.
    quillo::test::services().conversation().append(ChatMessage::fromJson(message(2, {QStringLiteral("旁白")})));
    // Row 7 is past the end and gets an empty list, not an error.
    const struct {
        int row;
        QStringList expected;
    } cases[] = {
        {0, {"copy", "delete", "edit"}},  // a teacher's text
        {1, {"copy", "delete"}},          // an earlier reply
        {2, {"copy", "delete"}},         {3, {"copy", "delete", "edit"}},
        {4, {"copy", "delete"}},  // a centre line ends the run's reply
        {6, {"copy", "delete"}},         {7, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(session->messageActions(c.row), c.expected) << c.row;
    // Takes a first row and a count. With the centre line gone the second reply ends the
    // conversation again, and its text and its picture both offer regenerate.
    quillo::test::services().conversation().removeMessages(6, 1);
    EXPECT_EQ(session->messageActions(4), (QStringList{"copy", "delete", "regenerate"}));
    EXPECT_EQ(session->messageActions(5), (QStringList{"copy", "delete", "regenerate"}));

    // While a reply runs nothing but copying is offered.
    service.hold();
    // The held answer keeps the session running while the actions are asked for; the wait at the
    // end needs the release first.
    session->sendText(QStringLiteral("第三问"));
    EXPECT_EQ(session->messageActions(0), QStringList{"copy"});
    service.release();
    waitUntilIdle(*session);
}

TEST_F(ConversationCorrectionsTest, DeleteAsksThenSavesAndTheModelForgets) {
    auto session = twoExchanges();
    // The user's answer is queued ahead because runTask runs the whole flow, question included,
    // before it returns.
    ui.queueConfirm(false);
    runTask(session->deleteMessageFlow(1));
    EXPECT_EQ(texts().size(), 6);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("删除消息"));

    ui.queueConfirm(true);
    runTask(session->deleteMessageFlow(1));
    // One row goes, not the whole exchange: the picture that came with the reply stays.
    EXPECT_EQ(texts(), (QStringList{"第一问", "<picture>", "第二问", "第二次回答", "<picture>"}));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("消息已删除"));
    EXPECT_EQ(savedMessages().size(), 5u);
    EXPECT_FALSE(quillo::test::services().conversation().isDirty());
    // The history follows the remaining messages, so the first assistant turn shrinks to its
    // picture mark and still separates the two user turns.
    EXPECT_EQ(turns(session->state().history).mid(1),
              (QStringList{"user: 第一问", "assistant: [图片]", "user: 第二问", "assistant: 第二次回答\n[图片]"}));

    // A row that went away meanwhile is left alone.
    runTask(session->deleteMessageFlow(9));
    EXPECT_EQ(texts().size(), 5);
}

TEST_F(ConversationCorrectionsTest, RegenerateReplacesTheLastReplyFromTheSameHistory) {
    auto session = twoExchanges();
    const Json firstAsked = service.bodies().back()["messages"];
    service.reply("重新写的回答");
    runTask(session->regenerateFlow(4));
    waitUntilIdle(*session);
    EXPECT_EQ(texts(), (QStringList{"第一问", "第一次回答", "<picture>", "第二问", "重新写的回答", "<picture>"}));
    // The request equals the first one, so the replaced reply has not slipped into the history it
    // is rewritten from.
    EXPECT_EQ(service.bodies().back()["messages"], firstAsked);
    const Json saved = savedMessages();
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved[4]["messageContentList"][0], "重新写的回答");
    EXPECT_EQ(session->state().history.back()["content"], "重新写的回答");

    // After a reopening there is no snapshot: the history is rebuilt from the messages.
    session.reset();
    openConversation();
    session = openSession();
    service.reply("第三版");
    // Row 5 is the picture; naming either row of the last reply replaces both.
    runTask(session->regenerateFlow(5));
    waitUntilIdle(*session);
    EXPECT_EQ(turns(service.bodies().back()["messages"]).mid(1),
              (QStringList{"user: 第一问", "assistant: 第一次回答\n[图片]", "user: 第二问"}));
    EXPECT_EQ(texts().mid(4), (QStringList{"第三版", "<picture>"}));

    // Only the last reply can be written again.
    const qsizetype before = service.bodies().size();
    runTask(session->regenerateFlow(1));
    EXPECT_EQ(service.bodies().size(), static_cast<size_t>(before));
}

TEST_F(ConversationCorrectionsTest, EditAndResendDropsWhatFollowedAfterAsking) {
    auto session = twoExchanges();
    // Blank text is refused before the question about dropping messages comes up.
    runTask(session->editAndResendFlow(0, QStringLiteral("   ")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("消息不能为空"));
    EXPECT_TRUE(ui.questions.empty());

    ui.queueConfirm(false);
    runTask(session->editAndResendFlow(3, QStringLiteral("改过的第二问")));
    EXPECT_EQ(texts().size(), 6);
    ASSERT_EQ(ui.questions.size(), 1u);
    // Rows 4 and 5 follow the edited row 3, hence 2 messages.
    EXPECT_TRUE(ui.questions[0].text.contains(QStringLiteral("2 条消息"))) << ui.questions[0].text.toStdString();

    ui.queueConfirm(true);
    service.reply("对改过的回答");
    runTask(session->editAndResendFlow(3, QStringLiteral("改过的第二问")));
    waitUntilIdle(*session);
    EXPECT_EQ(texts(), (QStringList{"第一问", "第一次回答", "<picture>", "改过的第二问", "对改过的回答", "<picture>"}));
    EXPECT_EQ(turns(service.bodies().back()["messages"]).mid(1),
              (QStringList{"user: 第一问", "assistant: 第一次回答\n[图片]", "user: 改过的第二问"}));
    EXPECT_EQ(savedMessages()[3]["messageContentList"][0], "改过的第二问");

    // The last message edited: nothing follows, so nothing is asked.
    service.hold();
    // This question takes row 6 and its reply rows 7 and 8, which are removed below.
    session->sendText(QStringLiteral("最后一句"));
    service.release();
    waitUntilIdle(*session);
    quillo::test::services().conversation().removeMessages(7, 2);  // leave the teacher's message last
    const size_t asked = ui.questions.size();
    service.reply("好");
    runTask(session->editAndResendFlow(6, QStringLiteral("最后一句（改）")));
    waitUntilIdle(*session);
    EXPECT_EQ(ui.questions.size(), asked);
    EXPECT_EQ(texts().at(6), QStringLiteral("最后一句（改）"));
}

TEST_F(ConversationCorrectionsTest, ThinkingIsShownAndKeptButSentBackOnlyWhenRequired) {
    auto session = openSession();
    Json thought = replyMessage("答案");
    thought["reasoning_content"] = "先想一想";
    service.answer(completion(thought));
    session->sendText(QStringLiteral("问题"));
    waitUntilIdle(*session);
    // Row 0 is the question, row 1 the reply. The service named the thinking reasoning_content; it
    // is stored as reasoning.
    EXPECT_EQ(savedMessages()[1]["storageInfo"]["reasoning"], "先想一想");
    // The whole turn is compared, so a leftover thinking member would fail here.
    EXPECT_EQ(session->state().history.back(), (Json{{"role", "assistant"}, {"content", "答案"}}));

    // A tool-call turn keeps its thinking; it goes back only once a service refused the turn without it.
    const auto callWithThinking = [] {
        Json calling = callsMessage(Json::array({toolCall("c1", "list_diff_images", "{}")}));
        calling["reasoning"] = "要看表情";
        return completion(calling, "tool_calls");
    };
    // The three answers are used in order: the call, the refusal, the reply to the retry.
    service.answer(callWithThinking());
    service.answer(400, R"({"error":{"message":"Missing `reasoning` field in the assistant message at index 3"}})");
    service.reply("看完了");
    session->sendText(QStringLiteral("看看表情"));
    waitUntilIdle(*session);
    auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 4u);  // the first question, the call, the refused results, their retry
    // The newest tool-call turn a request carries.
    const auto callTurn = [](const Json& body) {
        // Later turns overwrite earlier ones, so the newest wins. With no such turn the result
        // stays null, which the is_object check catches.
        Json found;
        for (const Json& turn : body["messages"])
            if (turn.contains("tool_calls")) found = turn;
        return found;
    };
    ASSERT_TRUE(callTurn(bodies[2]).is_object());
    EXPECT_FALSE(callTurn(bodies[2]).contains("reasoning"));
    EXPECT_EQ(callTurn(bodies[3])["reasoning"], "要看表情");
    // Rows 2 and 3 are the first reply's picture and the second question, so row 4 is the text
    // that closed the run. The thinking that came with the call is kept on that message.
    EXPECT_EQ(savedMessages()[4]["storageInfo"]["reasoning"], "要看表情");
    EXPECT_EQ(savedMessages()[4]["messageContentList"][0], "看完了");

    // From then on this service gets the thinking at once.
    service.answer(callWithThinking());
    service.reply("又看完了");
    session->sendText(QStringLiteral("再看"));
    waitUntilIdle(*session);
    bodies = service.bodies();
    // Two more requests and not three: the refusal is remembered, so the results go out with the
    // thinking the first time.
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_EQ(callTurn(bodies[5])["reasoning"], "要看表情");
}

}  // namespace
