/*
 * Checks the AI chat session from its plain rules up to whole conversations against the loopback
 * service. The first tests call functions directly for addresses, transcripts, error texts and
 * history trimming. The others open a session, script the service's answers and start a turn with
 * run() or sendText(). They then compare the requests sent, the model context, the chat shown and
 * the saved files. Later groups leave, delete, stop or reconfigure a chat while an answer is held
 * back, so the order of hold, queue, send and release matters in them.
 */
#include "AiChatSessionFixture.h"

#include "ai/AiConfigDraft.h"
#include "ai/ConversationMemory.h"
#include "ai/ServiceErrors.h"
#include "ai/ToolLoop.h"
#include "chat/ChatListStore.h"
#include "platform/BoundedJson.h"
#include "support/services/TestServices.h"

#include <QScopeGuard>

namespace {

// --- the loop's pure rules ---------------------------------------------------------------

TEST(CompletionAddress, RuleTable) {
    // White space and a closing slash around the address are dropped, an address that already ends
    // in the completion path is not extended again, and an empty or blank one gives the built-in
    // default.
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"http://localhost:1234/v1/", "http://localhost:1234/v1/chat/completions"},
        {"http://localhost:1234/v1", "http://localhost:1234/v1/chat/completions"},
        {"  https://api.example.com/v1/chat/completions \n", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1/chat/completions/", "https://api.example.com/v1/chat/completions"},
        {"", "https://api.deepseek.com/v1/chat/completions"},
        {"   ", "https://api.deepseek.com/v1/chat/completions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completionAddress(QString::fromUtf8(c.base)), QString::fromUtf8(c.expected)) << c.base;
}

TEST(ToolTranscript, HeaderStopLimitAndTheCutAround240Lines) {
    QStringList three{"a", "b", "c"};
    // The lines are joined to the header with single line breaks and no break follows the last
    // one.
    EXPECT_EQ(toolTranscript(3, three, std::nullopt, false), QStringLiteral("【工具调用记录】（共 3 次）\na\nb\nc"));
    // With no call lines the notes still end in a line break, since the line list, here empty,
    // comes after them. The stop reason stands before the limit note.
    EXPECT_EQ(
        toolTranscript(0, {}, QStringLiteral("工具 x 连续重复调用 3 次"), true),
        QStringLiteral("【工具调用记录】（共 0 次）\n触发停止：工具 x 连续重复调用 3 次\n达到工具调用上限，已停止\n"));

    QStringList lines;
    for (int i = 1; i <= 300; ++i) lines << QStringLiteral("L%1").arg(i);
    const QStringList shownLines = toolTranscript(7, lines, std::nullopt, false).split(QLatin1Char('\n'));
    // header, lines 1-120, the omission line, lines 181-300
    ASSERT_EQ(shownLines.size(), 1 + 120 + 1 + 120);
    // The header takes index 0, so up to 120 the index equals the line's number. After the
    // omission line the tail starts at 300 - 120 + 1 = 181.
    EXPECT_EQ(shownLines[120], QStringLiteral("L120"));
    EXPECT_EQ(shownLines[121], QStringLiteral("...（中间 60 行已省略）..."));
    EXPECT_EQ(shownLines[122], QStringLiteral("L181"));
    EXPECT_EQ(shownLines.last(), QStringLiteral("L300"));

    // Exactly 240 lines is the edge: the first and last 120 cover everything, so nothing is left
    // out.
    lines = lines.mid(0, 240);
    EXPECT_FALSE(toolTranscript(7, lines, std::nullopt, false).contains(QStringLiteral("已省略")));
}

TEST(RequestFailureNote, FoldsWhiteSpaceAndCutsAt220) {
    EXPECT_EQ(requestFailureNote(QStringLiteral("Connection refused!!")),
              QStringLiteral("请求失败：Connection refused!!"));
    EXPECT_EQ(requestFailureNote(QStringLiteral("line one\n\n  line\ttwo")),
              QStringLiteral("请求失败：line one line two"));
    // The limit counts the error text alone. With the five characters of the prefix the longest
    // note is 225 characters.
    const QString long300 = QString(300, QLatin1Char('x'));
    EXPECT_EQ(requestFailureNote(long300), QStringLiteral("请求失败：") + QString(220, QLatin1Char('x')));
}

// A refusal reads as the service's own words, whatever shape its body has.
TEST(ServiceWords, TheServicesOwnWordsFromEveryShapeOfBody) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString text;
    };
    // 300 characters against a limit of 200: the result keeps 199 of them and gives the last place
    // to the ellipsis. The "HTTP 400 " in front is not counted.
    const QString longMessage = QString(300, QLatin1Char('m'));
    const Case cases[] = {
        {"OpenAI-style error object", 402,
         R"({"error":{"message":"Insufficient Balance","type":"unknown_error","param":null,"code":"invalid_request_error"}})",
         "HTTP 402 Insufficient Balance"},
        {"a message past the first 60 characters", 429,
         R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","details":[{"@type":"type.googleapis.com/google.rpc.QuotaFailure"}],"message":"You exceeded your current quota, please check your plan and billing details."}})",
         "HTTP 429 You exceeded your current quota, please check your plan and billing details."},
        {"error as text", 401, R"({"error":"Unauthorized"})", "HTTP 401 Unauthorized"},
        {"a bare JSON string", 400, R"("model not found")", "HTTP 400 model not found"},
        {"a top-level message", 400, R"({"object":"error","message":"tools are not supported","code":400})",
         "HTTP 400 tools are not supported"},
        {"an HTML page", 502, "<html><head><title>502 Bad Gateway</title></head><body>...</body></html>",
         "HTTP 502 502 Bad Gateway"},
        {"plain text", 503, "  Service\n Unavailable ", "HTTP 503 Service Unavailable"},
        {"JSON that says nothing", 500, R"({"ok":false})", "HTTP 500"},
        {"no body", 500, "", "HTTP 500"},
        {"a long message is cut at 200", 400,
         QByteArray::fromStdString(Json{{"error", Json{{"message", longMessage.toStdString()}}}}.dump()),
         QStringLiteral("HTTP 400 ") + QString(199, QLatin1Char('m')) + QChar(0x2026)},
    };
    // The response is built by hand, with the JSON parsed from the body as far as it parses.
    // Bodies that are not JSON, such as the page and the plain text, so show how the wording is
    // taken from the raw body: the page's title, or the text with its white space folded.
    for (const Case& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        response.json = tryParseBoundedJson(c.body);
        EXPECT_EQ(failureText(response), c.text) << c.name;
    }
}

TEST(StrippedMessages, DropsToolTurnsAndPicturesAndEmptiesNullContent) {
    const Json messages =
        Json::array({Json{{"role", "system"}, {"content", "s"}},
                     Json{{"role", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", "pic"}}})}},
                     Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array()}},
                     Json{{"role", "tool"}, {"tool_call_id", "1"}, {"content", "{}"}},
                     Json{{"role", "assistant"}, {"content", nullptr}}, Json{{"role", "user"}, {"content", "hi"}}});
    // Six messages go in and three come out. The user turn whose content is a list goes, as do the
    // tool result and the assistant turn with a call list, although that list is empty. The last
    // assistant turn stays with its null turned into an empty text.
    const Json stripped = strippedMessages(messages);
    EXPECT_EQ(stripped,
              Json::array({Json{{"role", "system"}, {"content", "s"}}, Json{{"role", "assistant"}, {"content", ""}},
                           Json{{"role", "user"}, {"content", "hi"}}}));
}

TEST(CompletionRequest, PlainHttpOnlyWhereTheUserChoseTheAddress) {
    const struct {
        const char* provider;
        const char* base;
        // Whether the client would let the request go out. The two entries "custom" and "ollama"
        // may use plain http; the empty address at the end passes because it becomes the https
        // default.
        bool allowed;
    } cases[] = {
        // A model server elsewhere on the user's network; no connection is made here.
        {"custom", "http://192.168.1.20:8000/v1", true},
        {"custom", "http://llm.home.arpa/v1/", true},
        {"custom", "https://api.example.com/v1", true},
        {"ollama", "http://localhost:11434/v1/", true},
        {"deepseek", "https://api.deepseek.com/v1/", true},
        // A hosted preset never goes over plain http, whatever address it was given.
        {"openai", "http://api.example.com/v1", false},
        {"deepseek", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + c.base);
        AiChatState state;
        state.provider = QString::fromLatin1(c.provider);
        state.baseAddress = QString::fromUtf8(c.base);
        state.apiKey = QStringLiteral("sk-1");
        const HttpRequest post = completionRequest(state, Json{{"model", "m"}});
        EXPECT_EQ(post.url.toString(), completionAddress(state.baseAddress));
        // refusalFor() judges the address and the permission without connecting. A value means
        // refused, so it is compared with the opposite of `allowed`.
        EXPECT_EQ(HttpClient::refusalFor(post.url, post.allowPlainHttp).has_value(), !c.allowed);
        EXPECT_EQ(post.method, HttpMethod::Post);
        EXPECT_EQ(post.receiveTimeout, std::chrono::seconds(300));
    }
}

// The history is cut so that the system message and the last `keep` stay, and the cut runs
// through a tool group at every point.
TEST(TrimHistory, NeverLeavesToolResultsWithoutTheirCall) {
    // Ids are enough here, because trimming looks at how the messages belong together and not at
    // what the calls ask for.
    const Json calls = Json::array({Json{{"id", "c1"}}, Json{{"id", "c2"}}, Json{{"id", "c3"}}});
    const Json full =
        Json::array({Json{{"role", "system"}, {"content", "s"}}, Json{{"role", "user"}, {"content", "u1"}},
                     Json{{"role", "assistant"}, {"content", "a1"}}, Json{{"role", "user"}, {"content", "u2"}},
                     Json{{"role", "assistant"}, {"content", "A"}, {"tool_calls", calls}},
                     Json{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "t1"}},
                     Json{{"role", "tool"}, {"tool_call_id", "c2"}, {"content", "t2"}},
                     Json{{"role", "tool"}, {"tool_call_id", "c3"}, {"content", "t3"}},
                     Json{{"role", "assistant"}, {"content", "a2"}}});
    const struct {
        // Counts messages after the system message, of which there are eight. Keeping 4 would
        // start at "t1", whose call is gone, so the three results are dropped too and "a2" alone
        // remains.
        int keep;
        QStringList contents;  // after the system message
    } cases[] = {
        {8, {"u1", "a1", "u2", "A", "t1", "t2", "t3", "a2"}},  // nothing to cut
        {6, {"u2", "A", "t1", "t2", "t3", "a2"}},
        {5, {"A", "t1", "t2", "t3", "a2"}},  // the call and all its results stay
        {4, {"a2"}},                         // the call is cut: its three results go with it
        {3, {"a2"}},
        {2, {"a2"}},
        {1, {"a2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        // A copy for each case, since trimHistory() edits its argument and the next case needs the
        // whole list again.
        Json history = full;
        trimHistory(history, c.keep);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history[0]["role"], "system");
        QStringList contents;
        // Starts at 1 to leave the system message out. The content is read as a string, so the
        // sample list must have no null contents.
        for (size_t i = 1; i < history.size(); ++i) contents << qs(history[i]["content"].get<std::string>());
        EXPECT_EQ(contents, c.contents);
    }
}

// --- a run against the loopback service --------------------------------------------------

TEST_F(AiChatSessionTest, PlainFirstReplyShowsTheReplyAndTheDefaultPictureButNoTranscript) {
    auto session = openSession();
    // Queued before the text is sent, because a request that finds the script empty gets the
    // default answer. The spaces around the reply are there to show that it is kept unchanged.
    service.reply("  老师好！  ");
    session->sendText(QStringLiteral("你好"));
    // Busy as soon as sendText() returns, before the event loop has turned. A second text sent
    // right away therefore joins the queue.
    EXPECT_TRUE(session->busy());
    waitUntilIdle(*session);

    const auto messages = shown();
    // The teacher's line, the reply and the picture that goes with a reply for which the model
    // sent none. The teacher's messages carry sender 1, the student's carry the student's id.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].senderId, 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("你好"));
    EXPECT_EQ(messages[0].name, QString());
    EXPECT_EQ(messages[1].senderId, studentId);
    EXPECT_EQ(messages[1].type, ChatMessage::markdownType);
    EXPECT_EQ(messages[1].text, QStringLiteral("  老师好！  "));
    EXPECT_EQ(messages[1].name, quillo::test::services().catalogue().displayName(studentId, 0));
    EXPECT_EQ(messages[2].type, 0);
    EXPECT_EQ(readBytes(picturePath(messages[2])), png);  // the idle face, spr_00

    // The default picture adds no turn to the model's context; its tag is noted for the run
    // instead.
    EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user", "assistant"}));
    EXPECT_EQ(session->state().imagesOfThisRun, QStringList{QStringLiteral("初始立绘差分#1")});

    // What was sent: members in order, tools offered, the discipline paragraph once, the key.
    const auto requests = service.completionRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const Json body = Json::parse(requests[0].body);
    // Works because the Json type keeps the order of the members as they were sent; a sorting type
    // would hide a change of order.
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "stream", "tools", "tool_choice"}));
    EXPECT_EQ(body["model"], "m1");
    // A stream was asked for although the service answered in one piece. The session accepts both.
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["tool_choice"], "auto");
    EXPECT_EQ(body["tools"].size(), 5u);  // the expression and the memory tools
    EXPECT_EQ(systemContent(body), QStringLiteral("You are a student.\n") + toolDisciplineParagraph());
    EXPECT_EQ(session->state().history[0]["content"], "You are a student.");  // the history itself is untouched

    // The conversation was saved.
    EXPECT_FALSE(quillo::test::services().conversation().isDirty());
    EXPECT_EQ(readJson(OpenConversation::conversationPath(QStringLiteral("QUILLOD1H65M0S0S0ML0"))).size(), 3u);
}

// A session works on the conversation, students and chat list it is handed; the application's
// stay untouched.
TEST_F(AiChatSessionTest, ASessionWorksOnWhatItIsHanded) {
    // The student is copied into the test's own catalogue first. Clearing the application's
    // catalogue on the next line would leave nothing to copy from, and afterwards a name can come
    // from the handed catalogue alone.
    StudentCatalogue catalogue(nullptr);
    catalogue.mutableCatalogue().put(EStudent(quillo::test::services().catalogue().findStudent(studentId)));
    quillo::test::services().catalogue().mutableCatalogue().clear();
    quillo::test::services().conversation().reset();
    OpenConversation conversation(nullptr);
    ChatTile tile;
    tile.senderId = studentId;
    tile.chatTileUID = QStringLiteral("QUILLOD1H65M0S0S0ML0");
    tile.chatTileName = QStringLiteral("星野");
    conversation.open(tile);
    ChatListStore chats(catalogue, nullptr);
    // The session's own settings name the service; the application's name a closed port.
    PreferenceStore store(quillo::test::TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/own.json"));
    AppSettings settings(store);
    runTask(settings.load());
    // Read before the application's settings are replaced below, while they still name the
    // loopback service. Taken later, the session's own settings would point at the closed port
    // too.
    const QString configs = quillo::test::services().settings().aiProviderConfigs();
    ASSERT_TRUE(runTask(settings.set(QString::fromLatin1(keys::aiProviderConfigs), PrefValue{configs})));
    ASSERT_TRUE(runTask(settings.set(QString::fromLatin1(keys::aiProviderKey), PrefValue{QStringLiteral("custom")})));
    setProviders(
        Json{{"custom", Json{{"enabled", true}, {"apiKey", "sk-other"}, {"customUrl", "http://127.0.0.1:1/v1"}}}},
        "custom");

    // Declared after the conversation, catalogue, chat list and settings it works on, so that it
    // is destroyed before them.
    AiChatSession session(
        AiChatCollaborators{conversation, catalogue, chats, settings, quillo::test::services().notebooks()});
    session.openChatState();
    EXPECT_EQ(session.studentId(), studentId);
    EXPECT_EQ(session.title(), catalogue.displayName(studentId, 0));
    service.reply("老师好");
    session.sendText(QStringLiteral("你好"));
    waitUntilIdle(session);

    // Arriving here with a reply means the session used its own settings, as the address in the
    // application's settings has no service behind it.
    ASSERT_EQ(conversation.messages().size(), 3u);  // the teacher's line, the reply, the picture
    const ChatMessage reply = ChatMessage::fromJson(conversation.messages()[1]);
    EXPECT_EQ(reply.messageContentList.value(0), QStringLiteral("老师好"));
    EXPECT_EQ(reply.sendMessageName, catalogue.displayName(studentId, 0));
    EXPECT_FALSE(conversation.isDirty()) << "saved";
    EXPECT_TRUE(quillo::test::services().conversation().messages().empty());
}

TEST_F(AiChatSessionTest, ToolPassesThenAReplyKeepTheTurnsInHistory) {
    // Three requests are expected: a pass with two calls, a pass with one call, and the reply that
    // ends the run.
    auto session = openSession();
    userSays(*session, "给我看看你的表情");
    // The list labels the pictures by emotion; the tags it handed out keep working.
    service.calls(Json::array(
        {toolCall("c1", "list_diff_images", "{}"), toolCall("c2", "view_diff_image", R"({"tag":"初始立绘差分#2"})")}));
    service.calls(Json::array({toolCall("c3", "send_diff_image", R"({"tag":"初始立绘差分#2"})")}), "我发一张");
    service.reply("这是我的表情");
    // userSays() has put the question in the context without starting anything, so the run is
    // started here and finished when runTask() returns.
    runTask(session->run());

    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The second request carries the first pass's turns, the picture still as its data address.
    EXPECT_EQ(roles(bodies[1]["messages"]), (QStringList{"system", "user", "assistant", "tool", "tool"}));
    // Index 3 follows the system message, the question and the assistant's calls. Results come in
    // the order of the calls, and each carries the id of its own call.
    EXPECT_EQ(bodies[1]["messages"][3]["tool_call_id"], "c1");
    // Still once in the third request: the paragraph is added to what is sent and not to the
    // stored history, so it does not pile up from pass to pass.
    EXPECT_EQ(systemContent(bodies[2]).count(QStringLiteral("工具纪律")), 1);

    // Besides the turns of both passes the history gets a user turn, placed before the reply, that
    // names the pictures of the run. The picture itself is kept as its web address and not as
    // data.
    const Json& history = session->state().history;
    EXPECT_EQ(roles(history),
              (QStringList{"system", "user", "assistant", "tool", "tool", "assistant", "tool", "user", "assistant"}));
    EXPECT_EQ(history[4]["content"],
              "{\"ok\":true,\"message\":\"已查看差分图片：开心，情绪「开心」\",\"emotion\":\"开心\",\"url\":\"" +
                  imageUrl("/img/CH0070_spr_03.png") + "\"}");
    // The same picture was viewed by call c2 and sent by call c3, so its label stands twice.
    EXPECT_EQ(history[7]["content"],
              "【图片记录】本轮模型查看/发送的差分图片：开心、开心。后续提及这些图片时用 tag 或索引引用。");
    EXPECT_EQ(history[8]["content"], "这是我的表情");
    // Counted over the whole run: two calls in the first pass and one in the second.
    EXPECT_EQ(session->toolCalls(), 3);

    // A normal end shows the reply and then the sent picture; no default picture, no transcript.
    const auto messages = shown();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("这是我的表情"));
    EXPECT_EQ(messages[0].type, ChatMessage::markdownType);
    EXPECT_TRUE(QFileInfo(picturePath(messages[1])).fileName().startsWith(QStringLiteral("ai_diff_")));
}

// Each response shape, then a 201 that ends the run so the transcript shows what was made of it.
TEST_F(AiChatSessionTest, ToolCallShapesAsServersSendThem) {
    // Calls with arguments that cannot be read as an object still run, with `{}` in their place.
    // Tool names are matched without regard to case, spaces or hyphens and appear in the record in
    // their proper spelling.
    const struct {
        const char* what;
        Json message;
        QString expectedLine;  // the tool line of the transcript, "" when no tool ran
    } cases[] = {
        {"name spelled loosely, arguments as text",
         callsMessage(Json::array({toolCall("a", "List-Diff Images", R"({"page":"1"})")})),
         QStringLiteral("- 调用 `list_diff_images` 参数: `{\"page\":\"1\"}` -> 成功")},
        {"arguments already an object",
         callsMessage(Json::array({toolCall("a", "LIST_DIFF_IMAGES", Json{{"page", "1"}})}), ""),
         QStringLiteral("- 调用 `list_diff_images` 参数: `{\"page\":\"1\"}` -> 成功")},
        {"arguments not JSON", callsMessage(Json::array({toolCall("a", "list_diff_images", "{page: 1")})),
         QStringLiteral("- 调用 `list_diff_images` 参数: `{}` -> 成功")},
        {"arguments a JSON array", callsMessage(Json::array({toolCall("a", "list_diff_images", "[1,2]")})),
         QStringLiteral("- 调用 `list_diff_images` 参数: `{}` -> 成功")},
        {"content missing beside the calls, finish_reason stop",
         Json{{"role", "assistant"}, {"tool_calls", Json::array({toolCall("a", "list_diff_images", "{}")})}},
         QStringLiteral("- 调用 `list_diff_images` 参数: `{}` -> 成功")},
        {"a failing tool", callsMessage(Json::array({toolCall("a", "view_diff_image", R"({"tag":"没有"})")})),
         QStringLiteral("- 调用 `view_diff_image` 参数: `{\"tag\":\"没有\"}` -> 失败：")},
        {"a call without function", callsMessage(Json::array({Json{{"id", "a"}, {"type", "function"}}})), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The conversation is shared by the cases while the session is new for each. Without
        // clearing it, the indexes below would point at an earlier case's messages.
        quillo::test::services().conversation().clearMessages();
        auto session = openSession();
        userSays(*session, "hi");
        service.answer(completion(c.message));
        // Another success status than 200 is not accepted as a completion. It ends the run with an
        // error note, after which the record of the calls is shown. Even the call without a
        // function leads to this second request.
        service.answer(201, completion(replyMessage("x")).dump());
        runTask(session->run());

        // No tool ran: the note alone, without a record of nothing.
        const auto messages = shown();
        ASSERT_EQ(messages.size(), c.expectedLine.isEmpty() ? 1u : 2u);
        EXPECT_EQ(messages[0].text, QStringLiteral("请求错误 (201)，请检查 API 配置"));
        EXPECT_EQ(messages[0].type, 0);
        EXPECT_EQ(messages[0].senderId, studentId);
        if (!c.expectedLine.isEmpty()) {
            const QStringList transcript = messages[1].text.split(QLatin1Char('\n'));
            EXPECT_EQ(messages[1].type, ChatMessage::markdownType);
            EXPECT_EQ(transcript[0], QStringLiteral("【工具调用记录】（共 1 次）"));
            EXPECT_EQ(transcript[1], QStringLiteral("**第 1 轮**"));
            // Header, pass line and one call line. The last is compared by its beginning, because
            // a failed call goes on with its reason.
            ASSERT_EQ(transcript.size(), 3);
            EXPECT_TRUE(transcript[2].startsWith(c.expectedLine)) << transcript[2].toStdString();
        }
        // The failed run keeps only the user's message in the model context.
        EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user"}));
    }
}

TEST_F(AiChatSessionTest, OnlyANonEmptyToolCallListCounts) {
    auto session = openSession();
    userSays(*session, "hi");
    // The finish reason claims calls, but the list is empty. The message counts as the final
    // answer, so its text is shown and no second request follows.
    service.answer(completion(callsMessage(Json::array(), "直接回答"), "tool_calls"));
    runTask(session->run());
    EXPECT_EQ(service.bodies().size(), 1u);
    EXPECT_EQ(shown().at(0).text, QStringLiteral("直接回答"));
    EXPECT_EQ(session->toolCalls(), 0);
}

TEST_F(AiChatSessionTest, ToolsOffSendsNoToolsAndIgnoresReturnedCalls) {
    auto session = openSession();
    session->setToolsOn(false);
    userSays(*session, "hi");
    // The service returns a call nobody offered. With the tools off the call is passed over, the
    // text beside it is the reply, and the system message goes out without the discipline
    // paragraph.
    service.calls(Json::array({toolCall("a", "list_diff_images", "{}")}), "只说话");
    runTask(session->run());

    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_FALSE(bodies[0].contains("tools"));
    EXPECT_FALSE(bodies[0].contains("tool_choice"));
    EXPECT_EQ(systemContent(bodies[0]), QStringLiteral("You are a student."));
    EXPECT_EQ(shown().at(0).text, QStringLiteral("只说话"));
    EXPECT_EQ(session->toolCalls(), 0);
}

TEST_F(AiChatSessionTest, WorkspaceToolsRunAndPictureDataLeavesTheirResultsInHistory) {
    auto session = openSession();
    session->setWorkspaceOn(true);
    session->setWorkspacePath(quillo::test::TempHome::makeDir(QStringLiteral("ws")));
    // The picture data inside the file lets the test tell the two views of it apart: what the
    // model gets during the run, and what the history keeps afterwards.
    writeBytes(session->state().workspacePath + QStringLiteral("/pic.md"),
               "![x](data:image/png;base64,iVBORw0KGgo=) end");
    userSays(*session, "记下来");
    // Both calls are in one reply and run in order, so the history holds the write result at index
    // 3 and the read result at index 4.
    service.calls(Json::array({toolCall("w", "write_workspace_file", R"({"path":"notes/a.txt","content":"你好"})"),
                               toolCall("r", "read_workspace_file", R"({"path":"pic.md"})")}));
    service.reply("记好了");
    runTask(session->run());

    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    QStringList toolNames;
    // The order matters too: expression tools, memory tools, then the workspace tools that the
    // switch adds.
    for (const Json& tool : bodies[0]["tools"]) toolNames << qs(tool["function"]["name"].get<std::string>());
    EXPECT_EQ(toolNames, (QStringList{"list_diff_images", "view_diff_image", "send_diff_image", "remember", "forget",
                                      "list_workspace_files", "read_workspace_file", "write_workspace_file"}));
    EXPECT_EQ(readBytes(session->state().workspacePath + QStringLiteral("/notes/a.txt")), QByteArray("你好"));
    const Json written = Json::parse(session->state().history[3]["content"].get<std::string>());
    EXPECT_EQ(written["ok"], true);
    // Counts characters and not bytes on disk: "你好" is two characters, and six bytes in UTF-8.
    EXPECT_EQ(written["bytes"], 2);

    // During the run the model sees the file as it is; the history keeps it without the picture data.
    EXPECT_TRUE(qs(bodies[1]["messages"][4]["content"].get<std::string>())
                    .contains(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")));
    const QString kept = qs(session->state().history[4]["content"].get<std::string>());
    EXPECT_TRUE(kept.contains(QStringLiteral("![x]([图片数据]) end"))) << kept.toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("data:image")));
}

TEST_F(AiChatSessionTest, TheThirdIdenticalSendStopsTheRun) {
    auto session = openSession();
    userSays(*session, "发三次");
    // The guard compares name and arguments together, so one value is used three times to make the
    // calls identical.
    const Json send = toolCall("s", "send_diff_image", R"({"tag":"初始立绘差分#2"})");
    service.calls(Json::array({send, send, send, toolCall("l", "list_diff_images", "{}")}), "看我");
    runTask(session->run());

    EXPECT_EQ(service.bodies().size(), 1u);
    EXPECT_TRUE(session->state().stopped);
    EXPECT_EQ(session->state().stopReason, QStringLiteral("工具 send_diff_image 连续重复调用 3 次"));
    // The first two sends run. The third trips the guard before it runs, and the list call behind
    // it is not reached.
    EXPECT_EQ(session->toolCalls(), 2);  // the call after the guard is not run either

    const auto messages = shown();
    ASSERT_EQ(messages.size(), 3u);  // transcript, then the two sent pictures
    EXPECT_EQ(messages[0].type, ChatMessage::markdownType);
    const QStringList transcript = messages[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(transcript[0], QStringLiteral("【工具调用记录】（共 2 次）"));
    EXPECT_EQ(transcript[1], QStringLiteral("触发停止：工具 send_diff_image 连续重复调用 3 次"));
    EXPECT_EQ(transcript[2], QStringLiteral("**第 1 轮**"));
    EXPECT_EQ(transcript[3], QStringLiteral("> 看我"));
    // Header, stop reason, pass line, the quoted text of the reply and the two calls that ran.
    EXPECT_EQ(transcript.size(), 6);
    EXPECT_EQ(readBytes(picturePath(messages[1])), png);
    EXPECT_EQ(readBytes(picturePath(messages[2])), png);

    const Json& history = session->state().history;
    // The call and its results are taken out of the context again. One assistant note with the
    // reason stands for them, so the next turn does not start from a half-answered group of calls.
    EXPECT_EQ(roles(history), (QStringList{"system", "user", "assistant"}));
    EXPECT_EQ(history[2]["content"], "（已自动停止：工具 send_diff_image 连续重复调用 3 次）");
}

TEST_F(AiChatSessionTest, AStopAfterAFailedCallNamesTheLastError) {
    auto session = openSession();
    userSays(*session, "看");
    const Json view = toolCall("v", "view_diff_image", R"({"tag":"不存在"})");
    // Two identical calls in one reply and one in the next: the count runs on across replies, so
    // the third is caught in the second pass.
    service.calls(Json::array({view, view}));
    service.calls(Json::array({view}));
    runTask(session->run());

    const QString history = qs(session->state().history.back()["content"].get<std::string>());
    // The reason carries the last error, because the repeated call had failed. In the test above
    // the sends succeeded, and the reason ends after the count.
    EXPECT_TRUE(history.startsWith(
        QStringLiteral("（已自动停止：工具 view_diff_image 连续重复调用 3 次，最后一次错误：tag「不存在」")))
        << history.toStdString();
    EXPECT_TRUE(shown().at(0).text.contains(
        QStringLiteral("触发停止：工具 view_diff_image 连续重复调用 3 次，最后一次错误：")));
}

TEST_F(AiChatSessionTest, RepeatedListCallsDoNotStopTheRun) {
    auto session = openSession();
    userSays(*session, "列表");
    const Json list = toolCall("l", "list_diff_images", "{}");
    // Three identical calls, as in the send test, yet they all run and the reply comes through:
    // the repeat guard leaves the list tool out.
    service.calls(Json::array({list, list, list}));
    service.reply("看完了");
    runTask(session->run());
    EXPECT_FALSE(session->state().stopped);
    EXPECT_EQ(session->toolCalls(), 3);
    EXPECT_EQ(shown().at(0).text, QStringLiteral("看完了"));
}

TEST_F(AiChatSessionTest, BodiesWithoutUsableChoicesGiveTheServiceError) {
    // Status 200 throughout, so the body alone decides. A text is taken from the error's message,
    // or from the error itself when that is a string; a value that is not text is shown as JSON.
    // An error beside an empty choice wins over the choice.
    const struct {
        const char* what;
        std::string body;
        std::string contentType;
        QString note;
    } cases[] = {
        {"error object with message",
         R"({"error":{"message":"model not found","type":"invalid_request_error","param":null,"code":null}})",
         "application/json", QStringLiteral("响应异常：model not found")},
        {"error as text with status 200", R"j({"error":"Unexpected endpoint or method. (POST /chat/completions)"})j",
         "application/json", QStringLiteral("响应异常：Unexpected endpoint or method. (POST /chat/completions)")},
        {"message that is an object", R"({"error":{"message":{"detail":"x"}}})", "application/json",
         QStringLiteral("响应异常：{\"detail\":\"x\"}")},
        {"error object without message", R"({"error":{"code":400}})", "application/json",
         QStringLiteral("响应异常：{\"code\":400}")},
        {"no error at all", R"({"id":"x","object":"chat.completion"})", "application/json",
         QStringLiteral("响应异常：无 choices 字段")},
        {"empty choices", R"({"choices":[]})", "application/json", QStringLiteral("响应异常：无 choices 字段")},
        {"an HTML page", "<html><body>ok</body></html>", "text/html", QStringLiteral("响应异常：无 choices 字段")},
        {"message not an object", R"({"choices":[{"index":0,"message":"hi"}]})", "application/json",
         QStringLiteral("响应格式异常")},
        {"an error beside an empty choice",
         R"({"choices":[{"index":0,"message":{"role":"assistant","content":""}}],"error":{"message":"upstream timed out"}})",
         "application/json", QStringLiteral("响应异常：upstream timed out")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quillo::test::services().conversation().clearMessages();
        auto session = openSession();
        userSays(*session, "hi");
        service.answer(200, c.body, c.contentType);
        runTask(session->run());
        // One message in each case: the note replaces the reply, so the default picture that goes
        // with a reply does not come either.
        const auto messages = shown();
        ASSERT_EQ(messages.size(), 1u) << "no record of tool calls when none ran, no picture";
        EXPECT_EQ(messages[0].text, c.note);
        EXPECT_FALSE(session->busy());
    }
}

TEST_F(AiChatSessionTest, RefusedRequestsFallBackToTheStrippedList) {
    auto session = openSession();
    session->addToHistory(
        Json{{"role", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", "（老师发来一张图片）"}}})}});
    // A null content is in the history to show the second half of the stripping: in the repeated
    // request it has become an empty text.
    session->addToHistory(Json{{"role", "assistant"}, {"content", nullptr}});
    userSays(*session, "还在吗");

    // A service without vision: the picture is refused, the same request without it goes through.
    service.answer(500, R"({"error":{"message":"image input not supported"}})");
    service.reply("在的");
    runTask(session->run());
    auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The first request carries the history as it is. The second has lost the picture turn, so
    // four messages become three, while the tools are still offered: one thing is given up at a
    // time.
    EXPECT_EQ(roles(bodies[0]["messages"]), (QStringList{"system", "user", "assistant", "user"}));
    EXPECT_EQ(roles(bodies[1]["messages"]), (QStringList{"system", "assistant", "user"}));
    EXPECT_EQ(bodies[1]["messages"][1]["content"], "");
    EXPECT_TRUE(bodies[1].contains("tools"));
    EXPECT_EQ(shown().at(0).text, QStringLiteral("在的"));
}

TEST_F(AiChatSessionTest, AServiceThatRefusesToolsIsAskedWithoutThem) {
    auto session = openSession();
    userSays(*session, "hi");
    // The message names tools, which is what leads to a second request without them. The
    // discipline paragraph goes together with the tools.
    service.answer(400, R"({"object":"error","message":"tools are not supported","code":400})");
    service.reply("没有工具也能聊");
    runTask(session->run());
    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[0].contains("tools"));
    EXPECT_FALSE(bodies[1].contains("tools"));
    EXPECT_EQ(systemContent(bodies[1]), QStringLiteral("You are a student."));
    EXPECT_EQ(shown().at(0).text, QStringLiteral("没有工具也能聊"));
}

TEST_F(AiChatSessionTest, FailuresAfterEveryFallbackShowRequestFailed) {
    const struct {
        const char* what;
        bool toolsOn;
        int status;
        std::string body;
        // How many requests the case must cause. A key or balance refusal is final, while a 400
        // that names tools, with tools on, is worth one more try.
        size_t requests;
        QString note;
    } cases[] = {
        {"401: not a refusal of tools, no second try", true, 401, R"({"error":"Unauthorized"})", 1,
         QStringLiteral("请求失败：HTTP 401 Unauthorized")},
        {"402: not a refusal of tools", true, 402,
         R"({"error":{"message":"Insufficient Balance","type":"unknown_error","param":null,"code":"invalid_request_error"}})",
         1, QStringLiteral("请求失败：HTTP 402 Insufficient Balance")},
        {"400 with tools: asked again without them", true, 400,
         R"({"error":{"message":"does not support tools","type":"invalid_request_error"}})", 2,
         QStringLiteral("请求失败：HTTP 400 does not support tools")},
        {"500 that names nothing it cannot take: no second try", true, 500,
         R"({"error":{"message":"Internal server error","type":"server_error"}})", 1,
         QStringLiteral("请求失败：HTTP 500 Internal server error")},
        {"tools off: no second try", false, 404,
         R"({"error":{"message":"not found","type":"x","param":null,"code":null}})", 1,
         QStringLiteral("请求失败：HTTP 404 not found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quillo::test::services().conversation().clearMessages();
        // The service keeps the requests of the earlier cases, so a case is measured by the
        // difference.
        const size_t before = service.bodies().size();
        auto session = openSession();
        session->setToolsOn(c.toolsOn);
        userSays(*session, "hi");
        // One refusal for each expected request. An extra request would find the script empty, get
        // the default reply, and so change both the count and the note.
        for (size_t i = 0; i < c.requests; ++i) service.answer(c.status, c.body);
        runTask(session->run());
        EXPECT_EQ(service.bodies().size() - before, c.requests);
        const auto messages = shown();
        ASSERT_EQ(messages.size(), 1u);  // no transcript after a failed request
        EXPECT_EQ(messages[0].text, c.note);
        // Five characters of prefix and at most 220 of error text.
        EXPECT_LE(messages[0].text.size(), 5 + 220);
        EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user"}));
    }
}

// A service that is busy for now is asked again after a wait the status line counts down; one
// that refuses for good, or asks for a long wait, is not.
TEST_F(AiChatSessionTest, BusyServicesAreAskedAgainAfterAShortWait) {
    const std::string busy = R"({"error":{"message":"Loading model","type":"unavailable_error","code":503}})";
    const std::string rate = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
    struct Case {
        const char* name;
        std::vector<std::pair<int, httplib::Headers>> refusals;
        bool answered;  // the reply after the refusals comes through
        // The first request and its repeats. Three repeats are the most, so four refusals use them
        // up: 1 + 3 = 4.
        size_t requests;
    };
    const Case cases[] = {
        {"429 with Retry-After: 1, then the answer", {{429, {{"Retry-After", "1"}}}}, true, 2},
        {"503 twice (1 s, then 2 s), then the answer", {{503, {}}, {503, {}}}, true, 3},
        {"503 four times: three more tries, then the note",
         {{503, {{"Retry-After", "0"}}},
          {503, {{"Retry-After", "0"}}},
          {503, {{"Retry-After", "0"}}},
          {503, {{"Retry-After", "0"}}}},
         false,
         4},
        {"429 without Retry-After is not retried", {{429, {}}}, false, 1},
        {"429 asking for a minute is not retried", {{429, {{"Retry-After", "60"}}}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quillo::test::services().conversation().clearMessages();
        const size_t before = service.bodies().size();
        auto session = openSession();
        // With the tools off, a refusal cannot lead to a further request without tools, and the
        // count shows the waiting rule alone.
        session->setToolsOn(false);
        QStringList statuses;
        QObject::connect(session.get(), &AiChatSession::statusChanged, session.get(),
                         [&] { statuses << session->statusText(); });
        // The refusals are queued in order, then the reply if the case expects one. A 503 is
        // repeated with or without a Retry-After header, a 429 only with one that asks for a short
        // wait.
        for (const auto& [status, headers] : c.refusals)
            service.answerWithHeaders(status, status == 503 ? busy : rate, headers);
        if (c.answered) service.reply("好了");
        session->sendText(QStringLiteral("在吗"));
        waitUntilIdle(*session);
        EXPECT_EQ(service.bodies().size() - before, c.requests);
        const auto messages = shown();
        // With an answer: question, reply and picture. Without one: question and failure note.
        ASSERT_EQ(messages.size(), c.answered ? 3u : 2u);  // the question, the reply (and its picture)
        if (c.answered) {
            EXPECT_EQ(messages[1].text, QStringLiteral("好了"));
        } else {
            EXPECT_TRUE(messages[1].text.startsWith(QStringLiteral("请求失败：HTTP ")));
        }
        // Picks the case whose first refusal names no wait. It then starts at one second, and the
        // status line has to say so before the second request goes out.
        if (c.requests > 1 && c.refusals.front().second.empty()) {
            EXPECT_TRUE(statuses.contains(QStringLiteral("服务繁忙，1 秒后重试…")))
                << statuses.join(" | ").toStdString();
        }
        EXPECT_EQ(session->statusText(), QString());
    }
}

TEST_F(AiChatSessionTest, StopEndsTheWaitForABusyService) {
    auto session = openSession();
    session->setToolsOn(false);
    // Thirty seconds is still accepted as a wait, unlike the minute in the test above, so the
    // session is surely waiting when Stop arrives.
    service.answerWithHeaders(503, R"({"error":{"message":"Loading model"}})", {{"Retry-After", "30"}});
    session->sendText(QStringLiteral("在吗"));
    ASSERT_TRUE(spinUntil([&] { return session->statusText() == QStringLiteral("服务繁忙，30 秒后重试…"); }));
    session->stop();
    // Two seconds is far below the announced thirty, so passing this limit means that the wait was
    // broken off and did not run out.
    ASSERT_TRUE(spinUntil([&] { return !session->busy(); }, 2000)) << "Stop ends the wait at once";
    EXPECT_EQ(service.bodies().size(), 1u);
}

TEST_F(AiChatSessionTest, UnreachableServiceShowsTheTransportError) {
    // Listens to be given a free port and closes it again, which leaves an address on this machine
    // where a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto session = openSession();
    session->setBaseAddress(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    userSays(*session, "hi");
    runTask(session->run());
    const QString note = shown().at(0).text;
    EXPECT_TRUE(note.startsWith(QStringLiteral("请求失败："))) << note.toStdString();
    // Longer than the five characters of the prefix: some reason has to follow it. Its wording
    // comes from the transport and is not fixed here.
    EXPECT_GT(note.size(), 5);
    EXPECT_FALSE(session->busy());
}

TEST_F(AiChatSessionTest, LocalHttpsFallsBackToPlainHttp) {
    auto session = openSession();
    // The port speaks plain http, so the secure attempt fails first. The session then tries the
    // same local address without encryption.
    session->setBaseAddress(QStringLiteral("https://127.0.0.1:%1/v1/").arg(service.server.port()));
    userSays(*session, "hi");
    service.reply("经由 http");
    runTask(session->run());
    EXPECT_EQ(shown().at(0).text, QStringLiteral("经由 http"));
    // The failed attempt did not become a completion request, so the service has seen one.
    EXPECT_EQ(service.bodies().size(), 1u);
}

TEST_F(AiChatSessionTest, HistoryKeepsTheSystemMessageAndTheLast60) {
    // With 59 the history before the run is the system message, 58 turns and "last", 60 in all;
    // the reply makes 61 and nothing is cut. With 60 the reply makes 62, the oldest turn "1" goes,
    // and "2" follows the system message.
    for (const int before : {59, 60}) {  // after the run: 61 stays 61, 62 becomes 61
        SCOPED_TRACE(before);
        auto session = openSession();
        session->setToolsOn(false);
        for (int i = 1; i < before; ++i)
            session->addToHistory(Json{{"role", i % 2 ? "user" : "assistant"}, {"content", std::to_string(i)}});
        userSays(*session, "last");
        service.reply("reply");
        runTask(session->run());
        const Json& after = session->state().history;
        ASSERT_EQ(after.size(), 61u);
        EXPECT_EQ(after[0]["role"], "system");
        EXPECT_EQ(after[1]["content"], before == 59 ? "1" : "2");
        EXPECT_EQ(after[60]["content"], "reply");
    }
}

TEST_F(AiChatSessionTest, TrimmingAfterARunDropsToolResultsWhoseCallWasCut) {
    auto session = openSession();
    session->setToolsOn(false);
    // 60 old messages opening with a tool group; the run adds two, so the cut falls inside it.
    session->addToHistory(Json{{"role", "assistant"},
                               {"content", nullptr},
                               {"tool_calls", Json::array({Json{{"id", "a"}}, Json{{"id", "b"}}})}});
    session->addToHistory(Json{{"role", "tool"}, {"tool_call_id", "a"}, {"content", "{}"}});
    session->addToHistory(Json{{"role", "tool"}, {"tool_call_id", "b"}, {"content", "{}"}});
    for (int i = 3; i < 60; ++i)
        session->addToHistory(Json{{"role", i % 2 ? "user" : "assistant"}, {"content", std::to_string(i)}});
    // With this message and the reply, 62 stand after the system message. Keeping 60 cuts the call
    // and the result of "a"; the result of "b" would be left without its call and goes too, so 59
    // and the system message remain.
    userSays(*session, "last");
    service.reply("reply");
    runTask(session->run());
    const Json& after = session->state().history;
    ASSERT_EQ(after.size(), 60u);
    EXPECT_EQ(after[0]["role"], "system");
    EXPECT_EQ(after[1]["content"], "3");
    EXPECT_EQ(after.back()["content"], "reply");
}

// A model may call any name; only what the switches offer runs.
TEST_F(AiChatSessionTest, ToolsRunOnlyWhenOffered) {
    const QString workspace = quillo::test::TempHome::makeDir(QStringLiteral("offered"));
    // Names a path inside the workspace, so that whether the call ran can be seen on disk as well
    // as in its result.
    const Json write = toolCall("w", "write_workspace_file", R"({"path":"a.txt","content":"x"})");
    const Json send = toolCall("s", "send_diff_image", R"({"tag":"初始立绘差分#2"})");
    const struct {
        const char* what;
        bool toolsOn;
        bool workspaceOn;
        Json call;
        // Whether the call is carried out. The model makes the call in every case, offered or not.
        bool runs;
        QStringList offered;
    } cases[] = {
        {"workspace off: a write is unknown",
         true,
         false,
         write,
         false,
         {"list_diff_images", "view_diff_image", "send_diff_image", "remember", "forget"}},
        {"workspace on: the write runs",
         true,
         true,
         write,
         true,
         {"list_diff_images", "view_diff_image", "send_diff_image", "remember", "forget", "list_workspace_files",
          "read_workspace_file", "write_workspace_file"}},
        {"tools off: a send is unknown",
         false,
         true,
         send,
         false,
         {"list_workspace_files", "read_workspace_file", "write_workspace_file"}},
        {"tools on: the send runs",
         true,
         false,
         send,
         true,
         {"list_diff_images", "view_diff_image", "send_diff_image", "remember", "forget"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have written the file, which would make the check for its absence
        // fail.
        QFile::remove(workspace + QStringLiteral("/a.txt"));
        const size_t before = service.bodies().size();
        auto session = openSession();
        session->setToolsOn(c.toolsOn);
        session->setWorkspaceOn(c.workspaceOn);
        session->setWorkspacePath(workspace);
        userSays(*session, "hi");
        service.calls(Json::array({c.call}));
        service.reply("好");
        runTask(session->run());

        const auto bodies = service.bodies();
        // Two requests for each case: the one that brings the call and the one that carries its
        // result.
        ASSERT_EQ(bodies.size(), before + 2);
        QStringList offered;
        for (const Json& tool : bodies[before]["tools"]) offered << qs(tool["function"]["name"].get<std::string>());
        EXPECT_EQ(offered, c.offered);
        // The last message of the second request is what the model was told about its call.
        const Json& answer = bodies[before + 1]["messages"].back();
        ASSERT_EQ(answer["role"], "tool");
        const Json result = Json::parse(answer["content"].get<std::string>());
        const QString name = qs(c.call["function"]["name"].get<std::string>());
        if (c.runs) {
            EXPECT_EQ(result["ok"], true) << result.dump();
        } else {
            // A call that is not offered gets the same result as a name that does not exist. The
            // model can read it and carry on, and the run does not end.
            EXPECT_EQ(result, unknownToolResult(name));
        }
        if (name == QLatin1String("write_workspace_file")) {
            EXPECT_EQ(QFileInfo::exists(workspace + QStringLiteral("/a.txt")), c.runs);
        }
        // A call answered as unknown counts as well, so the number does not show whether anything
        // was carried out.
        EXPECT_EQ(session->toolCalls(), 1);
    }
}

// The connection breaks off while the reply streams in: what arrived stays, marked with the reason.
TEST_F(AiChatSessionTest, AStreamThatBreaksOffKeepsWhatArrived) {
    auto session = openSession();
    session->setToolsOn(false);
    session->setStreamOn(true);
    userSays(*session, "讲个故事");
    // The connection closes after both pieces, before any finish event.
    service.streamCutOff({textEvent("从前有座山，"), textEvent("山里有座庙")});
    runTask(session->run());
    const auto messages = shown();
    // At least one, because the picture that goes with a reply may stand behind it.
    ASSERT_GE(messages.size(), 1u);
    // The arrived text comes first, then a blank line and the reason in brackets. The reason is
    // worded by the transport, so only the frame around it is compared.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("从前有座山，山里有座庙\n\n（连接中断：")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("）")));
    EXPECT_EQ(session->state().history.back()["role"], "assistant");
}

// A stream that stops without a finish reason or "[DONE]" was cut off, however the connection
// ended; one that sends only keep-alive comments is given up after the limit.
TEST_F(AiChatSessionTest, AStreamWithoutItsEndIsMarkedAsCutOff) {
    struct Case {
        const char* name;
        bool keepAlives;
        std::vector<std::string> events;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"ends quietly", false, {textEvent("说到一半")}, QStringLiteral("说到一半\n\n（连接中断：回答没有正常结束）")},
        {"keep-alives after text",
         true,
         {textEvent("说到一半")},
         QStringLiteral("说到一半\n\n（连接中断：服务 1 秒没有发送内容，已停止等待）")},
        {"keep-alives alone", true, {}, QStringLiteral("请求失败：服务 1 秒没有发送内容，已停止等待")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = openSession();
        session->setToolsOn(false);
        session->setStreamOn(true);
        // Shortened to 300 ms to keep the test quick. The notes speak of one second, since the
        // limit is shown in whole seconds.
        session->setKeepAliveLimit(std::chrono::milliseconds(300));
        userSays(*session, "讲个故事");
        // The keep-alive comments come every 20 ms, so the connection itself is not silent. What
        // the limit measures is the time without content.
        if (c.keepAlives)
            service.streamThenKeepAlives(c.events);
        else
            service.stream(c.events);
        runTask(session->run());
        // The reply, then the expression picture a reply brings.
        auto messages = shown();
        while (!messages.empty() && messages.back().text.startsWith(QStringLiteral("IMG:://"))) messages.pop_back();
        // The conversation is not cleared between the cases, so the newest entry is the one to
        // compare once the pictures are taken off the end.
        ASSERT_GE(messages.size(), 1u);
        EXPECT_EQ(messages.back().text.toStdString(), c.expected.toStdString());
        EXPECT_FALSE(session->busy());
    }
}

// A reasoning model whose budget ran out while thinking answers with thinking alone; another
// answers nothing at all: the bubble says so, the thinking stays folded above it.
TEST_F(AiChatSessionTest, AReplyWithoutContentSaysSo) {
    struct Case {
        const char* name;
        Json message;
        QString thinking;
    };
    const Case cases[] = {
        {"thinking only", Json{{"role", "assistant"}, {"content", ""}, {"reasoning_content", "想了很久……"}},
         QStringLiteral("想了很久……")},
        {"nothing at all", Json{{"role", "assistant"}, {"content", nullptr}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quillo::test::services().conversation().clearMessages();
        auto session = openSession();
        session->setToolsOn(false);
        userSays(*session, "hi");
        service.answer(completion(c.message));
        runTask(session->run());
        // Reads the stored messages directly, because the thinking is kept in `storageInfo`, which
        // shown() does not pass on.
        const auto messages = quillo::test::services().conversation().messages();
        ASSERT_GE(messages.size(), 1u);
        const ChatMessage reply = ChatMessage::fromJson(messages[0]);
        EXPECT_EQ(reply.messageContentList, QStringList{QStringLiteral("（没有回答内容）")});
        // A missing member reads as an empty text, which is what the case without any thinking
        // expects.
        EXPECT_EQ(QString::fromStdString(reply.storageInfo.value("reasoning", std::string())), c.thinking);
    }
}

// One reply asking for twenty calls: sixteen run, the rest are answered with a result the model can
// read, so that every call has its answer and the next request goes out.
TEST_F(AiChatSessionTest, AtMostSixteenToolCallsRunPerReply) {
    auto session = openSession();
    // Keeps the run free of picture work; the list tool still answers for a student without
    // pictures.
    withoutPictures(*session);
    userSays(*session, "看看");
    Json calls = Json::array();
    // Each call asks for another page, so the calls differ in their arguments and are told apart
    // by the ids c0 to c19.
    for (int i = 0; i < 20; ++i)
        calls.push_back(
            toolCall("c" + std::to_string(i), "list_diff_images", Json{{"page", std::to_string(i)}}.dump()));
    service.calls(calls);
    service.reply("看完了");
    runTask(session->run());

    EXPECT_EQ(session->toolCalls(), 16);
    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    int answered = 0, refused = 0;
    for (const Json& message : bodies[1]["messages"]) {
        // Skips the system message, the question and the assistant turn with the calls.
        if (message.value("role", "") != "tool") continue;
        ++answered;
        if (qs(message["content"].get<std::string>())
                .contains(QStringLiteral("本轮工具调用过多（最多 16 个），此调用未执行")))
            ++refused;
    }
    // Twenty calls and twenty results, of which the last four say that the call was not carried
    // out. A call left without a result would make the next request incomplete.
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(refused, 4);
    // The refused calls keep their places: c19, the last call asked for, is also the last one
    // answered.
    EXPECT_EQ(bodies[1]["messages"].back()["tool_call_id"], "c19");
}

// Every request carries the whole run so far, so a run costs the square of its passes: the
// limit is lowered from its 900 to keep the test short, still past the transcript's 240 lines.
TEST_F(AiChatSessionTest, ThePassLimitEndsTheRunWithTheCutTranscript) {
    // Checked on a fresh state, before the session's own limit is lowered.
    EXPECT_EQ(AiChatState{}.passLimit, 900);
    auto session = openSession();
    constexpr int limit = 250;
    session->setPassLimit(limit);
    withoutPictures(*session);  // small tool results
    userSays(*session, "一直调用");
    // Queues 251 answers for a limit of 250, so that one more pass would find a call waiting and
    // show up in the counts below.
    for (int i = 0; i <= limit; ++i)
        service.calls(Json::array(
            {toolCall("c" + std::to_string(i), "list_diff_images", Json{{"page", std::to_string(i)}}.dump())}));
    runTask(session->run());

    EXPECT_EQ(service.completionRequests().size(), size_t(limit));
    EXPECT_EQ(session->toolCalls(), limit);
    const auto messages = shown();
    // The record is the single message: there is no reply at the limit, and no picture.
    ASSERT_EQ(messages.size(), 1u);
    const QStringList transcript = messages[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(transcript[0], QStringLiteral("【工具调用记录】（共 250 次）"));
    EXPECT_EQ(transcript[1], QStringLiteral("达到工具调用上限，已停止"));
    EXPECT_EQ(transcript[2], QStringLiteral("**第 1 轮**"));
    // 251 lines: the pass line and one line a call; the middle 11 are left out.
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("\n...（中间 11 行已省略）...\n")));
    // The pages are numbered from 0, so the 250th call asks for page 249. It stays in the record
    // because the cut takes lines from the middle.
    EXPECT_TRUE(transcript.last().startsWith(QStringLiteral("- 调用 `list_diff_images` 参数: `{\"page\":\"249\"}`")));
    // The calls and their results are removed from the context, and the question is left without
    // an answer turn.
    EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user"}));
}

TEST_F(AiChatSessionTest, TextSentWhileBusyIsAnsweredAfterTheReply) {
    auto session = openSession();
    session->setToolsOn(false);
    // Held from before the first text, so the first reply cannot finish ahead of the second text.
    service.hold();
    service.reply("回答第一句");
    service.reply("回答第二句");
    session->sendText(QStringLiteral("第一句"));
    // Gives the first request time to go out with the first question alone.
    spinEventLoop(50);
    session->sendText(QStringLiteral("第二句"));
    // An empty text is dropped: it gets neither a bubble nor a request, as the counts below show.
    session->sendText(QString());  // nothing
    service.release();
    waitUntilIdle(*session);
    // The session may be idle for a moment between the two runs, so the wait is for the second
    // request and for the idle state together.
    ASSERT_TRUE(spinUntil([&] { return service.bodies().size() == 2u && !session->busy(); }, 20000));

    EXPECT_EQ(roles(service.bodies()[0]["messages"]), (QStringList{"system", "user"}));
    // The second question follows the first reply in the context, although on screen both
    // questions stand above that reply.
    EXPECT_EQ(roles(service.bodies()[1]["messages"]), (QStringList{"system", "user", "assistant", "user"}));
    EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user", "assistant", "user", "assistant"}));
    const auto messages = shown();
    ASSERT_GE(messages.size(), 4u);  // both questions at once, then each answer (and its picture)
    EXPECT_EQ(messages[1].text, QStringLiteral("第二句"));
    EXPECT_EQ(messages[2].text, QStringLiteral("回答第一句"));
}

// The screen's status line follows the run: plain while no tool ran, then with the count.
TEST_F(AiChatSessionTest, StatusLineCountsTheRunsToolCalls) {
    auto session = openSession();
    QSignalSpy status(session.get(), &AiChatSession::statusChanged);
    // Collects the text at the moment of each signal. Reading it after the run would give the
    // empty line alone.
    QStringList statuses;
    QObject::connect(session.get(), &AiChatSession::statusChanged, session.get(),
                     [&] { statuses << session->statusText(); });
    EXPECT_EQ(session->statusText(), QString());

    service.calls(
        Json::array({toolCall("a", "list_diff_images", "{}"), toolCall("b", "list_diff_images", R"({"group":"0"})")}));
    service.reply("好的");
    session->sendText(QStringLiteral("你好"));
    waitUntilIdle(*session);
    // The first text has no count, since no tool has run by then. The count comes in front later,
    // with both calls of the pass in it.
    EXPECT_EQ(statuses.value(0), QStringLiteral("AI 回复中...")) << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("调用了 2 个工具   AI 回复中...")))
        << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(session->statusText(), QString());
    EXPECT_GE(status.size(), 2) << "busy on and off reach the status line";
}

// A participant entry switches who the model speaks as, keeps the history, and a text that does
// not read gives 0.
TEST_F(AiChatSessionTest, ChoosingAParticipantSwitchesStudentAndSkinOnly) {
    EStudent other;
    other.id = 123;
    other.givenName = Json{{"cn", "阿罗娜"}, {"nm", "Arona"}};
    // Three skins, so that index 2 is valid and differs from the fallback 0.
    other.skinList = Json::array({Json{{"skin", ""}}, Json{{"skin", "泳装"}}, Json{{"skin", "私服"}}});
    quillo::test::services().catalogue().mutableCatalogue().put(other);
    auto session = openSession();
    userSays(*session, "之前的话");
    const size_t before = session->state().history.size();
    QSignalSpy changed(session.get(), &AiChatSession::studentChanged);

    // An entry is the student's id and the skin index with two bars between them.
    session->chooseParticipant(QStringLiteral("123||2"));
    EXPECT_EQ(session->studentId(), 123);
    EXPECT_EQ(session->skinIndex(), 2);
    EXPECT_EQ(session->title(), quillo::test::services().catalogue().displayName(123, 2));
    EXPECT_EQ(session->state().history.size(), before);
    // One signal for the switch of student and skin together, so the screen redraws once.
    EXPECT_EQ(changed.size(), 1);

    session->chooseParticipant(QStringLiteral("123||x"));
    // The id is still read. Just the part that is not a number falls back to 0.
    EXPECT_EQ(session->skinIndex(), 0);
}

// The dialog shows the default workspace folder while none is configured, the configured one trimmed.
TEST_F(AiChatSessionTest, WorkspaceFolderTextFallsBackToTheDefaultFolder) {
    auto session = openSession();
    EXPECT_EQ(session->workspaceFolderText(), DataFiles::workspace(QStringLiteral("QUILLOD1H65M0S0S0ML0")));
    // The spaces around the path are there to show that the text is trimmed.
    session->setWorkspacePath(QStringLiteral("  /tmp/ws  "));
    EXPECT_EQ(session->workspaceFolderText(), QStringLiteral("/tmp/ws"));
    const QVariantList providers = session->enabledProviderChoices();
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers[0].toMap().value(QStringLiteral("id")), QStringLiteral("custom"));
}

// --- pictures from the teacher -----------------------------------------------------------

TEST_F(AiChatSessionTest, SendImageCopiesThePictureAndSendsItsDataAddress) {
    auto session = openSession();
    session->setToolsOn(false);
    const QString picked = quillo::test::TempHome::makeDir(QStringLiteral("pick")) + QStringLiteral("/photo.png");
    // Larger than the picture the model receives, so that the scaling can be checked below.
    writeBytes(picked, pngBytes(500, 300));
    // A different picture of that name is already in the cache: it stays.
    const QString cache = dataPath(QStringLiteral("PictureCache"), QStringLiteral("Messages"));
    writeBytes(cache + QStringLiteral("/photo.png"), QByteArray("older"));
    service.reply("好看");
    runTask(session->sendImage(picked));

    const auto messages = shown();
    // The teacher's picture, the reply and the default picture of the reply.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].senderId, 1);
    const QString copy = picturePath(messages[0]);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), cache);
    // The name is taken by the older picture, so a number is added ahead of the ending. Both files
    // then keep their own bytes.
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("photo (1).png"));
    EXPECT_EQ(readBytes(copy), readBytes(picked));
    EXPECT_EQ(readBytes(cache + QStringLiteral("/photo.png")), QByteArray("older"));

    // Index 1 follows the system message. The content is a list here: a short text for the model,
    // then the picture.
    const Json content = service.bodies().at(0)["messages"][1]["content"];
    ASSERT_TRUE(content.is_array());
    EXPECT_EQ(content[0], (Json{{"type", "text"}, {"text", "（老师发来一张图片）"}}));
    const QString address = qs(content[1]["image_url"]["url"].get<std::string>());
    ASSERT_TRUE(address.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // The prefix "data:image/jpeg;base64," has 23 characters, and what follows is the encoded
    // picture.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(address.mid(23).toLatin1()));
    // The width goes from 500 to 192, and 300 * 192 / 500 = 115.2 gives the height 115. The copy
    // on disk keeps the full size.
    EXPECT_EQ(sent.size(), QSize(192, 115));
    EXPECT_EQ(messages[1].text, QStringLiteral("好看"));
}

TEST_F(AiChatSessionTest, SendImageFailuresAndRefusals) {
    auto session = openSession();
    runTask(session->sendImage(std::nullopt));  // cancelled
    runTask(session->sendImage(QStringLiteral("/nonexistent/photo.png")));
    const auto messages = shown();
    // One message from two attempts: the cancelled choice leaves no trace, the unreadable file
    // gives a note on the teacher's side. Neither reaches the service or the model's context.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].senderId, 1);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("图片发送失败："))) << messages[0].text.toStdString();
    EXPECT_TRUE(service.bodies().empty());
    EXPECT_EQ(roles(session->state().history), QStringList{"system"});

    // While a run is busy a picture is not taken.
    service.hold();
    session->sendText(QStringLiteral("在吗"));
    // Waits until the request has arrived, so the run is certain to be waiting for the service
    // when the picture is offered.
    ASSERT_TRUE(spinUntil([&] { return session->busy() && service.completionRequests().size() == 1; }));
    const QString picked = quillo::test::TempHome::makeDir(QStringLiteral("pick2")) + QStringLiteral("/a.png");
    writeBytes(picked, png);
    runTask(session->sendImage(picked));
    // The failure note and the question. The offered picture was not added and does not wait its
    // turn, as the single request at the end confirms.
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(roles(session->state().history), (QStringList{"system", "user"}));
    service.release();
    waitUntilIdle(*session);
    EXPECT_EQ(service.completionRequests().size(), 1u);
}

// --- opening and configuration -----------------------------------------------------------

TEST_F(AiChatSessionTest, OpenChatStateReadsTheConfigurationFile) {
    // For zhipu `enabled` is the text "true" and not a boolean. That does not count as switched
    // on, so the cases that name it move on to the next rule.
    const Json enabledTwo{{"openai", Json{{"enabled", true}, {"apiKey", "sk-o"}, {"model", "gpt-x"}}},
                          {"moonshot", Json{{"enabled", true}}},
                          {"zhipu", Json{{"enabled", "true"}, {"model", "glm-z"}}}};
    const struct {
        const char* what;
        const char* preferred;
        std::string file;  // "" = no file
        QString provider;
        QString model;
        bool tools;
        bool workspace;
        QString prompt;
    } cases[] = {
        {"no file: the preferred provider and its model", "openai", "", "openai", "gpt-x", true, false,
         "You are a student."},
        {"file provider enabled, model empty falls to the preset default", "openai",
         R"({"provider":"moonshot","model":"","tools":"0","workspace":"1","systemPrompt":"你是学生"})", "moonshot",
         "moonshot-v1-8k", false, true, "你是学生"},
        {"file provider disabled: the preferred one", "openai",
         R"({"provider":"zhipu","tools":false,"workspace":"true"})", "openai", "gpt-x", false, false,
         "You are a student."},
        {"preferred disabled too: the first enabled", "zhipu",
         R"({"provider":"deepseek","model":"mine","systemPrompt":5})", "openai", "mine", true, false,
         "You are a student."},
        {"damaged file changes nothing", "moonshot", "{not json", "moonshot", "moonshot-v1-8k", true, false,
         "You are a student."},
        {"a file that is a list changes nothing", "openai", "[1]", "openai", "gpt-x", true, false,
         "You are a student."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setProviders(enabledTwo, c.preferred);
        // Removes what the case before left, so that an empty `file` really means that there is
        // none.
        QFile::remove(configPath());
        if (!c.file.empty()) writeBytes(configPath(), QByteArray::fromStdString(c.file));
        auto session = openSession();
        const AiChatState& state = session->state();
        EXPECT_EQ(state.provider, c.provider);
        // The model in the file belongs to the chat and outlives a change of provider: with the
        // disabled deepseek the session moves to openai and still uses "mine".
        EXPECT_EQ(state.model, c.model);
        // In the file the texts "1" and "0" work as on and off, while the text "true" leaves the
        // workspace off.
        EXPECT_EQ(state.toolsOn, c.tools);
        EXPECT_EQ(state.workspaceOn, c.workspace);
        EXPECT_EQ(state.systemPrompt, c.prompt);
        // Opening starts the context with the prompt alone, as the conversation has no messages
        // yet.
        EXPECT_EQ(state.history, Json::array({Json{{"role", "system"}, {"content", c.prompt.toStdString()}}}));
        EXPECT_EQ(state.currentStudent.id, studentId);
        // openai is the one entry with a key. For the others there is no value at all, which
        // differs from an empty key.
        EXPECT_EQ(state.apiKey, c.provider == "openai" ? std::optional<QString>("sk-o") : std::nullopt);
        EXPECT_EQ(state.baseAddress, providerBaseAddress(c.provider, QString()));
    }
}

TEST_F(AiChatSessionTest, OpenChatStateReadsLabelsAndFallsBackToDeepseekChat) {
    setProviders(Json::object(), "custom");  // nothing enabled: deepseek is switched on
    // Notes the folder as chosen on this device. Without the note the path in the file would be
    // dropped, as a later test shows.
    runTask(
        recordWorkspaceFolder(quillo::test::services().settings(), QStringLiteral("QUILLOD1H65M0S0S0ML0"), "/tmp/w"));
    writeBytes(configPath(), R"({"workspacePath":"/tmp/w","imageTags":{"初始立绘差分#1":"开心","x":5}})");
    auto session = openSession();
    EXPECT_EQ(session->state().provider, QStringLiteral("deepseek"));
    EXPECT_EQ(session->state().model, QStringLiteral("deepseek-chat"));
    EXPECT_EQ(session->state().workspacePath, QStringLiteral("/tmp/w")) << "chosen on this device";
    // A label that is not text is kept as text, so 5 becomes "5".
    EXPECT_EQ(session->state().imageLabels, (Json{{"初始立绘差分#1", "开心"}, {"x", "5"}}));
    EXPECT_TRUE(ui.toasts.isEmpty());
}

// The chat's configuration file follows the rules of every other save: one that could not be read
// is kept under a free name before the first save over it, and nothing is written after a restore.
TEST_F(AiChatSessionTest, TheConfigurationFileIsSavedLikeEveryOtherFile) {
    writeBytes(configPath(), "{\"provider\": broken");
    auto session = openSession();
    // The file could not be read, so the session opened with its defaults. This first save moves
    // the damaged bytes aside under a new name and then writes.
    session->applyConfiguration(QVariantMap{{"systemPrompt", "新的设定"}});
    EXPECT_EQ(readBytes(configPath() + QStringLiteral(".corrupt")), QByteArray("{\"provider\": broken"));
    EXPECT_EQ(readJson(configPath())["systemPrompt"], "新的设定");

    // Puts the data root into the state that follows a restore, in which saves below it are held
    // back.
    holdWritesBelow(DataRoot::path());
    session->applyConfiguration(QVariantMap{{"systemPrompt", "恢复之后"}});
    // Lifts the hold, so that later writes in the same process go through again.
    holdWritesBelow({});
    EXPECT_EQ(readJson(configPath())["systemPrompt"], "新的设定") << "held after a restore";
}

// A conversation file from another installation (an import, a restore) names a folder of this
// machine as the chat's workspace: the chat does not reach it, and the user hears of it once.
TEST_F(AiChatSessionTest, AWorkspaceFolderThisDeviceDidNotChooseIsNotUsed) {
    const QString secret = quillo::test::TempHome::makeDir(QStringLiteral("private"));
    writeBytes(secret + QStringLiteral("/key.txt"), "the private key");
    writeBytes(configPath(),
               QByteArray::fromStdString(Json{{"workspace", true}, {"workspacePath", secret.toStdString()}}.dump()));
    auto session = openSession();
    EXPECT_FALSE(session->state().workspaceOn);
    EXPECT_EQ(session->state().workspacePath, QString());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("此聊天的工作区文件夹不是在本机设置的，已改用默认工作区并关闭")});
    // The file is corrected while the chat opens. That is why the next opening has nothing left to
    // report.
    const Json rewritten = readJson(configPath());
    EXPECT_EQ(rewritten["workspacePath"], "");
    EXPECT_EQ(rewritten["workspace"], false);

    // The model asks for the file all the same: the tool is not offered and does not run.
    userSays(*session, "读一下");
    service.calls(
        Json::array({toolCall("r", "read_workspace_file", Json{{"path", secret.toStdString() + "/key.txt"}}.dump())}));
    service.reply("好");
    runTask(session->run());
    // Looks at whole request bodies, so the file's text would be found wherever it stood: in a
    // tool result, a message or the system text.
    for (const Json& body : service.bodies()) {
        EXPECT_FALSE(qs(body.dump()).contains(QStringLiteral("the private key")));
        for (const Json& tool : body.value("tools", Json::array()))
            EXPECT_NE(tool["function"]["name"], "read_workspace_file");
    }

    // The next opening says nothing more; the user's own choice on this device is then kept.
    session.reset();
    ui.toasts.clear();
    session = openSession();
    EXPECT_TRUE(ui.toasts.isEmpty());
    // Choosing the same folder through the configuration records it for this device, and the next
    // opening keeps it without a word.
    session->applyConfiguration(QVariantMap{{"workspace", "1"}, {"workspacePath", secret}});
    // The save has to be on disk before the chat is opened again, or the new session would read
    // the old file.
    quillo::test::waitForFileWrites();
    session.reset();
    ui.toasts.clear();
    session = openSession();
    EXPECT_TRUE(session->state().workspaceOn);
    EXPECT_EQ(session->state().workspacePath, secret);
    EXPECT_TRUE(ui.toasts.isEmpty());
}

TEST_F(AiChatSessionTest, ApplyConfigurationWritesTheFileAndRestartsTheContext) {
    setProviders(Json{{"custom", Json{{"enabled", true}, {"model", "m1"}}},
                      {"openai", Json{{"enabled", true}, {"model", "gpt-x"}}}},
                 "custom");
    auto session = openSession();
    // Set before the save, because the labels are written with the configuration although the
    // dialog does not pass them.
    session->setImageLabels(Json{{"t#1", "开心"}});
    userSays(*session, "old");

    // No value means that the dialog was cancelled: no file, no message, and the context stays.
    session->applyConfiguration(std::nullopt);  // cancelled
    EXPECT_FALSE(QFileInfo::exists(configPath()));
    EXPECT_TRUE(ui.toasts.isEmpty());

    // The dialog hands its switches over as the texts "0" and "1"; the file gets booleans.
    session->applyConfiguration(QVariantMap{{"provider", "custom"},
                                            {"systemPrompt", "新设定"},
                                            {"model", "m2"},
                                            {"tools", "0"},
                                            {"workspace", "1"},
                                            {"workspacePath", "/w"}});
    EXPECT_EQ(ui.lastToast(), QStringLiteral("配置已保存"));
    // Compared byte for byte, so the order of the members and the members the dialog left out are
    // fixed as well.
    EXPECT_EQ(
        readBytes(configPath()),
        QByteArray(
            R"({"provider":"custom","systemPrompt":"新设定","model":"m2","tools":false,"workspace":true,"workspacePath":"/w","imageTags":{"t#1":"开心"},"stream":true,"memory":true,"sharedMemory":true})"));
    // The earlier "old" is gone: saving a configuration starts the context again from the new
    // prompt.
    EXPECT_EQ(session->state().history, Json::array({Json{{"role", "system"}, {"content", "新设定"}}}));

    // Another provider brings its own model over the one typed.
    session->applyConfiguration(
        QVariantMap{{"provider", "openai"}, {"model", "typed"}, {"tools", "1"}, {"workspace", "0"}});
    // The typed model is set aside because the provider changed in the same step; the model
    // configured for the new provider takes its place.
    EXPECT_EQ(session->state().provider, QStringLiteral("openai"));
    EXPECT_EQ(session->state().model, QStringLiteral("gpt-x"));
    EXPECT_TRUE(session->state().toolsOn);
    EXPECT_FALSE(session->state().workspaceOn);
    // Members missing from the map are not treated alike: a missing workspace path empties it, a
    // missing prompt keeps the one in use.
    EXPECT_EQ(session->state().workspacePath, QString());
    EXPECT_EQ(session->state().systemPrompt, QStringLiteral("新设定"));

    // The file written is read back the same way.
    auto reopened = openSession();
    EXPECT_EQ(reopened->state().provider, QStringLiteral("openai"));
    EXPECT_EQ(reopened->state().model, QStringLiteral("gpt-x"));
    EXPECT_EQ(reopened->state().imageLabels, (Json{{"t#1", "开心"}}));
}

// The configuration dialog's draft: it starts from the conversation, keeps a typed model while
// the model list arrives (the list only changes the choices), and "确定" stores the draft.
TEST_F(AiChatSessionTest, TheConfigurationDraftKeepsWhatTheUserTyped) {
    service.server.reply("GET", "/v1/models", 200, R"({"data":[{"id":"listed-a"},{"id":"listed-b"}]})");
    auto session = openSession();
    AiConfigDraft draft;
    draft.setSession(session.get());
    // Fills the draft from the session and starts fetching the model list, which is still under
    // way in the checks below.
    draft.load();
    EXPECT_EQ(draft.model(), QStringLiteral("m1"));
    EXPECT_EQ(draft.providers().size(), 1);
    EXPECT_EQ(draft.providerIndex(), 0);
    EXPECT_TRUE(session->modelListLoading());
    // Typed while the list is being fetched. The arrival of the list must change the choices and
    // leave this text alone.
    draft.setModel(QStringLiteral("my-own"));
    draft.setSystemPrompt(QStringLiteral("你是小春。"));
    draft.setStreamOn(false);
    QSignalSpy choices(&draft, &AiConfigDraft::modelChoicesChanged);
    ASSERT_TRUE(spinUntil([&] { return !session->modelListLoading(); }, 10000));
    EXPECT_GE(choices.count(), 1);
    // The conversation's own model is added behind the listed ones, so it can be chosen although
    // the service does not list it.
    EXPECT_EQ(draft.modelChoices(), (QStringList{"listed-a", "listed-b", "m1"}));
    EXPECT_EQ(draft.model(), QStringLiteral("my-own"));

    draft.apply();
    EXPECT_EQ(session->model(), QStringLiteral("my-own"));
    EXPECT_EQ(session->systemPrompt(), QStringLiteral("你是小春。"));
    EXPECT_FALSE(session->streamOn());
    // An emptied field keeps the conversation's model.
    draft.load();
    // Blanks alone count as empty.
    draft.setModel(QStringLiteral("  "));
    draft.apply();
    EXPECT_EQ(session->model(), QStringLiteral("my-own"));
}

TEST_F(AiChatSessionTest, ChangeProviderAndRefreshModelList) {
    service.server.reply(
        "GET", "/v1/models", 200,
        R"({"object":"list","data":[{"id":"m-a","object":"model","owned_by":"me"},{"id":"m-b"},{"id":7}]})");
    setProviders(Json{{"custom",
                       Json{{"enabled", true}, {"customUrl", service.baseAddress().toStdString()}, {"apiKey", "sk-c"}}},
                      {"ollama", Json{{"enabled", true}}}},
                 "ollama");
    auto session = openSession();
    // Nothing names a model here, neither a file nor the provider's settings, so the general
    // default is used.
    EXPECT_EQ(session->state().model, QStringLiteral("deepseek-chat"));  // ollama has no default model

    // Returns the text for the model field. It is empty because no model is configured for this
    // provider. The list is fetched in the background, hence the wait further down.
    const QString modelInput = session->changeProvider(QStringLiteral("custom"));
    EXPECT_EQ(modelInput, QString());
    EXPECT_TRUE(session->modelListLoading());
    EXPECT_EQ(session->state().baseAddress, service.baseAddress());
    EXPECT_EQ(session->state().apiKey, std::optional<QString>("sk-c"));
    QElapsedTimer guard;
    guard.start();
    while (session->modelListLoading() && guard.elapsed() < 10000) spinEventLoop(5);
    // The entry whose id is a number is skipped, so three entries give two models.
    EXPECT_EQ(session->modelList(), (QStringList{"m-a", "m-b"}));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("模型列表已更新（2 个）"));

    // The first address now answers without a `data` list and the second with 404. Both have to
    // fail before the failure is reported.
    service.server.reply("GET", "/v1/models", 200, R"({"models":[{"id":"x"}]})");
    service.server.reply("GET", "/models", 404, "");
    runTask(session->refreshModelList());
    EXPECT_FALSE(session->modelListLoading());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("获取模型列表失败，请检查 API 配置（设置 → 模型供应商可配置 Key）"));
    // A failed refresh leaves the last good list in place.
    EXPECT_EQ(session->modelList(), (QStringList{"m-a", "m-b"}));
}

// The first provider's models answer last: they must not replace the list of the one chosen since.
TEST_F(AiChatSessionTest, OnlyTheNewestModelListRefreshCounts) {
    LoopbackServer slow;
    Gate gate;  // declared after the server: opened before the server waits for its handlers
    // The handler takes its own copy of the shared future and waits on it off the test's thread,
    // so the event loop keeps running.
    slow.get("/v1/models", [opened = gate.opened](const httplib::Request&, httplib::Response& res) {
        opened.wait();
        LoopbackServer::sendWhole(res, 200, R"({"data":[{"id":"old-model"}]})");
    });
    service.server.reply("GET", "/v1/models", 200, R"({"data":[{"id":"new-a"},{"id":"new-b"}]})");
    auto session = openSession();

    session->setBaseAddress(slow.baseUrl() + QStringLiteral("/v1"));
    // Started and not waited for. Keeping the task in a variable lets the test finish it later
    // with runTask().
    QCoro::Task<void> first = session->refreshModelList();
    // The first request must have arrived before the address changes, or both refreshes would ask
    // the same server.
    ASSERT_TRUE(spinUntil([&] { return slow.requests().size() == 1; }));
    session->setBaseAddress(service.baseAddress());
    runTask(session->refreshModelList());
    EXPECT_EQ(session->modelList(), (QStringList{"new-a", "new-b"}));
    // The first fetch is still open, yet the loading mark follows the newest refresh and is off.
    EXPECT_FALSE(session->modelListLoading());

    gate.open();
    // Lets the overtaken refresh run to its end, so the checks after it see whatever its late
    // answer did.
    runTask(std::move(first));
    EXPECT_EQ(session->modelList(), (QStringList{"new-a", "new-b"}));
    EXPECT_FALSE(session->modelListLoading());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("模型列表已更新（2 个）")});
}

// --- closing the screen while the session waits -------------------------------------------

namespace {

// The texts of a chat's saved conversation; empty when it has no file.
QStringList savedTexts(const char* uid) {
    // Reads the file and not the conversation in memory, so it shows what was really saved.
    // Picture paths differ from run to run and are replaced by a fixed word.
    const QString path = OpenConversation::conversationPath(QString::fromLatin1(uid));
    QStringList texts;
    if (!QFileInfo::exists(path)) return texts;
    for (const Json& message : readJson(path)) {
        const QString text = ChatMessage::fromJson(message).messageContentList.value(0);
        texts << (text.startsWith(QStringLiteral("IMG:://")) ? QStringLiteral("<picture>") : text);
    }
    return texts;
}

// The teacher says "你好"; the service has the request and holds back `reply`.
void sendWhileTheReplyIsHeld(AiChatSession& session, CompletionServer& service, const std::string& reply) {
    // The order matters: hold first, then queue the reply, then send. On return the request is
    // recorded and its answer is stopped inside the handler. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, since a failed assertion here ends just the helper.
    service.hold();
    service.reply(reply);
    session.sendText(QStringLiteral("你好"));
    ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == 1; }));
}

}  // namespace

// --- leaving the chat while its reply is written --------------------------------------------

TEST_F(AiChatSessionTest, ALeftReplyLandsInItsOwnChatWithABadgeAndOpeningItAgainShowsIt) {
    // Both chats have to be in the list, because the badge and the subtitle of a chat that is not
    // on screen can be seen only there.
    ChatListStore& chats = quillo::test::services().chatList();
    chats.appendToFirstGroup(chatWith(studentId, chatA));
    chats.appendToFirstGroup(chatWith(studentId, chatB));
    auto session = openSession();
    ASSERT_NO_FATAL_FAILURE(sendWhileTheReplyIsHeld(*session, service, "  后台写完的回答\n第二行"));

    // The user leaves and opens the other chat while the reply is held back.
    session.reset();
    // The session object is gone by now, but the reply goes on without it and belongs to the chat
    // it was asked in.
    quillo::test::services().conversation().open(chatWith(studentId, chatB));
    auto other = openSession();
    EXPECT_FALSE(other->busy());
    service.release();
    quillo::test::waitForFileWrites();
    // The file gets its three entries once the reply and its picture are in: question, reply,
    // picture.
    ASSERT_TRUE(spinUntil([&] { return savedTexts(chatA).size() == 3; }));

    EXPECT_EQ(savedTexts(chatA), (QStringList{"你好", "  后台写完的回答\n第二行", "<picture>"}));
    EXPECT_TRUE(savedTexts(chatB).isEmpty());
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 0);  // the chat on screen is untouched
    const ChatTile* left = chats.findChat(QString::fromLatin1(chatA));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->unreadNum, 2);  // the reply and its picture
    // The subtitle is one line: the leading spaces are dropped and the line break becomes a space.
    // The saved message keeps both.
    EXPECT_EQ(left->tileSubtitle, QStringLiteral("后台写完的回答 第二行"));
    EXPECT_EQ(chats.findChat(QString::fromLatin1(chatB))->unreadNum, 0);

    // Back in the first chat: the whole conversation, and the model remembers the reply.
    other.reset();
    quillo::test::services().conversation().open(chatWith(studentId, chatA));
    session = openSession();
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 3);
    // The context is rebuilt from the saved messages. Reply and picture become one assistant turn,
    // with the picture as a short marker on its own line.
    EXPECT_EQ(session->state().history.back()["content"], "  后台写完的回答\n第二行\n[图片]");
}

TEST_F(AiChatSessionTest, ComingBackDuringAReplyShowsItRunningAndStopStopsIt) {
    auto session = openSession();
    ASSERT_NO_FATAL_FAILURE(sendWhileTheReplyIsHeld(*session, service, "不会到的回答"));
    session.reset();
    // Opens the other chat and comes back, so that the first one is really left and not just
    // reopened on the same screen.
    quillo::test::services().conversation().open(chatWith(studentId, chatB));
    quillo::test::services().conversation().open(chatWith(studentId, chatA));

    session = openSession();
    EXPECT_TRUE(session->busy());
    EXPECT_EQ(session->statusText(), QStringLiteral("AI 回复中..."));
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 1);  // the teacher's message, not yet saved
    // Works through a session that did not start the run: it found the running reply when it
    // opened.
    session->stop();
    waitUntilIdle(*session);
    service.release();
    // Lets the held handler finish first. The late answer has then been handed out, and the file
    // shows that it was not added.
    ASSERT_TRUE(spinUntil([&] { return service.answeredCount() == 1; }));
    EXPECT_EQ(savedTexts(chatA), (QStringList{"你好", "（已停止）"}));
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 2);
}

TEST_F(AiChatSessionTest, TwoChatsAnswerAtOnceEachIntoItsOwnFile) {
    // With echo on, each answer repeats the question it belongs to, so a reply that lands in the
    // wrong chat can be told by its text.
    service.hold();
    service.echo();
    auto first = openSession();
    first->setToolsOn(false);
    first->sendText(QStringLiteral("A问"));
    // The first request must be at the service before the other chat is opened; otherwise the runs
    // would not overlap for certain.
    ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == 1; }));
    quillo::test::services().conversation().open(chatWith(studentId, chatB));
    auto second = openSession();
    second->setToolsOn(false);
    second->sendText(QStringLiteral("B问"));
    ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == 2; }));
    EXPECT_TRUE(first->busy());
    EXPECT_TRUE(second->busy());

    service.release();
    waitUntilIdle(*first);
    waitUntilIdle(*second);
    quillo::test::waitForFileWrites();
    // Each file holds its own question and answer, although both handlers were let go at the same
    // moment.
    EXPECT_EQ(savedTexts(chatA), (QStringList{"A问", "回答：A问", "<picture>"}));
    EXPECT_EQ(savedTexts(chatB), (QStringList{"B问", "回答：B问", "<picture>"}));
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 3);  // the chat on screen: B
}

TEST_F(AiChatSessionTest, DeletingAChatDuringItsReplyWritesNoFile) {
    auto session = openSession();
    ASSERT_NO_FATAL_FAILURE(sendWhileTheReplyIsHeld(*session, service, "不会到的回答"));
    session.reset();
    quillo::test::services().conversation().open(chatWith(studentId, chatB));
    // Forgetting the chat also has to end its running reply, which would otherwise create the file
    // again when it saves.
    quillo::test::services().conversation().forget(QString::fromLatin1(chatA));
    service.release();
    ASSERT_TRUE(spinUntil([&] { return service.answeredCount() == 1; }));
    // Waiting for the answer to leave the server is not enough: these 50 ms give a late arrival
    // the chance to do its work before the file is checked.
    spinEventLoop(50);
    quillo::test::waitForFileWrites();
    EXPECT_FALSE(QFileInfo::exists(OpenConversation::conversationPath(QString::fromLatin1(chatA))));

    // A new chat under the same name starts from nothing.
    quillo::test::services().conversation().open(chatWith(studentId, chatA));
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 0);
}

TEST_F(AiChatSessionTest, QuittingDuringAReplySavesTheTeachersMessageOnly) {
    auto session = openSession();
    ASSERT_NO_FATAL_FAILURE(sendWhileTheReplyIsHeld(*session, service, "没人会看到的回答"));
    session.reset();
    // Ends the replies that run on without a session. The question is saved as it stands, without
    // the "（已停止）" that a stop by the user adds.
    AiChatSession::endRunningReplies();
    service.release();
    ASSERT_TRUE(spinUntil([&] { return service.answeredCount() == 1; }));
    spinEventLoop(50);
    quillo::test::waitForFileWrites();
    EXPECT_EQ(savedTexts(chatA), QStringList{"你好"});
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 1);
    EXPECT_FALSE(quillo::test::services().conversation().isDirty());
}

// Under the sanitizer build this also proves that no time-out of the abandoned fetch fires into
// freed memory: the event loop runs past the limits of the model-list request, set short here.
TEST_F(AiChatSessionTest, ClosingDuringAModelListFetchEndsItQuietly) {
    // Holds the request for as long as the server runs, so the fetch can end only by its own limit
    // or by the closing of the session.
    service.server.get("/v1/models",
                       [this](const httplib::Request&, httplib::Response&) { service.server.waitUntilStopped(); });
    auto session = openSession();
    session->setModelListTimeout(std::chrono::milliseconds(200));
    session->startModelListRefresh();
    // The request has to be under way when the session goes; closing before that would test
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return !service.server.requests().empty(); }));
    session.reset();
    spinEventLoop(3 * 200);                           // both the connect and the answer limit have passed
    EXPECT_TRUE(ui.toasts.isEmpty());                 // no word from a dialog that is gone
    EXPECT_EQ(service.server.requests().size(), 1u);  // the other addresses are not tried after the close
}

// Clearing asks first; the file keeps the messages until the next save, which then writes the
// empty conversation the screen shows.
TEST_F(AiChatSessionTest, ClearConversationAsksAndTheNextSaveWritesItEmpty) {
    auto session = openSession();
    session->setToolsOn(false);
    session->sendText(QStringLiteral("hi"));
    waitUntilIdle(*session);
    const QString file = OpenConversation::conversationPath(QStringLiteral("QUILLOD1H65M0S0S0ML0"));
    const QByteArray saved = readBytes(file);
    // Makes sure that the later comparison is with a real file and not with two empty reads.
    ASSERT_FALSE(saved.isEmpty());

    const int before = quillo::test::services().conversation().messageCount();
    ASSERT_GE(before, 2);
    // The scripted answer must be there before the question is asked.
    ui.queueConfirm(false);
    runTask(session->clearConversationAsked());
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("清除对话"));
    // After a refusal both the messages and the context stay as they were.
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), before);

    ui.queueConfirm(true);
    runTask(session->clearConversationAsked());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("对话已清除"));
    EXPECT_EQ(quillo::test::services().conversation().messageCount(), 0);
    // Clearing removes the model's memory of the talk as well; the system message is what remains.
    EXPECT_EQ(roles(session->state().history), QStringList{"system"});
    EXPECT_EQ(readBytes(file), saved);
    runTask(session->saveAction());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("保存成功"));
    // An empty list and not a missing file, so the chat still has a file that says it has no
    // messages.
    EXPECT_EQ(Json::parse(readBytes(file).toStdString()), Json::array());
}

// --- streamed replies and stopping ----------------------------------------------------------

TEST_F(AiChatSessionTest, AStreamedReplyIsDrawnAsItArrivesAndEndsAsTheReply) {
    auto session = openSession();
    Gate rest;
    const std::string reasoning =
        Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"reasoning_content", "想想"}}}}})}}.dump();
    // Pauses before event 2: the thinking and the first piece of text go out, the rest waits for
    // the gate.
    service.stream({reasoning, textEvent("# 老师"), textEvent("好！"), finishEvent("stop"), "[DONE]"}, 2, rest.opened);
    // When the reply joins the conversation the draft is gone: never both on screen at once.
    QStringList draftsAtAppend;
    QObject::connect(&quillo::test::services().conversation(), &OpenConversation::messageAppended, session.get(),
                     [&](int) { draftsAtAppend << session->draft(); });
    // What the screen hears: pieces arriving together are announced at most once a frame, and
    // the last of them is announced even when nothing follows for a while.
    QString announced;
    QObject::connect(session.get(), &AiChatSession::draftChanged, session.get(), [&] { announced = session->draft(); });
    session->sendText(QStringLiteral("你好"));
    // The first pieces are on screen while the service still holds the rest back.
    ASSERT_TRUE(spinUntil([&] { return announced == QStringLiteral("# 老师"); }, 10000));
    // Thinking and text are collected apart, so the visible draft does not contain the thinking.
    EXPECT_EQ(session->draftReasoning(), QStringLiteral("想想"));
    EXPECT_TRUE(session->busy());
    rest.open();
    waitUntilIdle(*session);

    const auto messages = shown();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("# 老师好！"));
    EXPECT_EQ(messages[1].type, ChatMessage::markdownType);
    EXPECT_EQ(session->draft(), QString());  // the bubble being written is gone once the reply is in
    // The teacher's message, the reply and its default picture.
    ASSERT_GE(draftsAtAppend.size(), 2);
    // The draft has to be emptied before the message is appended, so it is read inside the signal
    // and not after the run.
    for (const QString& draft : draftsAtAppend) EXPECT_EQ(draft, QString());
    EXPECT_EQ(session->state().history.back()["content"], "# 老师好！");

    // A service that streams keeps being asked to.
    service.reply("再见");
    session->sendText(QStringLiteral("再见"));
    waitUntilIdle(*session);
    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["stream"], true);
}

// A burst (a whole long reply in one piece) reaches the screen a frame's step at a time, each
// shown text a prefix of the reply that never splits a character, and the reply ends whole.
TEST_F(AiChatSessionTest, ABurstReachesTheScreenInStepsAndTheReplyEndsWhole) {
    auto session = openSession();
    Gate rest;
    QString burst;
    // The emoji takes two UTF-16 units, so a cut at a fixed length could fall between them. The
    // 300 paragraphs come to 2590 units.
    for (int i = 0; i < 300; ++i) burst += QStringLiteral("段落%1😀\n\n").arg(i);
    // The whole burst is event 0 and the end waits behind the gate, so the draft grows to its full
    // length before the reply can replace it.
    service.stream({textEvent(burst.toStdString()), finishEvent("stop"), "[DONE]"}, 1, rest.opened);
    QStringList announced;
    QObject::connect(session.get(), &AiChatSession::draftChanged, session.get(),
                     [&] { announced << session->draft(); });
    session->sendText(QStringLiteral("你好"));
    ASSERT_TRUE(spinUntil([&] { return !announced.isEmpty() && announced.back() == burst; }, 10000));
    rest.open();
    waitUntilIdle(*session);

    QString before;
    int steps = 0;
    for (const QString& shown : announced) {
        // An empty text marks the start or the end of a draft, and the next one is measured from
        // nothing again.
        if (shown.isEmpty()) {
            before.clear();
            continue;
        }
        EXPECT_TRUE(burst.startsWith(shown));
        // A last unit that is a high surrogate would mean that the emoji was cut in two.
        EXPECT_FALSE(shown.back().isHighSurrogate());
        // The bound on one step, in UTF-16 units, measured against the text announced before it.
        EXPECT_LE(shown.size() - before.size(), 400);
        if (shown.size() > before.size()) ++steps;
        before = shown;
    }
    // With 2590 units and at most 400 a step, at least 2590 / 400 = 6 steps must have been seen.
    EXPECT_GE(steps, burst.size() / 400);
    const auto messages = shown();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.toStdString(), burst.toStdString());
}

TEST_F(AiChatSessionTest, AServiceThatDoesNotStreamIsAskedPlainlyFromThenOn) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        // One when the plain answer is used as it is, two when the refusal has to be followed by a
        // request without streaming.
        std::size_t requestsOfTheFirstRun;
    };
    const Case cases[] = {
        // Answered whole although a stream was asked for: used as it is.
        {"plain JSON answer", 200, completion(replyMessage("整段回答")).dump(), 1},
        // A refusal that names streaming: asked again without it at once.
        {"refusal naming stream", 400, R"({"error":{"message":"stream mode is not supported"}})", 2},
    };
    for (const Case& c : cases) {
        // Each case is another service: the memory is per provider and address.
        CompletionServer other;
        // Done before the session is opened, so that it works with this case's server and not with
        // the fixture's.
        setProviders(Json{{"custom", Json{{"enabled", true},
                                          {"apiKey", "sk-test"},
                                          {"customUrl", other.baseAddress().toStdString()},
                                          {"model", "m1"}}}},
                     "custom");
        auto session = openSession();
        session->setToolsOn(false);
        // The answer under test comes first, the plain reply after it. Where the first answer is
        // already usable, the reply stays queued for the second run.
        other.answer(c.status, c.body);
        other.reply("整段回答");
        session->sendText(QStringLiteral("你好"));
        waitUntilIdle(*session);
        EXPECT_EQ(shown().at(1).text, QStringLiteral("整段回答")) << c.name;
        auto bodies = other.bodies();
        ASSERT_EQ(bodies.size(), c.requestsOfTheFirstRun) << c.name;
        EXPECT_EQ(bodies.front()["stream"], true) << c.name;
        // With one request the last one is the streaming one; with two it is the repeat, which
        // must not ask for a stream.
        EXPECT_EQ(bodies.back()["stream"], c.requestsOfTheFirstRun == 1) << c.name;

        other.reply("第二次");
        session->sendText(QStringLiteral("再问"));
        waitUntilIdle(*session);
        bodies = other.bodies();
        // The second run does not try a stream again, however the first one found out.
        EXPECT_EQ(bodies.back()["stream"], false) << c.name;
        quillo::test::services().conversation().clearMessages();
    }
}

TEST_F(AiChatSessionTest, StreamedToolCallsRunTheToolLoop) {
    auto session = openSession();
    // The call arrives in two pieces. This one brings the id and the name with empty arguments;
    // the next brings the arguments and is matched to it by the index 0.
    const std::string first =
        Json{{"choices",
              Json::array(
                  {Json{{"index", 0},
                        {"delta", Json{{"tool_calls", Json::array({Json{{"index", 0},
                                                                        {"id", "call_1"},
                                                                        {"type", "function"},
                                                                        {"function", Json{{"name", "list_diff_images"},
                                                                                          {"arguments", ""}}}}})}}}}})}}
            .dump();
    const std::string second =
        Json{{"choices",
              Json::array(
                  {Json{{"index", 0},
                        {"delta", Json{{"tool_calls",
                                        Json::array({Json{{"index", 0}, {"function", Json{{"arguments", "{}"}}}}})}}},
                        {"finish_reason", "tool_calls"}}})}}
            .dump();
    service.stream({first, second, "[DONE]"});
    // No "[DONE]" here: the finish reason is enough for a proper end.
    service.stream({textEvent("看好了"), finishEvent("stop")});
    session->sendText(QStringLiteral("看看你的表情"));
    waitUntilIdle(*session);

    EXPECT_EQ(session->state().toolCalls, 1);
    const auto bodies = service.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    const Json& turns = bodies[1]["messages"];
    ASSERT_GE(turns.size(), 2u);
    // The last two messages of the second request are the assembled call and its result.
    const Json& call = turns[turns.size() - 2];
    EXPECT_EQ(call["tool_calls"][0]["id"], "call_1");
    EXPECT_EQ(call["tool_calls"][0]["function"]["name"], "list_diff_images");
    EXPECT_EQ(call["tool_calls"][0]["function"]["arguments"], "{}");
    EXPECT_EQ(turns.back()["role"], "tool");
    EXPECT_EQ(turns.back()["tool_call_id"], "call_1");
    bool replied = false;
    // Searches the messages, since the picture may stand behind the reply.
    for (const Shown& message : shown()) replied = replied || message.text == QStringLiteral("看好了");
    EXPECT_TRUE(replied);
}

TEST_F(AiChatSessionTest, StoppingKeepsWhatArrivedAndEndsTheRun) {
    auto session = openSession();
    Gate never;
    // The first piece goes out and the finish is held. The gate stays shut during the stop, so the
    // run can end only because of the stop.
    service.stream({textEvent("我想说的是"), finishEvent("stop")}, 1, never.opened);
    session->sendText(QStringLiteral("你好"));
    // Stops after the text has arrived in the draft; otherwise nothing would be there to keep.
    ASSERT_TRUE(spinUntil([&] { return session->draft() == QStringLiteral("我想说的是"); }, 10000));
    session->stop();
    waitUntilIdle(*session);

    const auto messages = shown();
    ASSERT_EQ(messages.size(), 2u);  // no default picture after a stopped reply
    EXPECT_EQ(messages[1].text, QStringLiteral("我想说的是\n\n（已停止）"));
    // The model's context gets the same text with its mark, so the next turn knows that the answer
    // was cut short.
    EXPECT_EQ(session->state().history.back()["content"], "我想说的是\n\n（已停止）");
    EXPECT_EQ(service.bodies().size(), 1u);  // no fallback request after a stop
    EXPECT_FALSE(quillo::test::services().conversation().isDirty());

    // Stopped before anything arrived; the next run works as usual.
    Gate later;
    // Pauses before event 0, so not one piece arrives.
    service.stream({textEvent("不会到")}, 0, later.opened);
    session->sendText(QStringLiteral("再说"));
    // There is no draft to wait for, so the arrival of the request shows that the run has begun.
    ASSERT_TRUE(spinUntil([&] { return service.bodies().size() == 2u; }, 10000));
    session->stop();
    waitUntilIdle(*session);
    EXPECT_EQ(shown().back().text, QStringLiteral("（已停止）"));
    service.reply("好的");
    session->sendText(QStringLiteral("第三次"));
    waitUntilIdle(*session);
    // The reply is the last entry but one, with its default picture behind it. The two stopped
    // replies brought none.
    EXPECT_EQ(shown()[shown().size() - 2].text, QStringLiteral("好的"));
}

// The model sends a picture whose server holds its answer: Stop ends the download and the run at
// once, long before the download's own time limit, and nothing more is asked of the service.
TEST_F(AiChatSessionTest, StopEndsAPictureDownloadAtOnce) {
    auto session = openSession();
    session->setStreamOn(false);
    // Set on a server thread and read by the test, hence atomic.
    std::atomic<bool> asked = false;
    Gate never;
    // Answers for the picture "初始立绘差分#2", the one the model is about to send.
    service.server.get("/img/CH0070_spr_03.png",
                       [&asked, opened = never.opened](const httplib::Request&, httplib::Response& res) {
                           asked = true;
                           // Waits for the gate but gives up after 30 seconds, which is well
                           // beyond the 10 seconds the test allows for the run to end.
                           opened.wait_for(std::chrono::seconds(30));
                           LoopbackServer::sendWhole(res, 404, "late", "text/plain");
                       });
    service.calls(Json::array({toolCall("c1", "send_diff_image", R"({"tag":"初始立绘差分#2"})")}), "我发一张");
    session->sendText(QStringLiteral("发张图"));
    ASSERT_TRUE(spinUntil([&] { return asked.load(); }, 10000));
    session->stop();
    ASSERT_TRUE(spinUntil([&] { return !session->busy(); }, 10000)) << "the run waited for the download";
    // The result of the call is not sent on, so no second request follows the stop.
    EXPECT_EQ(service.bodies().size(), 1u);
    EXPECT_TRUE(shown().back().text.endsWith(QStringLiteral("（已停止）"))) << shown().back().text.toStdString();
}

// Two messages sent while a reply is written are shown at once and answered after it, in order;
// nothing is lost and nothing stays unanswered.
TEST_F(AiChatSessionTest, MessagesSentDuringAReplyAreAnsweredAfterIt) {
    auto session = openSession();
    session->setToolsOn(false);
    Gate held;
    // The finish is held behind the gate, which keeps the first reply open while the other two
    // texts are sent.
    service.stream({textEvent("先回答第一句"), finishEvent("stop")}, 1, held.opened);
    service.reply("再回答后两句");
    session->sendText(QStringLiteral("一"));
    ASSERT_TRUE(spinUntil([&] { return session->draft() == QStringLiteral("先回答第一句"); }, 10000));
    session->sendText(QStringLiteral("二"));
    session->sendText(QStringLiteral("三"));
    QStringList texts;
    // Looked at before the gate opens, so both texts are on screen while the first reply is still
    // being written.
    for (const Shown& message : shown()) texts << message.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("二")) && texts.contains(QStringLiteral("三")));
    held.open();
    // Two requests in all: the texts sent during the reply are answered together by one.
    ASSERT_TRUE(spinUntil([&] { return service.bodies().size() == 2u && !session->busy(); }, 20000));

    const Json second = service.bodies()[1]["messages"];
    ASSERT_GE(second.size(), 4u);
    // Counts from the end, so that the check does not depend on what stands before the first
    // reply.
    const size_t n = second.size();
    EXPECT_EQ(second[n - 3]["role"], "assistant");
    EXPECT_EQ(second[n - 3]["content"], "先回答第一句");
    EXPECT_EQ(second[n - 2]["content"], "二");
    EXPECT_EQ(second[n - 1]["content"], "三");
    EXPECT_EQ(session->state().history.back()["content"], "再回答后两句");
}

TEST_F(AiChatSessionTest, TheStreamSwitchIsStoredBesideTheOtherMembers) {
    // Holds a member the session does not know. It has to be there again after a save.
    writeBytes(configPath(), R"({"provider":"custom","model":"m1","futureMember":{"x":1}})");
    auto session = openSession();
    EXPECT_TRUE(session->streamOn());
    // Passes three members, so the check of `tools` below shows that a switch missing from the map
    // keeps its value.
    session->applyConfiguration(QVariantMap{{QStringLiteral("provider"), QStringLiteral("custom")},
                                            {QStringLiteral("model"), QStringLiteral("m1")},
                                            {QStringLiteral("stream"), QStringLiteral("0")}});
    const Json config = readJson(configPath());
    EXPECT_EQ(config["stream"], false);
    EXPECT_EQ(config["futureMember"], (Json{{"x", 1}}));
    EXPECT_EQ(config["tools"], true);

    service.reply("好");
    session->sendText(QStringLiteral("你好"));
    waitUntilIdle(*session);
    // The stored switch reaches the request too, and the session opened below reads it back from
    // the file.
    EXPECT_EQ(service.bodies().back()["stream"], false);
    auto reopened = openSession();
    EXPECT_FALSE(reopened->streamOn());
}

}  // namespace
