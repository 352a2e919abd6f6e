/*
 * Runs the catalogue synchronisation against a small HTTP wiki on the loopback address and checks
 * what reaches the cache file, the catalogue, the toasts and the log. Apart from the progress
 * test, a test fills the wiki's listing and details, may spoil a page or remove details, then runs
 * the sync once. The fixture adds a data root, a shipped id list and one earlier student whose
 * presence afterwards tells a rejected run from an accepted one. The wiki's tables must be filled
 * before the run, because the handlers read them while it is going on.
 */
#include "StudentTestSupport.h"

#include "students/CatalogueLoading.h"
#include "students/WikiSync.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace quillo;
using namespace quillo::test;

namespace {

// A student wiki on 127.0.0.1: a paged listing and one detail record per wiki id.
class FakeWiki {
public:
    FakeWiki() {
        server.get(R"(/api/v1/data/students/)", [this](const httplib::Request& req, httplib::Response& res) {
            const int page = std::stoi(req.get_param_value("page"));
            std::lock_guard lock(mutex);
            // A canned answer wins over the paged listing, so a test can break one page and leave
            // the others intact.
            if (pageAnswers.count(page)) {
                const auto& [status, body, type] = pageAnswers[page];
                LoopbackServer::sendWhole(res, status, body, type);
                return;
            }
            Json students = Json::array();
            // Pages count from 1 and hold 100 entries: page 2 of 150 covers indexes 100 to 149,
            // and a page past the end is an empty list.
            for (size_t i = (page - 1) * 100; i < listing.size() && i < size_t(page) * 100; ++i)
                students.push_back(listing[i]);
            // Rounds up, so 200 entries give 2 pages and 201 give 3; an empty listing still
            // reports 1.
            const int maxPage = std::max<int>(1, int((listing.size() + 99) / 100));
            LoopbackServer::sendWhole(res, 200, Json{{"data", {{"students", students}, {"max_page", maxPage}}}}.dump());
        });
        server.get(R"(/api/v1/data/students/(\d+)/)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string tail = req.path.substr(std::string("/api/v1/data/students/").size());
            // The tail still ends in a slash, as in "9002/"; stoll stops at the first character
            // that is not a digit.
            const qint64 id = std::stoll(tail);
            std::lock_guard lock(mutex);
            auto it = details.find(id);
            // Erasing a detail record is how a test makes one student fail to arrive while the
            // listing still names it.
            if (it == details.end()) return LoopbackServer::sendWhole(res, 404, R"({"error":"not found"})");
            LoopbackServer::sendWhole(res, 200, Json{{"data", it->second}}.dump());
        });
    }

    void addBase(qint64 wikiId, Json detail = nullptr) {
        // The empty skin marks a base student; an entry with a skin name is a variant and gets no
        // catalogue entry of its own.
        listing.push_back(Json{{"id", wikiId}, {"skin", ""}});
        if (detail.is_null())
            detail = Json{{"id", wikiId}, {"given_name", "学生" + std::to_string(wikiId)}, {"is_install", true}};
        details[wikiId] = std::move(detail);
    }

    LoopbackServer server;
    std::mutex mutex;
    Json listing = Json::array();
    std::map<qint64, Json> details;
    std::map<int, std::tuple<int, std::string, std::string>> pageAnswers;
};

struct SyncFixture {
    explicit SyncFixture(const QString& name) {
        const QString root = freshDataRoot(name);
        shipped = root + "/../shipped.json";
        // The first two entries are ordinary id pairs. Id 99 belongs to the unknown student that
        // leads the cache, and "x" is not a number, so the sync has to cope with both without
        // upsetting the other ids.
        Json ids = Json::array({Json{{"id", 100}, {"kivoId", 9001}}, Json{{"id", 101}, {"kivoId", 9002}},
                                Json{{"id", 99}, {"kivoId", 9003}}, Json{{"id", "x"}, {"kivoId", 9004}}});
        writeText(shipped, QByteArray::fromStdString(ids.dump()));
        WikiSyncOptions options;
        options.apiBase = wiki.server.baseUrl();
        options.shippedCatalogue = shipped;
        options.pause = std::chrono::milliseconds(1);
        sync.setOptions(options);
        // Student 500 is in neither the wiki nor the shipped list, so it remains after a rejected
        // run and is gone once a run replaces the catalogue.
        catalogue.mutableCatalogue().put(EStudent::custom(500, "", "旧", ""));
    }
    void run() { runTask(sync.synchronise(catalogue)); }

    FakeWiki wiki;
    QString shipped;
    ScriptedInteraction ui;
    LogCapture log;
    StudentCatalogue catalogue{nullptr};
    WikiSync sync{nullptr};
};

// A rejected run still ends at progress 100 and leaves the revision at 0. The cache check needs a
// data root where no earlier run wrote a cache.
void expectUnchanged(SyncFixture& f) {
    EXPECT_EQ(f.ui.toasts, QStringList{"学生数据同步失败，已使用本地数据"});
    EXPECT_TRUE(f.catalogue.catalogueStudents().contains(500));
    EXPECT_EQ(f.catalogue.revision(), 0);
    EXPECT_FALSE(QFileInfo::exists(catalogueCachePath()));
    EXPECT_FALSE(f.sync.isRunning());
    EXPECT_EQ(f.sync.progress(), 100);
}

TEST(WikiSync, NinetyPercentOfTheBaseStudentsMustArrive) {
    // 179 of 200 is 89.5 %, just short of the limit; 180 is exactly 90 % and must pass.
    for (const int arriving : {179, 180}) {
        SyncFixture f(QStringLiteral("ninety%1").arg(arriving));
        for (int i = 0; i < 200; ++i) f.wiki.addBase(20000 + i);
        for (int i = arriving; i < 200; ++i) f.wiki.details.erase(20000 + i);
        f.run();
        if (arriving == 179) {
            EXPECT_TRUE(f.log.has("Kivo同步: 完整性校验失败（获取 179/200），本次同步作废"));
            expectUnchanged(f);
            continue;
        }
        const Json cache = Json::parse(readText(catalogueCachePath()).toStdString());
        // 180 converted students plus the unknown student, which takes the first place.
        ASSERT_EQ(cache.size(), 181u);
        EXPECT_EQ(cache[0], unknownStudentJson());
        EXPECT_EQ(readText(catalogueCacheVersionPath()), "3");
        EXPECT_EQ(f.ui.toasts, QStringList{"学生数据已从基沃托斯古书馆同步（181人）"});
        EXPECT_EQ(f.catalogue.catalogueStudents().size(), 181);
        EXPECT_FALSE(f.catalogue.catalogueStudents().contains(500));
        EXPECT_EQ(f.catalogue.revision(), 1);
        EXPECT_TRUE(f.log.has("Kivo同步: 180/200 学生20179 (90%)"));
        EXPECT_TRUE(f.log.has("Kivo同步: 200/200  (100%)"));
        EXPECT_FALSE(f.sync.isRunning());
        // Two list pages, 60 ms apart in the application.
        int pages = 0;
        for (const auto& r : f.wiki.server.requests()) pages += r.path == "/api/v1/data/students/";
        EXPECT_EQ(pages, 2);
    }
}

TEST(WikiSync, IdsAreKeptOrAllocatedAndDetailsConverted) {
    SyncFixture f("convert");
    // The record mixes the awkward cases: names missing in some languages, a birthday without a
    // day, picture hosts that are dropped, a skin without a detail record (7003) and a gallery
    // left empty once its one picture is gone.
    f.wiki.addBase(9002, Json::parse(R"({
        "id": 9002, "family_name": "", "family_name_jp": "小鳥遊", "family_name_en": "Takanashi",
        "given_name_cn": "星野", "given_name_en": "Hoshino", "avatar": "//img/h.png",
        "introduction": "intro", "introduction_cn": "介绍", "quillo_signature": "签名",
        "birthday": "4", "is_install": false, "school": 2, "weapon_type": "SG",
        "character_datas": [{"attack_attribute": "Piercing", "defensive_attributes": "heavy", "rarity": 3,
                             "type": "Tank", "battlefield_position": "Front", "team_position": "会长"}],
        "skin_list": [{"id": 9002, "avatar": "//img/h.png", "skin": ""},
                      {"id": 7001, "avatar": "//img/h_swim.png", "skin": "泳装", "skin_cn": ""},
                      {"id": 7002, "avatar": "https://gitee.com/x.png", "skin": "隐藏", "skin_cn": "隐藏"},
                      {"id": 7003, "avatar": "//img/h_none.png"}],
        "gallery": [{"title": "差分", "images": ["//img/1.png", "", "https://x.gitee.io/2.png"]},
                    {"title": "空", "images": ["https://gitee.com/3.png"]}]
    })"));
    f.wiki.details[7001] =
        Json{{"id", 7001}, {"gallery", Json::array({Json{{"title", "差分"}, {"images", {"//img/s1.png"}}}})}};
    // Skin 7002 loses its skinList entry, yet its gallery is still collected; with no title of its
    // own that gallery becomes "隐藏·".
    f.wiki.details[7002] = Json{{"id", 7002}, {"gallery", Json::array({Json{{"images", {"//img/s2.png"}}}})}};
    f.wiki.addBase(30000);
    f.wiki.listing.push_back(Json{{"id", 9002}, {"skin", ""}});      // listed twice
    f.wiki.listing.push_back(Json{{"id", 7001}, {"skin", "泳装"}});  // a variant listed on its own
    f.wiki.addBase(30001);
    f.wiki.addBase(9001);
    for (int i = 2; i < 11; ++i) f.wiki.addBase(30000 + i);  // enough students for the completeness check
    f.run();

    const Json cache = Json::parse(readText(catalogueCachePath()).toStdString());
    ASSERT_EQ(cache.size(), 14u);
    std::vector<qint64> ids;
    // After the unknown student the cache keeps the listing order: 9002, 30000, 30001, 9001,
    // 30002.
    for (size_t i = 0; i < 6; ++i) ids.push_back(cache[i]["id"].get<qint64>());
    // 9002 and 9001 keep their shipped ids; new students skip 99 and the shipped ids.
    EXPECT_EQ(ids, (std::vector<qint64>{99, 101, 102, 103, 100, 104}));

    // The nm family name comes from family_name_jp because family_name is empty, and the nm given
    // name from given_name_cn because there is no given_name. A false is_install gives release 4,
    // and the lone "4" becomes month 4 with day 00.
    const Json expected = Json::parse(R"({
        "id": 101, "kivoId": 9002,
        "skinList": [{"kivoId": 9002, "avatar": "//img/h.png", "skin": "", "skin_cn": ""},
                     {"kivoId": 7001, "avatar": "//img/h_swim.png", "skin": "泳装", "skin_cn": ""},
                     {"kivoId": 7003, "avatar": "//img/h_none.png", "skin": "", "skin_cn": ""}],
        "familyName": {"nm": "小鳥遊", "cn": "", "en": "Takanashi", "kr": "", "jp": "小鳥遊", "tw": ""},
        "givenName": {"nm": "星野", "cn": "星野", "en": "Hoshino", "kr": "", "jp": "", "tw": ""},
        "avatar": "//img/h.png", "introduction": "介绍", "mosign": ["签名"],
        "birthday": {"month": "4", "day": "00"}, "release": 4, "school": 2, "weaponType": "SG",
        "characterData": {"bullet": 1, "defence": 4, "rarity": 3, "type": "Tank", "position": "Front", "jobtitle": "会长"},
        "gallery": [{"title": "差分", "images": ["//img/1.png"]},
                    {"title": "泳装·差分", "images": ["//img/s1.png"]},
                    {"title": "隐藏·", "images": ["//img/s2.png"]}]
    })");
    EXPECT_EQ(cache[1].dump(), expected.dump());
    // Student 30000 has just an id, a name and is_install, so its entry shows the defaults for the
    // rest.
    EXPECT_EQ(cache[2]["avatar"], unknownStudentAvatar().toStdString());
    EXPECT_EQ(cache[2]["birthday"], (Json{{"month", "00"}, {"day", "00"}}));
    EXPECT_EQ(cache[2]["characterData"]["bullet"], 4);
    EXPECT_EQ(f.ui.toasts, QStringList{"学生数据已从基沃托斯古书馆同步（14人）"});
    // The duplicate was fetched but converted once.
    EXPECT_EQ(f.catalogue.catalogueStudents().size(), 14);
}

struct BadListing {
    const char* name;
    int page;
    int status;
    std::string body;
    std::string type;
};

TEST(WikiSync, AFailedOrEmptyListingChangesNothing) {
    const BadListing cases[] = {
        {"html page", 1, 200, "<html>维护中</html>", "text/html"},
        {"server error on page 2", 2, 500, R"({"error":"boom"})", "application/json"},
        {"no base students", 1, 200, R"({"data":{"students":[{"id":1,"skin":"泳装"}],"max_page":1}})",
         "application/json"},
        {"answer as a JSON text", 1, 200, R"("{\"data\":{\"students\":[],\"max_page\":1}}")", "application/json"},
    };
    for (const auto& c : cases) {
        SyncFixture f(QString::fromUtf8(c.name));
        // 150 students make two pages, so the second case fails after page 1 has already arrived.
        for (int i = 0; i < 150; ++i) f.wiki.addBase(20000 + i);
        f.wiki.pageAnswers[c.page] = {c.status, c.body, c.type};
        f.run();
        SCOPED_TRACE(c.name);
        expectUnchanged(f);
    }
}

TEST(WikiSync, AMalformedListEntryEndsTheRunInTheLog) {
    SyncFixture f("malformed");
    f.wiki.listing.push_back(Json{{"id", "abc"}, {"skin", ""}});
    f.run();
    // Unlike the rejected listings above, a text where the id should be a number brings no toast;
    // the reason goes to the log and the run still counts as ended.
    EXPECT_TRUE(f.ui.toasts.isEmpty());
    ASSERT_FALSE(f.log.lines.isEmpty());
    EXPECT_TRUE(f.log.lines.last().startsWith("Kivo同步失败: ")) << f.log.lines.last().toStdString();
    EXPECT_FALSE(f.sync.isRunning());
}

TEST(WikiSync, ProgressNeverGoesDownAndLogsEveryTwentieth) {
    LogCapture log;
    WikiSync sync{nullptr};
    sync.reportProgress(40, 150, "甲");
    // 40 of 150 is 26.7 %, cut to 26. The next report would be 20 % and leaves the value alone.
    EXPECT_EQ(sync.progress(), 26);
    sync.reportProgress(30, 150, "乙");
    EXPECT_EQ(sync.progress(), 26);
    sync.reportProgress(1, 300, "丙");  // 0 % is never published above a lower value
    sync.reportProgress(150, 150, "");
    EXPECT_EQ(sync.progress(), 100);
    // 40 is a multiple of 20 and 150 is the total; 30 and 1 are neither, so they leave no line.
    EXPECT_EQ(log.lines, (QStringList{"Kivo同步: 40/150 甲 (26%)", "Kivo同步: 150/150  (100%)"}));
    WikiSync fresh{nullptr};
    fresh.reportProgress(1, 300, "丁");
    EXPECT_EQ(fresh.progress(), 0);
}

}  // namespace
