// Figures for the student catalogue: reading a large catalogue cache, and the synchronisation's own
// processing against a loopback wiki that answers at once (its pauses set to zero).
#include "platform/DebugLog.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"
#include "students/CatalogueLoading.h"
#include "students/WikiSync.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace quillo;

namespace {

// Builds one catalogue record of roughly real size. Only the id and the kivoId derived from it
// vary: id 100 gives kivoId 20100, id 1099 gives 21099.
Json student(qint64 id) {
    return Json{
        {"id", id},
        {"kivoId", 20000 + id},
        {"skinList", Json::array({Json{{"kivoId", 1}, {"avatar", "//img/a.png"}, {"skin", ""}, {"skin_cn", ""}}})},
        {"familyName", {{"nm", "家"}, {"cn", "家"}, {"en", "Family"}, {"kr", ""}, {"jp", "家"}, {"tw", ""}}},
        {"givenName", {{"nm", "名"}, {"cn", "名"}, {"en", "Given"}, {"kr", ""}, {"jp", "名"}, {"tw", ""}}},
        {"avatar", "//img/avatar.png"},
        {"introduction", "一段不太长的介绍文字，用来让记录接近真实的大小。"},
        {"mosign", {"签名"}},
        {"birthday", {{"month", "04"}, {"day", "21"}}},
        {"release", 0},
        {"school", 1},
        {"weaponType", "AR"},
        {"characterData",
         {{"bullet", 0}, {"defence", 1}, {"rarity", 3}, {"type", "Striker"}, {"position", "Front"}, {"jobtitle", ""}}},
        {"gallery", Json::array({Json{{"title", "差分"}, {"images", {"//img/1.png", "//img/2.png", "//img/3.png"}}}})}};
}

// Creates the parent folder first, since QFile::open does not make missing folders. A failed open
// writes nothing and reports nothing to the caller.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// Times readCatalogueCache alone over 1001 records: the unknown student followed by ids 100 to
// 1099. The JSON text is built once before the loop.
void BM_LoadCatalogueCache1000(benchmark::State& state) {
    DataRoot::set(test::TempHome::makeDir("cache") + "/Quillo-AI");
    Json list = Json::array({unknownStudentJson()});
    for (int i = 0; i < 1000; ++i) list.push_back(student(100 + i));
    const QByteArray bytes = QByteArray::fromStdString(list.dump());
    for (auto _ : state) {
        // Writing the two files and building the catalogue happen with the timer stopped. Both are
        // done anew each round, so every read starts from the same files and an unfilled
        // catalogue.
        state.PauseTiming();
        writeFile(catalogueCachePath(), bytes);
        writeFile(catalogueCacheVersionPath(), "3");
        StudentCatalogue catalogue{nullptr};
        state.ResumeTiming();
        // DoNotOptimize keeps the compiler from dropping a call whose result nobody uses.
        benchmark::DoNotOptimize(readCatalogueCache(catalogue));
    }
}
BENCHMARK(BM_LoadCatalogueCache1000)->Unit(benchmark::kMillisecond);

// Runs whole synchronisations against a local server that offers 300 students, ids 30000 to 30299.
// The handlers answer the listing page by page and each student's details by id.
void BM_SyncProcessing300(benchmark::State& state) {
    DataRoot::set(test::TempHome::makeDir("sync") + "/Quillo-AI");
    test::LoopbackServer wiki;
    Json listing = Json::array();
    for (int i = 0; i < 300; ++i) listing.push_back(Json{{"id", 30000 + i}, {"skin", ""}});
    // Three pages of 100 entries, [0,100), [100,200) and [200,300), serialised beforehand so that
    // a listing request costs the server no JSON work.
    const std::string pages[3] = {
        Json{{"data", {{"students", Json(listing.begin(), listing.begin() + 100)}, {"max_page", 3}}}}.dump(),
        Json{{"data", {{"students", Json(listing.begin() + 100, listing.begin() + 200)}, {"max_page", 3}}}}.dump(),
        Json{{"data", {{"students", Json(listing.begin() + 200, listing.end())}, {"max_page", 3}}}}.dump()};
    // The page parameter counts from 1 and the array from 0, so page=3 answers with pages[2].
    wiki.get("/api/v1/data/students/", [&](const httplib::Request& req, httplib::Response& res) {
        test::LoopbackServer::sendWhole(res, 200, pages[std::stoi(req.get_param_value("page")) - 1]);
    });
    wiki.get(R"(/api/v1/data/students/\d+/)", [](const httplib::Request& req, httplib::Response& res) {
        // What follows the prefix still ends in a slash; stoll stops there, so "30007/" gives
        // 30007.
        const qint64 id = std::stoll(req.path.substr(std::string("/api/v1/data/students/").size()));
        Json d{
            {"id", id},
            {"given_name", "名"},
            {"family_name", "家"},
            {"avatar", "//a.png"},
            {"birthday", "4-21"},
            {"is_install", true},
            {"school", 1},
            {"weapon_type", "AR"},
            {"character_datas", Json::array({Json{{"attack_attribute", "Mystic"}, {"defensive_attributes", "Light"}}})},
            {"gallery", Json::array({Json{{"title", "差分"}, {"images", {"//1.png", "//2.png"}}}})}};
        test::LoopbackServer::sendWhole(res, 200, Json{{"data", d}}.dump());
    });
    WikiSyncOptions options;
    options.apiBase = wiki.baseUrl();
    options.shippedCatalogue = test::TempHome::path() + "/no-shipped-catalogue.json";
    options.pause = std::chrono::milliseconds(0);
    test::ScriptedInteraction ui;
    for (auto _ : state) {
        // The synchroniser and the catalogue are new in every round, so no round finds students
        // held in memory by the one before. The data root is set once and shared by the rounds.
        WikiSync sync{nullptr};
        sync.setOptions(options);
        StudentCatalogue catalogue{nullptr};
        test::runTask(sync.synchronise(catalogue));
        // The 300 served students and one further entry are expected. Any other size marks the run
        // as failed, so the time of a partial synchronisation is not taken for a result.
        if (catalogue.catalogueStudents().size() != 301) state.SkipWithError("synchronisation did not complete");
    }
}
// The count is fixed at 5, as a round covers 300 students and the library would otherwise choose
// the number of rounds by time.
BENCHMARK(BM_SyncProcessing300)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
