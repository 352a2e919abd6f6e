// Search over a long-time user's data: 1,000 chats of 1,000 messages each (QUILLO_BENCH_SEARCH_CHATS
// scales it down), built from scratch against reading every file once, queries of three and more
// characters and of one character against a plain scan of the files, and the UI thread's share of
// a save while the index follows it.

#include <benchmark/benchmark.h>

#include "BenchMemory.h"
#include "chat/ChatListStore.h"
#include "chat/ConversationSearch.h"
#include "chat/OpenConversation.h"
#include "chat/SearchableText.h"
#include "platform/BoundedJson.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Unset, non-numeric, zero and negative values fall back to 1,000. The variable is read again on
// each call, so it has to stay the same for the whole run: the data is written for one count, and
// everyConversation() aborts at the first chat whose file it can't open.
int chatCount() {
    const int set = qEnvironmentVariableIntValue("QUILLO_BENCH_SEARCH_CHATS");
    return set > 0 ? set : 1000;
}
constexpr int kMessagesPerChat = 1000;

// CPU time of the calling thread alone, so time spent asleep and work done on other threads don't
// count. A reading of 2 s and 500,000,000 ns gives 2.5.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The full chat number at the end keeps the ids distinct, since the middle part repeats every 28
// chats: chat 30 gives QUILLOD3HKM7S3S45ML30. The file name and the tile's chatTileUID both come
// from here and have to agree.
QString uid(int chat) { return QStringLiteral("QUILLOD%1HKM7S3S45ML%2").arg(chat % 28 + 1).arg(chat); }

// Sentences of the length chat messages have, from a vocabulary large enough that trigrams vary.
class Talk {
public:
    // The same seed gives the same sequence of draws. Adding, dropping or reordering a draw in
    // sentence() or message() changes all the later text of a chat, and with it the hit counts.
    explicit Talk(unsigned seed) : m_random(seed) {}

    // An opening, one to three parts and an ending. A part is a word and a verb; about one in four
    // joins a second word with 和, one in nine adds an English word between spaces, and one in
    // seven adds a number below 100 before 点. Two words therefore never touch without 和 between
    // them.
    std::string sentence() {
        static const char* const kStarts[] = {"老师，", "今天",   "明天早上", "下午", "放学后", "刚才",
                                              "其实",   "嗯嗯，", "听说",     "那个", "周末",   "社团里"};
        static const char* const kWords[] = {
            "作业", "训练", "图书馆", "草莓牛奶", "社团活动室", "天气",   "考试",   "铃声", "操场",
            "便当", "甜点", "任务",   "报告",     "会议",       "列车",   "商店街", "夏天", "烟花",
            "海边", "钢琴", "游戏",   "漫画",     "咖啡",       "医务室", "屋顶",   "走廊", "黑板",
            "笔记", "照片", "礼物",   "生日",     "蛋糕",       "雨伞",   "电车",   "车站", "月亮",
            "星星", "猫咪", "小狗",   "花园",     "温泉",       "旅行",   "地图",   "钥匙", "信件"};
        static const char* const kVerbs[] = {"做完了", "推迟了",   "准备好了", "忘记了",     "找到了",   "想去看看",
                                             "很期待", "有点担心", "已经收到", "要检查一下", "不太明白", "想试试"};
        static const char* const kEnds[] = {"。", "！", "～", "？", "……", "，好吗？", "哦！"};
        static const char* const kEnglish[] = {"OK", "deadline", "Hello", "check", "meeting", "train", "game"};
        std::string out = kStarts[m_random() % std::size(kStarts)];
        const int parts = 1 + static_cast<int>(m_random() % 3);
        for (int i = 0; i < parts; ++i) {
            out += kWords[m_random() % std::size(kWords)];
            if (m_random() % 4 == 0) out += "和" + std::string(kWords[m_random() % std::size(kWords)]);
            out += kVerbs[m_random() % std::size(kVerbs)];
            if (m_random() % 9 == 0) out += std::string(" ") + kEnglish[m_random() % std::size(kEnglish)] + " ";
            if (m_random() % 7 == 0) out += std::to_string(m_random() % 100) + "点";
        }
        return out + kEnds[m_random() % std::size(kEnds)];
    }

    // The index decides only whether a picture is attached; the rest is drawn. About a third of
    // the messages are the teacher's, with sender 1, and the others come from senders 100 to 279.
    // Only the others can have bold text or reasoning.
    Json message(int i) {
        const bool teacher = m_random() % 3 == 0;
        Json items = Json::array();
        const int bubbles = 1 + static_cast<int>(m_random() % 2);
        for (int b = 0; b < bubbles; ++b)
            items.push_back(teacher || m_random() % 3 ? sentence() : "**" + sentence() + "**");
        // Messages 0, 15, 30 and so on carry a picture path after their sentences, which makes 67
        // of them in a chat of 1,000.
        if (i % 15 == 0)
            items.push_back("IMG:://C:/Users/u/Quillo-AI/PictureCache/Messages/" + std::to_string(i) + ".png");
        // Made an object explicitly, because a default Json is null and most messages add no key
        // to it.
        Json storage = Json::object();
        if (!teacher && m_random() % 10 == 0) storage["reasoning"] = sentence() + sentence();
        return {{"senderId", teacher ? 1 : 100 + static_cast<int>(m_random() % 180)},
                {"senderSkinIndex", 0},
                {"messageType", teacher ? 0 : 100},
                {"sendMessageName", ""},
                {"messageContentList", items},
                {"boxAlign", teacher},
                {"storageInfo", storage}};
    }

private:
    std::mt19937 m_random;
};

// The data root, written once per run: the chat list and every conversation file.
QString benchRoot() {
    // Static, so the directory lasts until the process ends and is then removed. It has to be
    // declared before the flag below, whose initializer already uses its path.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillo-bench-search-XXXXXX"));
    static const bool written = [] {
        const QString root = dir.path();
        quillo::DataRoot::set(root);
        // Opening a file for writing doesn't create its directory, so these come first. Resources
        // also takes the database of the bare trigram table.
        QDir().mkpath(root + QStringLiteral("/AIChat"));
        QDir().mkpath(root + QStringLiteral("/ChatTiles"));
        QDir().mkpath(root + QStringLiteral("/Resources"));
        Json tiles = Json::array();
        for (int chat = 0; chat < chatCount(); ++chat) {
            // One generator per chat, seeded from its number, so a chat's text doesn't depend on
            // how many chats there are: a run with 100 chats has the same text as the first 100 of
            // a full run.
            Talk talk(static_cast<unsigned>(chat) + 1);
            Json conversation = Json::array();
            for (int i = 0; i < kMessagesPerChat; ++i) conversation.push_back(talk.message(i));
            QFile file(quillo::DataFiles::conversation(uid(chat)));
            if (!file.open(QIODevice::WriteOnly)) std::abort();
            file.write(quillo::encodeJson(conversation));
            tiles.push_back({{"senderId", 100 + chat % 180},
                             {"chatTileUID", uid(chat).toStdString()},
                             {"chatTileName", "学生"},
                             {"tileTitle", "学生 " + std::to_string(chat)},
                             {"tileSubtitle", "老师好"},
                             {"unreadNum", 0},
                             {"storageInfo", {{"isAI", true}}}});
        }
        QFile list(quillo::ChatListStore::listPath());
        if (!list.open(QIODevice::WriteOnly)) std::abort();
        list.write(quillo::encodeJson(Json::array({{{"groupName", "默认分组"}, {"chatTiles", tiles}}})));
        return true;
    }();
    (void)written;
    return dir.path();
}

// Holds one parsed conversation at a time and destroys it after the callback, so a callback must
// copy what it wants to keep. A file that can't be opened or parsed aborts the run, so that no
// figure comes from part of the data. benchRoot() has to be called first.
template <typename Each>
void everyConversation(Each each) {
    for (int chat = 0; chat < chatCount(); ++chat) {
        QFile file(quillo::DataFiles::conversation(uid(chat)));
        if (!file.open(QIODevice::ReadOnly)) std::abort();
        const std::optional<Json> parsed = quillo::tryParseBoundedJson(file.readAll());
        if (!parsed) std::abort();
        each(*parsed);
    }
}

// Shared by the benchmarks: 0 until the yardstick has run, and then the divisor of x_read_parse.
// When a filter leaves the yardstick out, the later benchmarks omit that counter.
double& readParseSeconds() {
    static double seconds = 0;
    return seconds;
}

// The yardstick of the build: every conversation file read and parsed once.
void BM_ReadAndParseEveryConversation(benchmark::State& state) {
    // Called ahead of the loop, so that writing the data isn't timed.
    benchRoot();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::size_t messages = 0;
        everyConversation([&messages](const Json& conversation) { messages += conversation.size(); });
        readParseSeconds() = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["messages"] = static_cast<double>(messages);
    }
}
BENCHMARK(BM_ReadAndParseEveryConversation)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor under the build: the same messages' words into a bare trigram table, in one
// transaction, with nothing else of the index.
void BM_TrigramTableAlone(benchmark::State& state) {
    benchRoot();
    // All the texts are gathered before the clock starts, so reading and parsing stay out of
    // insert_s. The vector must also outlive the inserts, which bind its bytes without copying
    // them.
    std::vector<QByteArray> texts;
    everyConversation([&texts](const Json& conversation) {
        for (const quillo::SearchableMessage& message : quillo::searchableMessages(conversation))
            texts.push_back(message.body.toUtf8());
    });
    for (auto _ : state) {
        const QString path = benchRoot() + QStringLiteral("/Resources/floor.sqlite");
        quillo::SearchIndex::removeFiles(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // The BEGIN at the end opens the transaction that the COMMIT below closes. Without it each
        // insert would commit on its own, and the commits would swamp the cost of the trigrams.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram'); BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES(?)", -1, &insert, nullptr);
        const auto start = Clock::now();
        for (const QByteArray& text : texts) {
            // SQLITE_STATIC makes SQLite use the bytes in place; they stay put because texts isn't
            // changed during the loop.
            sqlite3_bind_text(insert, 1, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // Finalized before the close, since sqlite3_close() refuses a connection that still has a
        // statement. The commit and the close fall inside the measured time.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["insert_s"] = seconds;
        // A multiple of the yardstick: 30 s of inserts against 20 s of reading gives 1.5.
        if (readParseSeconds() > 0) state.counters["x_read_parse"] = seconds / readParseSeconds();
        quillo::SearchIndex::removeFiles(path);
    }
}
BENCHMARK(BM_TrigramTableAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

quillo::ConversationSearch& search() { return quillo::test::services().search(); }

// The index made from nothing by the application's own search, as at the first start.
void BM_BuildIndexFromScratch(benchmark::State& state) {
    benchRoot();
    quillo::ChatListStore& store = quillo::test::services().chatList();
    // A value in the result means that loading failed. After SkipWithError() the loop below isn't
    // entered. The loaded list stays in the shared services, where the save benchmark takes its
    // tile from the same store.
    if (quillo::test::runTask(store.load()).has_value()) state.SkipWithError("chat list not loaded");
    for (auto _ : state) {
        quillo::SearchIndex::removeFiles(quillo::DataFiles::searchIndex());
        const auto start = Clock::now();
        // The start and the wait are both inside the measured call, because indexing goes on after
        // start() returns and the memory peak may come at any point of it.
        const double growth = quillo::bench::peakGrowthMb([] {
            search().start();
            quillo::test::spinUntil([] { return !search().indexer().isIndexing(); }, 3'600'000);
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["rss_growth_MB"] = growth;
        state.counters["build_s"] = seconds;
        if (readParseSeconds() > 0) state.counters["x_read_parse"] = seconds / readParseSeconds();
        state.counters["index_MB"] =
            static_cast<double>(QFileInfo(quillo::DataFiles::searchIndex()).size()) / 1024 / 1024;
    }
}
BENCHMARK(BM_BuildIndexFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Both lists include queries without a literal match in the generated sentences: 梦, 药, 茶, 灯 and 云
// are in none of the vocabulary, and 温泉旅行 and 生日蛋糕 would need two words side by side. The
// lower-case hello meets Hello only if case is ignored.
QStringList queries(bool oneCharacter) {
    if (oneCharacter)
        return {"铃", "猫", "雨", "海", "花", "星", "车", "信", "钥", "蛋", "梦", "药", "茶", "灯", "书", "云"};
    return {"图书馆",   "草莓牛奶", "社团活动室", "商店街",   "医务室", "deadline", "meeting", "烟花",
            "温泉旅行", "忘记了",   "推迟了",     "不太明白", "钢琴",   "生日蛋糕", "月亮",    "hello"};
}

// Takes the sample at the rank rounded down, without interpolating; p runs from 0 to 1. With 160
// samples, 0.95 gives index 151 and 0.5 gives 79. The copy is sorted, so the caller's order is
// kept, and an empty list gives 0.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A query typed on the search page: the index's answer on its thread, and the page's results
// built from it on the UI thread (answer_ms is the first alone, page_ms both).
void BM_Query(benchmark::State& state) {
    benchRoot();
    // The argument only picks the list: 1 for single characters, anything else for the longer
    // queries.
    const bool oneCharacter = state.range(0) == 1;
    search().begin();
    std::vector<double> answers;
    std::vector<double> pages;
    int total = 0;
    for (auto _ : state) {
        for (const QString& query : queries(oneCharacter)) {
            auto start = Clock::now();
            const quillo::SearchAnswer answer =
                quillo::test::runTask(search().indexer().search({query, false, std::nullopt, 200}));
            answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            total += answer.total;
            search().setQuery(query);
            // Restarted after setQuery(), so the page's time covers searchNow() alone.
            start = Clock::now();
            quillo::test::runTask(search().searchNow());
            pages.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["answer_p50_ms"] = percentile(answers, 0.5);
    state.counters["answer_p95_ms"] = percentile(answers, 0.95);
    state.counters["page_p95_ms"] = percentile(pages, 0.95);
    state.counters["hits_per_query"] = static_cast<double>(total) / static_cast<double>(answers.size());
}
// Ten rounds of 16 queries give each percentile 160 samples.
BENCHMARK(BM_Query)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The same queries answered by reading every file and looking through its messages' text.
void BM_PlainScan(benchmark::State& state) {
    benchRoot();
    // Both words are also in the lists of BM_Query, so the two ways can be compared on the same
    // query.
    const QString query = state.range(0) == 1 ? QStringLiteral("铃") : QStringLiteral("社团活动室");
    for (auto _ : state) {
        int hits = 0;
        everyConversation([&](const Json& conversation) {
            // A message counts once, however often the word occurs in it.
            for (const quillo::SearchableMessage& message : quillo::searchableMessages(conversation))
                if (message.body.contains(query, Qt::CaseInsensitive)) ++hits;
        });
        state.counters["hits"] = hits;
    }
}
BENCHMARK(BM_PlainScan)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Append one message to a chat of 1,000 and save while the index follows every save: the UI
// thread's time in save() and until it completes, as the chat benchmark measures it without.
void BM_SaveWhileTheIndexFollows(benchmark::State& state) {
    benchRoot();
    quillo::ChatListStore& store = quillo::test::services().chatList();
    quillo::OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(*store.tileAt(0, 0));
    Talk talk(99);
    double blocked = 0;
    int i = 0;
    for (auto _ : state) {
        // The wait for the index to finish with the previous save, and the append itself, stay out
        // of the timing, so each save starts with the indexer idle.
        state.PauseTiming();
        quillo::test::spinUntil([] { return !search().indexer().isIndexing(); }, 60000);
        conversation.append(quillo::ChatMessage::fromJson(talk.message(++i)));
        state.ResumeTiming();
        const double cpuBefore = threadCpuSeconds();
        const quillo::WriteResult result = quillo::test::runTask(conversation.save());
        blocked += threadCpuSeconds() - cpuBefore;
        if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    }
    // Mean CPU milliseconds per save: 0.1 s over 50 saves gives 2.
    state.counters["ui_blocked_ms"] = blocked * 1e3 / static_cast<double>(state.iterations());
}
// The fixed count bounds the chat's growth, as each pass adds a message: from 1,000 it ends at
// 1,050.
BENCHMARK(BM_SaveWhileTheIndexFollows)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
