/*
 * Checks the provider presets, the stored provider configuration, the address rules and the
 * fetching of model lists. Configuration tests place raw text under one preference key, read or
 * change it through ProviderConfigs, and reread the preference file through a second store to see
 * what reached the disk. Address tests run tables of inputs and expected outputs. Model list tests
 * send real requests to a loopback server, whose log shows which candidate addresses were tried
 * and in what order. The order of reads matters in the configuration tests, because asking for the
 * enabled providers can itself change the stored text.
 */
#include <gtest/gtest.h>

#include "ai/Providers.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <memory>

using namespace quillo;
using quillo::test::LoopbackServer;
using quillo::test::runTask;
using Json = nlohmann::ordered_json;

namespace {

const QString kConfigsKey = QString::fromLatin1(keys::aiProviderConfigs);

// Settings on a fresh preference file whose provider configuration holds `text`.
struct ProviderFixture {
    // Kept so that storedText can open the same file through a second store.
    QString storePath;
    // Declared before settings, which is built on *store: members are destroyed in reverse order,
    // so settings goes while its store still exists.
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<AppSettings> settings;

    // load() runs before set(), so the text under test replaces whatever the fresh file gave. The
    // text is stored as it is, valid JSON or not, which lets a test start from damaged
    // configuration.
    explicit ProviderFixture(const QString& text) {
        storePath = quillo::test::TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
        store = std::make_unique<PreferenceStore>(storePath);
        settings = std::make_unique<AppSettings>(*store);
        runTask(settings->load());
        EXPECT_TRUE(runTask(settings->set(kConfigsKey, PrefValue{text})));
    }
    // The returned object works on the fixture's settings, so the fixture must outlive it.
    ProviderConfigs configs() { return ProviderConfigs(*settings); }
    // What a later start would read from the file.
    QString storedText() {
        // A new store shares no memory with the fixture's own, so the value can only come from the
        // file. The "<absent>" text keeps a missing key apart from a stored empty string.
        PreferenceStore reread(storePath);
        const auto value = reread.value(kConfigsKey);
        return value ? std::get<QString>(*value) : QStringLiteral("<absent>");
    }
};

QStringList ids(const std::vector<ProviderPreset>& presets) {
    QStringList out;
    for (const auto& p : presets) out << p.id;
    return out;
}

}  // namespace

TEST(ProviderPresets, SevenInFixedOrderWithAddressesAndDefaults) {
    const auto& presets = providerPresets();
    // Checking the ids first fixes the order that the index-based checks below depend on.
    EXPECT_EQ(ids(presets), (QStringList{"deepseek", "openai", "moonshot", "zhipu", "ollama", "lmstudio", "custom"}));
    const QStringList names{"DeepSeek",          "OpenAI", "Moonshot Kimi", "智谱 GLM", "Ollama（本地）",
                            "LM Studio（本地）", "自定义"};
    // The two local providers and the custom one have no default model, so their entry is empty.
    const QStringList models{"deepseek-chat", "gpt-4o-mini", "moonshot-v1-8k", "glm-4-flash", "", "", ""};
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].displayName, names[int(i)]);
        EXPECT_EQ(presets[i].defaultModel, models[int(i)]);
    }
    // The first three share the /v1/ ending; the fourth uses another path and is checked on its
    // own. Every non-empty base address here ends in a slash.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(presets[size_t(i)].baseAddress.startsWith("https://")) << i;
        EXPECT_TRUE(presets[size_t(i)].baseAddress.endsWith("/v1/")) << i;
    }
    EXPECT_TRUE(presets[3].baseAddress.startsWith("https://"));
    EXPECT_TRUE(presets[3].baseAddress.endsWith("/api/paas/v4/"));
    EXPECT_EQ(presets[4].baseAddress, "http://localhost:11434/v1/");
    EXPECT_EQ(presets[5].baseAddress, "http://localhost:1234/v1/");
    EXPECT_EQ(presets[6].baseAddress, "");

    // An unknown id falls back to the first preset instead of failing. The passed custom address
    // counts for "custom" alone: for "ollama" it is ignored, and for an unknown id the first
    // preset's address is returned.
    EXPECT_EQ(providerPreset("nobody").id, "deepseek");
    EXPECT_EQ(providerPreset("zhipu").displayName, "智谱 GLM");
    EXPECT_EQ(providerBaseAddress("custom", "http://my:9/v1/"), "http://my:9/v1/");
    EXPECT_EQ(providerBaseAddress("ollama", "http://ignored/"), "http://localhost:11434/v1/");
    EXPECT_EQ(providerBaseAddress("nobody", ""), presets[0].baseAddress);
}

TEST(ProviderConfigs, ReadsAreDecodedAndOnlyBooleanTrueEnables) {
    // Each entry is off in its own way: a text "true", a number 1, a bare string in place of an
    // object, and a real false. Only zhipu holds the Boolean true, so the count below is 1. Its
    // model is a number, which reads as empty while the key beside it still reads normally.
    ProviderFixture f(
        R"({"deepseek":{"enabled":"true"},"openai":{"enabled":1},"moonshot":"on",)"
        R"("zhipu":{"enabled":true,"apiKey":"k1","model":7},"custom":{"enabled":false,"customUrl":"http://c/"}})");
    auto configs = f.configs();
    EXPECT_FALSE(configs.isEnabled("deepseek"));
    EXPECT_FALSE(configs.isEnabled("openai"));
    EXPECT_FALSE(configs.isEnabled("moonshot"));
    EXPECT_TRUE(configs.isEnabled("zhipu"));
    EXPECT_FALSE(configs.isEnabled("custom"));
    EXPECT_FALSE(configs.isEnabled("ollama"));
    EXPECT_EQ(configs.config("moonshot"), Json::object());  // a member that is not an object
    EXPECT_EQ(configs.config("ollama"), Json::object());
    EXPECT_EQ(configs.apiKey("zhipu"), "k1");
    EXPECT_EQ(configs.model("zhipu"), "");  // not a text
    EXPECT_EQ(configs.customUrl("custom"), "http://c/");
    EXPECT_EQ(configs.enabledCount(), 1);
    EXPECT_EQ(configs.enabledProviders(), QStringList{"zhipu"});

    // A change made elsewhere is seen by the next read.
    EXPECT_TRUE(runTask(f.settings->set(kConfigsKey, PrefValue{QStringLiteral(R"({"openai":{"enabled":true}})")})));
    // The same configs object is asked again after the text was replaced, so it may not keep a
    // decoded copy from its first read.
    EXPECT_TRUE(configs.isEnabled("openai"));
    EXPECT_FALSE(configs.isEnabled("zhipu"));
}

TEST(ProviderConfigs, EnabledProvidersKeepStoredOrder) {
    // lmstudio stands before openai here, the reverse of the preset order, so a result sorted by
    // presets would fail. The member "x" is an array and is passed over without disturbing the
    // others.
    ProviderFixture f(
        R"({"lmstudio":{"enabled":true},"deepseek":{"enabled":false},"openai":{"enabled":true},"x":[1]})");
    auto configs = f.configs();
    EXPECT_EQ(configs.enabledProviders(), (QStringList{"lmstudio", "openai"}));
    // Nothing was re-enabled.
    EXPECT_FALSE(configs.isEnabled("deepseek"));
}

TEST(ProviderConfigs, NoEnabledProviderReEnablesDeepseekInMemoryAndStore) {
    // An empty object, text that does not parse, JSON that is not an object, and an entry switched
    // off all amount to no enabled provider.
    for (const char* text : {"{}", "not json", "[1,2]", R"({"openai":{"enabled":false}})"}) {
        ProviderFixture f(QString::fromUtf8(text));
        auto configs = f.configs();
        // The reads without side effects come first. Once enabledProviders() has run, deepseek is
        // on and these two checks could no longer hold.
        EXPECT_EQ(configs.enabledCount(), 0) << text << ": counting enables nothing";
        EXPECT_FALSE(configs.isEnabled("deepseek")) << text;
        EXPECT_EQ(configs.enabledProviders(), QStringList{"deepseek"}) << text;
        EXPECT_TRUE(configs.isEnabled("deepseek")) << text;
        // Without this wait the reread below could still find the text the fixture wrote.
        quillo::test::waitForFileWrites();  // the store write is not awaited
        const Json stored = Json::parse(f.storedText().toStdString());
        // The new entry holds the enabled flag and nothing else. For "not json" and "[1,2]" the
        // stored text has become a proper object, since it now parses and has this member.
        EXPECT_EQ(stored["deepseek"], Json({{"enabled", true}})) << text;
        EXPECT_EQ(f.storedText(), f.settings->aiProviderConfigs()) << text;
    }
}

TEST(ProviderConfigs, UpdateSetsOnlyTheGivenKeysAndWritesTheWholeObject) {
    // openai carries a member unknown to the update type, and zhipu is not an object, to show what
    // an update keeps and what it replaces.
    ProviderFixture f(R"({"openai":{"apiKey":"old","extra":[1],"enabled":false},"zhipu":"junk"})");
    auto configs = f.configs();

    // Fields left unset in an update are not written: this one gives no key, so the stored "old"
    // must survive.
    ProviderConfigUpdate update;
    update.enabled = true;
    update.model = QStringLiteral("gpt-x");
    EXPECT_TRUE(runTask(configs.updateConfig(QStringLiteral("openai"), update)));
    ProviderConfigUpdate key;
    key.apiKey = QStringLiteral("sk-新");
    EXPECT_TRUE(runTask(configs.updateConfig(QStringLiteral("ollama"), key)));
    ProviderConfigUpdate url;
    url.customUrl = QStringLiteral("http://h/v1/");
    EXPECT_TRUE(runTask(configs.updateConfig(QStringLiteral("zhipu"), url)));

    // Existing members stay in place and new ones go to the end: "model" follows "enabled", and
    // ollama follows zhipu. The junk under zhipu becomes an object at the same position, "extra"
    // is kept, and the non-ASCII key is written unescaped.
    const QString expected = QStringLiteral(
        R"({"openai":{"apiKey":"old","extra":[1],"enabled":true,"model":"gpt-x"},"zhipu":{"customUrl":"http://h/v1/"},)"
        R"("ollama":{"apiKey":"sk-新"}})");
    EXPECT_EQ(f.settings->aiProviderConfigs(), expected);
    EXPECT_EQ(f.storedText(), expected);
}

TEST(ProviderAddresses, LocalAddressNormaliseAndModelListCandidates) {
    struct LocalCase {
        const char* address;
        bool local;
    };
    for (const LocalCase& c : std::initializer_list<LocalCase>{{"http://localhost:11434/v1/", true},
                                                               {"https://127.0.0.1/v1", true},
                                                               {"http://[::1]:8080/", true},
                                                               {"http://127.0.0.2/", false},
                                                               {"http://localhost.example.com/", false},
                                                               {"https://api.deepseek.com/v1/", false},
                                                               {"not a url at all %%", false},
                                                               {"", false}})
        EXPECT_EQ(isLocalAddress(QString::fromUtf8(c.address)), c.local) << c.address;

    struct NormaliseCase {
        const char* in;
        const char* out;
    };
    // Outer blanks go first, then either a closing /chat/completions or a single closing slash.
    // With ".../chat/completions/" the slash hides the ending, so just the slash is removed; "//"
    // likewise loses one slash and keeps the other.
    for (const NormaliseCase& c : std::initializer_list<NormaliseCase>{
             {"http://127.0.0.1:11434/v1/chat/completions", "http://127.0.0.1:11434/v1"},
             {"  https://api.x.com/v1/  ", "https://api.x.com/v1"},
             {"https://api.x.com/v1/chat/completions/", "https://api.x.com/v1/chat/completions"},
             {"https://api.x.com//", "https://api.x.com/"},
             {"   ", ""}})
        EXPECT_EQ(normaliseBaseAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    struct CandidateCase {
        const char* base;
        QStringList addresses;
    };
    // The first candidate is the normalised base plus /models. The second drops a closing /v1, or
    // adds /v1 where there is none. For a local https base each candidate is followed by its plain
    // http twin, so two become four. A blank base gives no candidates.
    for (const CandidateCase& c : std::initializer_list<CandidateCase>{
             {"http://127.0.0.1:11434/v1/chat/completions",
              {"http://127.0.0.1:11434/v1/models", "http://127.0.0.1:11434/models"}},
             {"https://localhost:8443/v1",
              {"https://localhost:8443/v1/models", "http://localhost:8443/v1/models", "https://localhost:8443/models",
               "http://localhost:8443/models"}},
             {"https://open.bigmodel.cn/api/paas/v4/",
              {"https://open.bigmodel.cn/api/paas/v4/models", "https://open.bigmodel.cn/api/paas/v4/v1/models"}},
             {" ", {}}})
        EXPECT_EQ(modelListAddresses(QString::fromUtf8(c.base)), c.addresses) << c.base;
}

class ModelListTest : public ::testing::Test {
protected:
    LoopbackServer server;
    HttpClient http;

    // Runs the whole fetch to its end; an empty optional means that no candidate gave a usable
    // list.
    std::optional<QStringList> fetch(const QString& key, const QString& base) {
        return runTask(fetchModelList(http, key, base));
    }
    // Joins method and path, as in "GET /v1/models", so one comparison covers the number, order
    // and kind of the requests.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

TEST_F(ModelListTest, KeepsOnlyTextIdsAndSendsTheKey) {
    // The list mixes two good entries with a numeric id, a bare string and an object without an
    // id. The bad ones are skipped one by one and do not spoil the answer.
    server.reply("GET", "/v1/models", 200,
                 R"({"object":"list","data":[{"id":"a","object":"model","owned_by":"me"},{"id":7},"bare",)"
                 R"({"name":"no id"},{"id":"b","created":1700000000}]})");
    EXPECT_EQ(fetch("sk-1", server.baseUrl() + "/v1/"), (QStringList{"a", "b"}));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    // An empty key sends no Authorization header at all, not an empty bearer value. The chat
    // address is normalised to the same /v1/models, so the reply set above serves again.
    EXPECT_EQ(fetch("", server.baseUrl() + "/v1/chat/completions"), (QStringList{"a", "b"}));
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
}

TEST_F(ModelListTest, EmptyOrMalformedAnswersMoveOnToTheNextCandidate) {
    struct Case {
        int status;
        const char* body;
        const char* contentType;
    };
    // The cases cover an empty list, a null list, a wrong member name, a body that is not JSON, a
    // bare array and two error statuses. The 500 case has a perfectly good body, which shows that
    // the status decides before the content.
    for (const Case& c : std::initializer_list<Case>{{200, R"({"data":[]})", "application/json"},
                                                     {200, R"({"data":null})", "application/json"},
                                                     {200, R"({"models":[{"id":"a"}]})", "application/json"},
                                                     {200, "<html>models</html>", "text/html"},
                                                     {200, R"([{"id":"a"}])", "application/json"},
                                                     {401, R"({"error":"Unauthorized"})", "application/json"},
                                                     {500, R"({"data":[{"id":"a"}]})", "application/json"}}) {
        // The server's log grows across the rounds, so each round looks only at what came after
        // this count.
        const size_t before = server.requests().size();
        server.reply("GET", "/v1/models", c.status, c.body, c.contentType);
        server.reply("GET", "/models", 200, R"({"data":[{"id":"second"}]})");
        EXPECT_EQ(fetch("", server.baseUrl() + "/v1"), QStringList{"second"}) << c.body;
        const auto requests = server.requests();
        // Must stop the test on a mismatch, because the next lines index both new entries.
        ASSERT_EQ(requests.size(), before + 2) << c.body;
        EXPECT_EQ(requests[before].path, "/v1/models");
        EXPECT_EQ(requests[before + 1].path, "/models");
    }
}

TEST_F(ModelListTest, NothingWhenEveryCandidateFails) {
    // The base does not end in /v1, so the second candidate is /api/v1/models, for which no reply
    // was set up.
    server.reply("GET", "/api/models", 200, R"({"data":[]})");
    EXPECT_EQ(fetch("", server.baseUrl() + "/api"), std::nullopt);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/models", "GET /api/v1/models"}));

    // A blank base has no candidates, so the request count stays at the two from above.
    EXPECT_EQ(fetch("", "  "), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);

    // The port is taken from a server that ends with the inner scope, leaving a number on which
    // nobody listens when the fetch runs.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(fetch("", QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)), std::nullopt);
}

TEST_F(ModelListTest, LocalHttpsFallsBackToPlainHttpOnTheSameAddress) {
    // The server speaks plain HTTP. The https candidate on its port therefore fails in the
    // handshake, and the http twin of the same address gets the list.
    server.reply("GET", "/v1/models", 200, R"({"data":[{"id":"local-model"}]})");
    EXPECT_EQ(fetch("", QStringLiteral("https://127.0.0.1:%1/v1/").arg(server.port())), QStringList{"local-model"});
    // The https attempt never produced a readable request; the plain one did.
    EXPECT_EQ(server.lastRequest().path, "/v1/models");
}

// A closed client (its owner is going away) ends the running request and tries no other address.
TEST_F(ModelListTest, ClosingTheClientEndsTheFetchWithNothing) {
    // The handler holds its answer back, so the request is still running when the client is
    // closed.
    server.get("/v1/models", [this](const httplib::Request&, httplib::Response&) { server.waitUntilStopped(); });
    auto fetching = fetchModelList(http, QString(), server.baseUrl() + QStringLiteral("/v1"));
    // Closing must wait until the request has arrived; otherwise the test would cover a fetch that
    // never reached the server.
    ASSERT_TRUE(quillo::test::spinUntil([&] { return !server.requests().empty(); }));
    http.close();
    EXPECT_EQ(runTask(std::move(fetching)), std::nullopt);
    // With /v1 as base, /models would be the next candidate. Its absence shows that closing ended
    // the search and was not taken as one failed address.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/models"}));
}
