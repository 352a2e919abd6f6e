/*
 * Checks conversation search in layers: the text taken out of messages, the SQLite index that
 * stores it, the highlighted snippet, and the running service that keeps the index in step with
 * the chat list. Small helpers build message JSON, which either goes straight through
 * searchableMessages into an index or is written to conversation files for an indexer to pick up.
 * The index tests write through one SearchIndex and query through another on the same path. The
 * service tests seed files and a chat list first, then start the search and wait for indexing to
 * go quiet before they compare results.
 */
#include "ChatTestSupport.h"

#include "chat/ChatListFlows.h"
#include "chat/ConversationSearch.h"
#include "chat/SearchIndex.h"
#include "chat/SearchResultModel.h"
#include "chat/SearchableText.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <set>

namespace quillo::test {
namespace {

Json textMessage(qint64 sender, const QString& text, qint64 type = 0) {
    ChatMessage message;
    message.senderId = sender;
    message.messageType = type;
    message.messageContentList = {text};
    return message.toJson();
}

// The reasoning is added to the JSON after conversion, under storageInfo, so the visible text and
// the thinking reach searchableMessages as separate values. Queries can then include or skip the
// thinking.
Json thinkingReply(const QString& text, const QString& thinking) {
    Json message = textMessage(130, text, ChatMessage::markdownType);
    message["storageInfo"]["reasoning"] = thinking.toStdString();
    return message;
}

using Place = std::pair<QString, int>;  // chat and message position

// The set drops the order of the hits and merges repeats, so callers compare the answer's total as
// well, and tests about order use rows() instead.
std::set<Place> places(const SearchAnswer& answer) {
    std::set<Place> out;
    for (const SearchHit& hit : answer.hits) out.insert({hit.chatTileUID, hit.position});
    return out;
}

// Callers pass a name of their own, so that one test's index is not opened by another.
QString indexPathIn(const QString& name) { return TempHome::makeDir(name) + QStringLiteral("/index.sqlite"); }

// What a conversation offers to search: text as read, Markdown as drawn, pictures by nothing.
TEST(SearchableMessages, EachMessageOffersWhatItsReaderSees) {
    ChatMessage picture;
    picture.senderId = ChatMessage::pictureMessageId;
    picture.messageContentList = {QStringLiteral("IMG:://C:/pics/铃.png")};
    // The picture entry between the two texts is left out and the texts around it are joined by a
    // line break, giving "先看图\n再说话".
    ChatMessage mixed;
    mixed.senderId = 130;
    mixed.messageContentList = {QStringLiteral("先看图"), QStringLiteral("DOC:://铃.png"), QStringLiteral("再说话")};
    // For this sender the second content entry is not displayed, so the expected text holds the
    // first line alone.
    ChatMessage centre;
    centre.senderId = ChatMessage::boxedCentreLineId;
    centre.messageContentList = {QStringLiteral("第一行"), QStringLiteral("不显示")};
    const Json conversation = Json::array({
        textMessage(1, QStringLiteral("老师的话")),
        picture.toJson(),
        mixed.toJson(),
        textMessage(130, QStringLiteral("# 标题\n**加粗** 和 [链接](https://example.com/秘密) &amp; `代码`"),
                    ChatMessage::markdownType),
        Json{{"senderId", "not a number"}},
        centre.toJson(),
        thinkingReply(QStringLiteral("回答"), QStringLiteral("思考的内容")),
        textMessage(130, QStringLiteral("   ")),
    });
    // Positions are indexes into the conversation array, not a count of searchable messages. The
    // picture at 1, the entry with an unreadable sender at 4 and the blank text at 7 leave gaps,
    // and later messages keep their own index so that a hit still points at the right message.
    const std::vector<SearchableMessage> expected = {
        {0, QStringLiteral("老师的话"), {}},
        {2, QStringLiteral("先看图\n再说话"), {}},
        {3, QStringLiteral("标题\n加粗 和 链接 & 代码"), {}},
        {5, QStringLiteral("第一行"), {}},
        {6, QStringLiteral("回答"), QStringLiteral("思考的内容")},
    };
    EXPECT_EQ(searchableMessages(conversation), expected);
    // A conversation that is not an array yields no messages rather than an error.
    EXPECT_TRUE(searchableMessages(Json::object()).empty());
}

// The writer stays open for the whole test while each question opens a reader of its own, so
// answers show what has really reached the file and not the writer's own state.
class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name becomes the directory name, which gives each test of this
        // fixture a separate index.
        path = indexPathIn(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writer = std::make_unique<SearchIndex>(path);
        ASSERT_TRUE(writer->openForWriting());
        // A path without an index yet also counts as rebuilt, not just one whose contents were
        // thrown away.
        EXPECT_TRUE(writer->wasRebuilt());
    }
    // The key has to match the one later passed to files() and removeFile: chat "A" becomes
    // "AIChat/A", or "Messages/A" when legacy. The pair {1, 1} is the same on every call, so
    // indexing a chat a second time relies on updateFile replacing the rows without comparing that
    // pair.
    void index(const QString& chat, const Json& conversation, bool legacy = false) {
        const QString key = (legacy ? QStringLiteral("Messages/") : QStringLiteral("AIChat/")) + chat;
        ASSERT_TRUE(writer->updateFile(key, chat, legacy, {1, 1}, searchableMessages(conversation)));
    }
    // No chat list means all chats, while an empty list means none. The default limit of 200 is
    // far above the number of matches in these tests, so hits are cut only where a test passes a
    // smaller limit.
    SearchAnswer ask(const QString& text, bool thinking = false, std::optional<QStringList> chats = std::nullopt,
                     int limit = 200) {
        SearchIndex reader(path);
        EXPECT_TRUE(reader.openForReading());
        return reader.search({text, thinking, std::move(chats), limit});
    }

    QString path;
    std::unique_ptr<SearchIndex> writer;
};

TEST_F(SearchIndexTest, AnswersQueriesOfEveryLengthInChineseEnglishAndMixedText) {
    // The expected places below refer to the order here: the library sentence is A 0, the English
    // one A 1, the Markdown A 2, the hidden thinking A 3 and the mixed scripts A 4.
    index("A", Json::array({
                   textMessage(1, QStringLiteral("放学后去图书馆找铃")),
                   textMessage(130, QStringLiteral("Hello World, this is Quillo")),
                   textMessage(130, QStringLiteral("**加粗的话** 和 [链接文字](https://example.com/path)"),
                               ChatMessage::markdownType),
                   thinkingReply(QStringLiteral("好的"), QStringLiteral("藏起来的秘密想法")),
                   textMessage(130, QStringLiteral("混合mixed文本text 一起")),
               }));
    // The last message holds a character beyond the first Unicode plane, which a QString stores as
    // two code units. A query length taken from QString::size() would count "𠀋铃" as three
    // characters and send it down the path for longer queries.
    index("B", Json::array({textMessage(131, QStringLiteral("铃声响了，下课")),
                            textMessage(131, QStringLiteral("quote \"marks\" and 'apostrophes'")),
                            textMessage(131, QStringLiteral("罕见字𠀋铃"))}));
    // The legacy chat is indexed beside the others and is found by the same queries; its hits
    // differ by their legacy flag.
    index("C", Json::array({textMessage(132, QStringLiteral("旧版本里的铃"))}), true);

    struct Case {
        const char* query;
        bool thinking;
        std::set<Place> expected;
    };
    // Queries are grouped by length and script because short ones can't use trigrams and need
    // another way through the index. The lone apostrophe finds nothing although B 1 contains
    // apostrophes, since a query made of punctuation leaves no term to look for.
    const Case cases[] = {
        {"铃", false, {{"A", 0}, {"B", 0}, {"B", 2}, {"C", 0}}},  // one character
        {"下课", false, {{"B", 0}}},                              // two characters
        {"图书馆", false, {{"A", 0}}},                            // three: trigrams
        {"放学后去图书馆", false, {{"A", 0}}},
        {"hello", false, {{"A", 1}}},         // English, either case
        {"WORLD quillo", false, {{"A", 1}}},  // every word must match
        {"hi", false, {{"A", 1}}},            // two letters inside a word (t-hi-s)
        {"mixed文本", false, {{"A", 4}}},     // mixed scripts
        {"混合 te", false, {{"A", 4}}},       // a long and a short word together
        {"加粗的话", false, {{"A", 2}}},      // Markdown as the reader sees it
        {"**", false, {}},                    // its syntax is not text
        {"example.com", false, {}},           // nor is a link's target
        {"链接文字", false, {{"A", 2}}},
        {"秘密想法", false, {}},  // thinking only on request
        {"秘密想法", true, {{"A", 3}}},
        {"\"marks\"", false, {{"B", 1}}},  // quotes in the query are text
        {"'", false, {}},                  // nothing to look for
        {"𠀋铃", false, {{"B", 2}}},       // two characters, one beyond the first plane
        {"𠀋", false, {{"B", 2}}},         // one character beyond the first plane
        {"没有这句话", false, {}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        const SearchAnswer answer = ask(QString::fromUtf8(c.query), c.thinking);
        // Queries with nothing to search for, such as blanks, still count as answered: the result
        // is empty but ok.
        EXPECT_TRUE(answer.ok) << c.query;
        EXPECT_EQ(places(answer), c.expected) << c.query;
        // The set in places() would hide a message reported twice, but the total would not. "WORLD
        // quillo" matches two words of A 1 and must still count as one.
        EXPECT_EQ(answer.total, static_cast<int>(c.expected.size())) << c.query;
    }

    const SearchAnswer legacy = ask(QStringLiteral("旧版本"));
    ASSERT_EQ(legacy.hits.size(), 1u);
    EXPECT_TRUE(legacy.hits[0].legacy);
    // A chat filter, and a limit that keeps the total.
    EXPECT_EQ(places(ask(QStringLiteral("铃"), false, QStringList{"B", "C"})),
              (std::set<Place>{{"B", 0}, {"B", 2}, {"C", 0}}));
    // The total is taken after the chat filter, so of the four matches only the one in C counts.
    EXPECT_EQ(ask(QStringLiteral("铃"), false, QStringList{"C"}).total, 1);
    // An empty chat list must not be read as "no filter", or a filter that leaves no chats would
    // show hits from all of them.
    EXPECT_TRUE(ask(QStringLiteral("铃"), false, QStringList{}).hits.empty());
    const SearchAnswer limited = ask(QStringLiteral("铃"), false, std::nullopt, 1);
    EXPECT_EQ(limited.hits.size(), 1u);
    // The four are A 0, B 0, B 2 and C 0; the limit shortens the list of hits but not the count.
    EXPECT_EQ(limited.total, 4);
}

TEST_F(SearchIndexTest, FollowsAnEditedMessageAndARemovedFile) {
    index("A", Json::array({textMessage(1, QStringLiteral("第一句")), textMessage(130, QStringLiteral("旧的说法")),
                            textMessage(130, QStringLiteral("最后一句"))}));
    // Makes sure the old wording was findable, so that its absence after the edit means something.
    ASSERT_EQ(ask(QStringLiteral("旧的说法")).total, 1);

    // Edited in place, and the last message removed.
    index("A", Json::array({textMessage(1, QStringLiteral("第一句")), textMessage(130, QStringLiteral("新的说法"))}));
    EXPECT_EQ(ask(QStringLiteral("旧的说法")).total, 0);
    EXPECT_EQ(places(ask(QStringLiteral("新的说法"))), (std::set<Place>{{"A", 1}}));
    // The new version has one message fewer, so rows at positions past its end must go too, not
    // just those that were overwritten.
    EXPECT_EQ(ask(QStringLiteral("最后")).total, 0);
    EXPECT_EQ(ask(QStringLiteral("旧")).total, 0) << "the single-character table forgot it too";
    EXPECT_EQ(ask(QStringLiteral("第一句")).total, 1);

    // files() lists an indexed file under the key given to updateFile.
    EXPECT_EQ(writer->files().count(QStringLiteral("AIChat/A")), 1u);
    ASSERT_TRUE(writer->removeFile(QStringLiteral("AIChat/A")));
    EXPECT_EQ(ask(QStringLiteral("第一句")).total, 0);
    // One character is looked up in a different table from longer text, so removal is checked for
    // both kinds of query.
    EXPECT_EQ(ask(QStringLiteral("新")).total, 0);
    EXPECT_TRUE(writer->files().empty());
}

// A file that is not an index of this version is never trusted: it is deleted and made anew.
TEST(SearchIndexFile, ADamagedOrOlderIndexIsMadeAnew) {
    // The database stays well formed and only its version number changes, so the version check
    // alone has to reject it. If the update changed nothing, the later wasRebuilt check would
    // fail.
    const auto older = [](const QString& path) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE meta SET value=0 WHERE key='version'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // This replaces the whole file with bytes that have no SQLite header.
    const auto garbage = [](const QString& path) { writeBytes(path, QByteArray(8192, 'x')); };
    // The start of the file, with its valid header, survives while later pages are lost, so
    // looking at the header is not enough to notice the damage.
    const auto truncated = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.resize(file.size() / 3);
    };
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"older", older}, {"garbage", garbage}, {"truncated", truncated}};
    for (const auto& [name, damage] : cases) {
        const QString path = indexPathIn(QStringLiteral("damaged-") + QLatin1String(name));
        {
            // The inner scope closes the index before the file is damaged, so no open connection
            // can write to it afterwards or hold it.
            SearchIndex index(path);
            ASSERT_TRUE(index.openForWriting()) << name;
            ASSERT_TRUE(index.begin());
            std::vector<SearchableMessage> many;
            // Four hundred sentences make the file large enough that cutting it to a third removes
            // real content. They all share "旧索引", so a single surviving row would show up in the
            // last search.
            for (int i = 0; i < 400; ++i) many.push_back({i, QStringLiteral("旧索引里的第%1句话").arg(i), {}});
            ASSERT_TRUE(index.updateFile(QStringLiteral("AIChat/A"), QStringLiteral("A"), false, {1, 1}, many));
            ASSERT_TRUE(index.commit());
        }
        damage(path);
        SearchIndex again(path);
        ASSERT_TRUE(again.openForWriting()) << name;
        EXPECT_TRUE(again.wasRebuilt()) << name;
        EXPECT_TRUE(again.files().empty()) << name;
        // The remade index has to be usable at once through the same object, without opening it
        // again.
        ASSERT_TRUE(again.updateFile(QStringLiteral("AIChat/B"), QStringLiteral("B"), false, {1, 1},
                                     {{0, QStringLiteral("新索引"), {}}}));
        EXPECT_EQ(again.search({QStringLiteral("新索引"), false, std::nullopt, 10}).total, 1) << name;
        EXPECT_EQ(again.search({QStringLiteral("旧索引"), false, std::nullopt, 10}).total, 0) << name;
    }
}

TEST(SearchSnippet, MarksEveryMatchEscapesTheRestAndCutsAroundTheFirst) {
    const QColor red(Qt::red);
    // Qt::red is written as #ff0000 in the markup, and %1 takes the matched text.
    const QString mark = QStringLiteral("<b><font color=\"#ff0000\">%1</font></b>");
    struct Case {
        QString text;
        QStringList terms;
        QString expected;
    };
    // Matching ignores case but keeps the text's own spelling, and line breaks become spaces. In
    // the long case the cut starts 16 characters before the first match and keeps 120 characters,
    // 16 + 2 + 102, with an ellipsis at each cut end. A text without a match comes back unmarked.
    const Case cases[] = {
        {QStringLiteral("找铃和铃"),
         {QStringLiteral("铃")},
         QStringLiteral("找") + mark.arg("铃") + QStringLiteral("和") + mark.arg("铃")},
        {QStringLiteral("<img src=x> Hello & bye"),
         {QStringLiteral("hello")},
         QStringLiteral("&lt;img src=x&gt; ") + mark.arg("Hello") + QStringLiteral(" &amp; bye")},
        {QStringLiteral("第一行\n第二行"),
         {QStringLiteral("二")},
         QStringLiteral("第一行 第") + mark.arg("二") + QStringLiteral("行")},
        {QString(40, u'a') + QStringLiteral("目标") + QString(200, u'b'),
         {QStringLiteral("目标")},
         QStringLiteral("…") + QString(16, u'a') + mark.arg("目标") + QString(102, u'b') + QStringLiteral("…")},
        {QStringLiteral("没有"), {QStringLiteral("别的")}, QStringLiteral("没有")},
    };
    for (const Case& c : cases) EXPECT_EQ(searchSnippet(c.text, c.terms, red), c.expected) << c.text.toStdString();
}

// The search as the application runs it: the index follows saved conversations, deleted chats
// and a clear; hits come grouped by chat in the chat list's order and open at their message.
class ConversationSearchTest : public ChatFixture {
protected:
    ConversationSearch& search = services().search();
    ChatListStore& store = services().chatList();

    // Files and chat list are in place before the search starts, so the first indexing pass
    // already finds them. B stands before A in the first group and C is alone in the second, which
    // lets the tests tell list order from alphabetical order.
    void seed() {
        addStudent(130, QStringLiteral("小春"));
        addStudent(131, QStringLiteral("铃"));
        ChatTile a = tile("A", 130);
        ChatTile b = tile("B", 131);
        ChatTile c = tile("C", 130);
        writeBytes(OpenConversation::conversationPath("A"),
                   QByteArray::fromStdString(Json::array({textMessage(1, QStringLiteral("铃在吗")),
                                                          textMessage(130, QStringLiteral("在的，铃在图书馆"))})
                                                 .dump()));
        writeBytes(OpenConversation::conversationPath("B"),
                   QByteArray::fromStdString(Json::array({textMessage(131, QStringLiteral("我是铃"))}).dump()));
        // C exists only as a legacy file, so its hits go through the older message format.
        writeBytes(DataFiles::legacyMessages("C"),
                   QByteArray::fromStdString(Json::array({textMessage(130, QStringLiteral("旧版的铃"))}).dump()));
        loadList(
            {ChatTileGroup{QStringLiteral("一班"), {b, a}, false}, ChatTileGroup{QStringLiteral("二班"), {c}, false}});
        search.start();
        settle();
    }
    // Until the index has caught up with what the chat list last said.
    void settle() {
        // One wait is not enough: the indexer may be idle simply because the chat list's delayed
        // look at the files has not begun. The pause lets that pass start and the second wait sees
        // it finish.
        ASSERT_TRUE(spinUntil([this] { return !search.indexer().isIndexing(); }, 20000));
        spinEventLoop(400);  // the chat list's pause before it looks at the files
        ASSERT_TRUE(spinUntil([this] { return !search.indexer().isIndexing(); }, 20000));
    }
    // Runs the search at once instead of waiting for typing to settle, then turns the model into
    // short strings. A chat's heading reads "[title count]" and a hit reads "chat:position", so
    // "[标题A 2]" is followed by two rows of A.
    QStringList rows() {
        runTask(search.searchNow());
        QStringList out;
        SearchResultModel& model = *search.results();
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto* row = model.rowAt(i);
            out << (row->chat ? QStringLiteral("[%1 %2]").arg(row->title).arg(row->hitCount)
                              : QStringLiteral("%1:%2").arg(row->chatTileUID).arg(row->position));
        }
        return out;
    }
};

TEST_F(ConversationSearchTest, GroupsHitsByChatAndOpensOneAtItsMessage) {
    seed();
    search.begin();
    search.setQuery(QStringLiteral("铃"));
    // Chats follow the list, B before A before C, while hits inside a chat run from the later
    // message to the earlier. The legacy hit carries position -1 instead of its index in the file.
    // The four results counted below are the hits without the three headings.
    EXPECT_EQ(rows(), (QStringList{"[标题B 1]", "B:0", "[标题A 2]", "A:1", "A:0", "[标题C 1]", "C:-1"}));
    EXPECT_EQ(search.countText(), QStringLiteral("共 4 条结果"));
    EXPECT_FALSE(search.isIncomplete());

    // Filters: a student, a group.
    ui.queueStudentPick(130);
    // The pick queued above answers this request. Student 130 owns A and C, so B's heading and hit
    // drop out.
    runTask(search.pickStudentAsked());
    EXPECT_EQ(search.studentFilter(), QStringLiteral("小春"));
    EXPECT_EQ(rows(), (QStringList{"[标题A 2]", "A:1", "A:0", "[标题C 1]", "C:-1"}));
    // Groups are counted from 0, so this is the second one. The student filter still applies, and
    // C passes both.
    search.setGroupFilter(1);
    EXPECT_EQ(rows(), (QStringList{"[标题C 1]", "C:-1"}));
    // Both filters have to be gone before the later search for "图书馆", because its hit is in A,
    // which the second group does not contain.
    search.clearStudent();
    search.clearGroup();
    search.setQuery(QStringLiteral("没有的话"));
    EXPECT_EQ(rows(), QStringList{});
    EXPECT_EQ(search.countText(), QStringLiteral("没有找到相关消息"));

    // Enter opens the first hit; its chat shows the message.
    search.setQuery(QStringLiteral("图书馆"));
    EXPECT_EQ(rows(), (QStringList{"[标题A 1]", "A:1"}));
    search.openFirstHit();
    // Opening the chat finishes through the event loop, so the navigation is waited for rather
    // than read straight after the call.
    ASSERT_TRUE(spinUntil([this] { return !ui.navigations.empty(); }));
    EXPECT_EQ(ui.navigations.back().route, QStringLiteral("aiChat"));
    EXPECT_EQ(ui.navigations.back().args.value("chatTileUID").toString(), QStringLiteral("A"));
    // The message to focus is the position of the hit, here A:1.
    EXPECT_EQ(ui.navigations.back().args.value("focusMessage").toInt(), 1);
    EXPECT_EQ(services().conversation().chatTileUID(), QStringLiteral("A"));
    EXPECT_EQ(search.query(), QStringLiteral("图书馆")) << "back returns to the query";
    EXPECT_EQ(search.recentSearches()->data(search.recentSearches()->index(0, 0)).toString(), QStringLiteral("图书馆"));

    search.close();
    EXPECT_FALSE(search.isActive());
    EXPECT_TRUE(search.query().isEmpty());
    EXPECT_EQ(search.results()->rowCount(), 0);
}

TEST_F(ConversationSearchTest, FollowsSavedConversationsDeletedChatsAndAClear) {
    seed();
    search.begin();
    OpenConversation& open = services().conversation();
    // Row 1 of the first group is A, since B is listed first.
    open.open(*store.tileAt(0, 1));
    ChatMessage said;
    said.senderId = 1;
    said.messageContentList = {QStringLiteral("明天去海边")};
    open.append(said);
    ASSERT_TRUE(runTask(open.save()).ok);
    // The index picks up a saved conversation in its own time, so the query is asked again until
    // the hit appears. The appended message is the third in A, hence position 2.
    ASSERT_TRUE(spinUntil([this] {
        search.setQuery(QStringLiteral("海边"));
        return rows() == QStringList{"[标题A 1]", "A:2"};
    }));

    // A chat deleted with its files: its hits go.
    search.setQuery(QStringLiteral("铃"));
    // Row 0 of the first group is B, and true removes its files along with the list entry.
    runTask(store.deleteChat(0, 0, true));
    EXPECT_EQ(rows(), (QStringList{"[标题A 2]", "A:1", "A:0", "[标题C 1]", "C:-1"}))
        << "hits of a chat no longer listed are not shown";
    // Until the indexer has dropped B's file the total may still count it, although the rows
    // already leave it out.
    settle();
    // Two headings and three hits make five rows.
    EXPECT_EQ(rows().size(), 5);
    EXPECT_EQ(search.total(), 3) << "the count follows once the index has caught up";
    EXPECT_TRUE(search.indexer().isComplete());

    // Clearing every message empties the index as well.
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    // Both confirmations are queued beforehand because the task takes its answers from that queue
    // while it runs.
    runTask(services().dataManagement().clearAllMessages());
    settle();
    EXPECT_EQ(rows(), QStringList{});
    EXPECT_EQ(search.total(), 0);
}

TEST_F(ConversationSearchTest, AQueryDuringIndexingAnswersFromWhatIsThereAndSaysSo) {
    seed();
    // Many more conversations appear (as after an import): the index catches up with them.
    for (int i = 0; i < 60; ++i) {
        // Sixty conversations of fifty messages give the 3000 matches expected at the end.
        Json conversation = Json::array();
        for (int m = 0; m < 50; ++m) conversation.push_back(textMessage(130, QStringLiteral("批量第%1条铃").arg(m)));
        writeBytes(OpenConversation::conversationPath(QStringLiteral("N%1").arg(i)),
                   QByteArray::fromStdString(conversation.dump()));
    }
    std::vector<ChatTile> tiles;
    for (int i = 0; i < 60; ++i) tiles.push_back(tile(QStringLiteral("N%1").arg(i), 130));
    loadList({ChatTileGroup{QStringLiteral("一班"), tiles, false}});
    // Starts the pass directly, without the chat list's pause, so the next line can find indexing
    // already under way.
    search.catchUp();
    ASSERT_TRUE(search.isIndexing());
    search.begin();
    search.setQuery(QStringLiteral("批量"));
    runTask(search.searchNow());
    EXPECT_TRUE(search.isIncomplete());
    // How much is indexed by now depends on timing, so only the upper bound is fixed.
    EXPECT_LE(search.total(), 3000);
    settle();
    // The earlier answer does not grow by itself here; the query is run again once indexing is
    // done.
    runTask(search.searchNow());
    EXPECT_FALSE(search.isIncomplete());
    EXPECT_EQ(search.total(), 3000);
}

// The index is this device's own: an export leaves it out, an import never takes another's.
TEST_F(ConversationSearchTest, TheIndexIsNeitherExportedNorImported) {
    seed();
    const QStringList mine = DataFiles::searchIndexFiles();
    // The index must exist on this side, or its absence from the export would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(mine[0]));
    const QString parent = TempHome::makeDir(QStringLiteral("export-parent"));
    ui.queuePick({parent});
    runTask(services().dataManagement().exportData());
    ASSERT_EQ(ui.lastToast(), QStringLiteral("导出完成"));
    const QString exported = parent + QStringLiteral("/Quillo");
    // Finding A's conversation shows that the export really wrote to this directory, so the index
    // files are looked for in the right place.
    EXPECT_TRUE(QFileInfo::exists(DataFiles::conversation(QStringLiteral("A"), exported)));
    for (const QString& file : DataFiles::searchIndexFiles(exported))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();

    // Plants recognisable bytes under each index file name inside the export, which the import
    // then reads through the same parent directory.
    for (const QString& file : DataFiles::searchIndexFiles(exported)) writeBytes(file, "another device's index");
    // Answers are taken in the order they are queued, so the folder comes first, then the
    // confirmations in the order the import asks for them.
    ui.queuePick({parent});
    ui.queueConfirm(true);
    ui.queueConfirm(false);  // the settings stay
    ui.queueConfirm(true);   // the result dialog
    runTask(services().dataManagement().importData());
    ASSERT_TRUE(spinUntil([this] { return !search.indexer().isIndexing(); }, 20000));
    // The local index may have been updated by the import, so it is compared with the planted
    // bytes and not with its earlier contents.
    EXPECT_NE(readBytes(mine[0]), QByteArray("another device's index"));
    search.setQuery(QStringLiteral("图书馆"));
    EXPECT_EQ(rows(), (QStringList{"[标题A 1]", "A:1"}));
}

// The index a start finds damaged is made anew and filled again from the conversation files.
TEST(SearchIndexer, ADamagedIndexFoundAtStartIsMadeAnewAndFilledAgain) {
    const QString root = TempHome::makeDir(QStringLiteral("indexer-root"));
    writeBytes(root + QStringLiteral("/AIChat/A.json"),
               QByteArray::fromStdString(Json::array({textMessage(1, QStringLiteral("去图书馆"))}).dump()));
    // This file sits beside the conversation, begins with the same chat name and contains the
    // searched word, so a loose match on file names would add a false hit.
    writeBytes(root + QStringLiteral("/AIChat/A_key.json"), R"({"model":"图书馆"})");
    // A proper conversation with the same word, but its chat is not passed to setChats below.
    writeBytes(root + QStringLiteral("/AIChat/Other.json"),
               QByteArray::fromStdString(Json::array({textMessage(1, QStringLiteral("图书馆"))}).dump()));
    const QString path = root + QStringLiteral("/Resources/SearchIndex.sqlite");
    // The damaged file has to be there before the indexer is constructed, because this test is
    // about what it finds at start.
    writeBytes(path, QByteArray(4096, 'x'));

    SearchIndexer indexer(path, root);
    // Naming the chats gives the indexer the conversations to read; the wait below lets it refill
    // the index from A's file.
    indexer.setChats({QStringLiteral("A")});
    ASSERT_TRUE(spinUntil([&indexer] { return !indexer.isIndexing(); }, 20000));
    EXPECT_TRUE(indexer.isComplete());
    const SearchAnswer answer = runTask(indexer.search({QStringLiteral("图书馆"), false, std::nullopt, 10}));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(places(answer), (std::set<Place>{{"A", 0}})) << "neither the chat's settings nor other chats' files";
}

}  // namespace
}  // namespace quillo::test
