/*
 * Drives the provider list model as its page would: open, switch, type, fetch and choose, then
 * checks the roles, the signals, the toasts and the JSON on disk. The fixture stacks a preference
 * store, the settings on it and the model on those, so a test starts with openPage and then runs
 * flows through runTask, which brings a flow to its end before the checks. Network tests put a
 * loopback server behind the custom provider, whose address can be set. Where a test must look
 * while a fetch is still in flight, it calls the plain method and spins the event loop itself.
 */
#include <gtest/gtest.h>

#include "ai/ProviderListModel.h"
#include "platform/HttpClient.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quillo;
using quillo::test::LoopbackServer;
using quillo::test::runTask;
using Json = nlohmann::ordered_json;
using Role = ProviderListModel::Role;

namespace {

const QString kConfigsKey = QString::fromLatin1(keys::aiProviderConfigs);

// Table order of the presets, as the page lists them.
enum Row { DeepSeek, OpenAI, Moonshot, Zhipu, Ollama, LMStudio, Custom };

// The page's model on a fresh preference file whose provider configuration holds the given text.
class ProviderPageTest : public ::testing::Test {
protected:
    // Rebuilds the whole stack on a new file, so a test may call it repeatedly, as the switch
    // cases do. The old tester goes before the old model it watches, and both go before the
    // settings and store beneath them are replaced.
    void seed(const QString& text) {
        tester.reset();
        model.reset();
        storePath = quillo::test::TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
        store = std::make_unique<PreferenceStore>(storePath);
        settings = std::make_unique<AppSettings>(*store);
        runTask(settings->load());
        // The text goes in through the settings, before the model exists, so the model's first
        // sight of the configuration is the seeded one.
        ASSERT_TRUE(runTask(settings->set(kConfigsKey, PrefValue{text})));
        model = std::make_unique<ProviderListModel>(*settings, http);
        // Checks the model's structure and signals as it changes; in Fatal mode a broken item
        // model rule ends the test program at once instead of adding a failure.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Runs the opening flow to its end, so on return the missing configs are already filled in and
    // written. Anything compared with the state "before" an action has to be read after this call.
    void openPage(const QString& text) {
        seed(text);
        runTask(model->openFlow());
    }
    QVariant at(int row, Role role) const { return model->index(row).data(role); }
    bool enabled(int row) const { return at(row, Role::ProviderEnabledRole).toBool(); }
    // The configuration a later start reads.
    Json stored() const {
        // A second store on the same path sees what was written to disk, not what the live
        // settings hold in memory. A missing key gives a null Json, while malformed text makes the
        // parse throw and fails the test.
        PreferenceStore reread(storePath);
        const auto value = reread.value(kConfigsKey);
        return value ? Json::parse(std::get<QString>(*value).toStdString()) : Json();
    }
    // The rows that dataChanged named, first to last of each signal.
    static std::vector<int> changedRows(const QSignalSpy& spy) {
        // Ranges are spread out and repeats are kept: a signal for rows 2 to 4 followed by one for
        // row 2 gives 2, 3, 4, 2. Callers can therefore check how often a row was told as well as
        // which one.
        std::vector<int> rows;
        for (const QList<QVariant>& signal : spy) {
            const int first = signal.at(0).toModelIndex().row(), last = signal.at(1).toModelIndex().row();
            for (int row = first; row <= last; ++row) rows.push_back(row);
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the tester goes first, then the model, the
    // settings, the store and the HTTP client. Keep each one below the objects it was built on.
    quillo::test::ScriptedInteraction ui;
    HttpClient http;
    QString storePath;
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ProviderListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ProviderPageTest, OpeningGivesEveryProviderAConfigAndRowsShowIt) {
    // The seed mixes three states: a complete config, one without `enabled`, and a string where an
    // object belongs. The string counts as no config and is replaced.
    openPage(QStringLiteral(R"({"openai":{"apiKey":" sk-a ","model":"gpt-x","enabled":true},)"
                            R"("custom":{"customUrl":"http://h/v1/ "},"zhipu":"junk"})"));

    // Only providers without a config got one, deepseek enabled and the rest off; custom's
    // config, though it has no `enabled`, stays as it was.
    const Json expected = Json::parse(
        R"({"openai":{"apiKey":" sk-a ","model":"gpt-x","enabled":true},"custom":{"customUrl":"http://h/v1/ "},)"
        R"("zhipu":{"enabled":false},"deepseek":{"enabled":true},"moonshot":{"enabled":false},)"
        R"("ollama":{"enabled":false},"lmstudio":{"enabled":false}})");
    // Comparing ordered_json objects takes key order into account, so this also pins the order:
    // zhipu keeps its place when replaced, and the four new providers follow the existing ones in
    // table order.
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(Json::parse(settings->aiProviderConfigs().toStdString()), expected);

    ASSERT_EQ(model->rowCount(), 7);
    QStringList ids, names;
    for (int row = 0; row < 7; ++row) {
        ids << at(row, Role::ProviderIdRole).toString();
        names << at(row, Role::DisplayNameRole).toString();
    }
    EXPECT_EQ(ids, (QStringList{"deepseek", "openai", "moonshot", "zhipu", "ollama", "lmstudio", "custom"}));
    EXPECT_EQ(names.last(), "自定义");
    // Names follow the order of the stored configuration, not of the rows: openai was seeded first
    // and deepseek was appended on opening. Custom has no `enabled` and counts as off, which
    // leaves two.
    EXPECT_EQ(model->summary(), "已启用（2 家）：OpenAI、DeepSeek");

    EXPECT_EQ(at(DeepSeek, Role::SecondLineRole), "已启用 · https://api.deepseek.com/v1/");
    EXPECT_EQ(at(Ollama, Role::SecondLineRole), "http://localhost:11434/v1/");
    // Empty although a custom address is stored: this line does not show what the user typed.
    EXPECT_EQ(at(Custom, Role::SecondLineRole), "");
    EXPECT_TRUE(at(Custom, Role::CustomAddressRole).toBool());
    EXPECT_FALSE(at(OpenAI, Role::CustomAddressRole).toBool());

    // The inputs start from the stored texts as they are.
    EXPECT_EQ(at(OpenAI, Role::KeyInputRole), " sk-a ");
    EXPECT_EQ(at(Custom, Role::UrlInputRole), "http://h/v1/ ");
    EXPECT_EQ(at(DeepSeek, Role::KeyInputRole), "");
    EXPECT_FALSE(at(OpenAI, Role::KeyShownRole).toBool());
    EXPECT_FALSE(at(OpenAI, Role::ExpandedRole).toBool());
    EXPECT_EQ(at(OpenAI, Role::ModelsRole).toStringList(), QStringList());

    // The default model: configured, else the preset's, else none.
    EXPECT_EQ(at(OpenAI, Role::DefaultModelLineRole), "默认模型：gpt-x");
    EXPECT_EQ(at(Moonshot, Role::DefaultModelLineRole), "默认模型：moonshot-v1-8k");
    EXPECT_EQ(at(Ollama, Role::DefaultModelLineRole), "默认模型：未设置");
    EXPECT_EQ(at(Ollama, Role::DefaultModelRole), "");
}

TEST_F(ProviderPageTest, OpeningWithEveryProviderOffEnablesDeepseek) {
    // All seven providers have a config here, so nothing is filled in. The text "true" is not a
    // boolean and an absent `enabled` is off, so no provider counts as on and deepseek's explicit
    // false is overturned.
    openPage(QStringLiteral(R"({"deepseek":{"enabled":false},"openai":{"enabled":"true"},"moonshot":{},)"
                            R"("zhipu":{},"ollama":{},"lmstudio":{},"custom":{}})"));
    EXPECT_TRUE(enabled(DeepSeek));
    EXPECT_EQ(model->summary(), "已启用（1 家）：DeepSeek");
    EXPECT_EQ(stored()["deepseek"], Json({{"enabled", true}}));
}

TEST_F(ProviderPageTest, SwitchOnAlwaysOffOnlyWhileAnotherStaysOn) {
    struct Case {
        const char* config;
        int row;
        bool on;
        const char* toast;
        bool enabledAfter;
        const char* summaryAfter;
    };
    // The first two cases switch off the sole enabled provider and are refused, with deepseek and
    // with another, so the rule is not tied to deepseek. The next two switch one of a pair off,
    // and the last two add a second.
    const Case cases[] = {
        {R"({"deepseek":{"enabled":true}})", DeepSeek, false, "至少需要启用一家供应商", true,
         "已启用（1 家）：DeepSeek"},
        {R"({"deepseek":{"enabled":false},"ollama":{"enabled":true}})", Ollama, false, "至少需要启用一家供应商", true,
         "已启用（1 家）：Ollama（本地）"},
        {R"({"deepseek":{"enabled":true},"openai":{"enabled":true}})", OpenAI, false, "已停用 OpenAI", false,
         "已启用（1 家）：DeepSeek"},
        {R"({"deepseek":{"enabled":true},"openai":{"enabled":true}})", DeepSeek, false, "已停用 DeepSeek", false,
         "已启用（1 家）：OpenAI"},
        {R"({"deepseek":{"enabled":true}})", LMStudio, true, "已启用 LM Studio（本地）", true,
         "已启用（2 家）：DeepSeek、LM Studio（本地）"},
        {R"({"deepseek":{"enabled":true}})", Zhipu, true, "已启用 智谱 GLM", true,
         "已启用（2 家）：DeepSeek、智谱 GLM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        openPage(QString::fromUtf8(c.config));
        const Json before = stored();
        // The spies attach to the model openPage has just built and so miss the signals of
        // opening. They end with the loop pass, before the next openPage destroys that model.
        QSignalSpy rows(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy summary(model.get(), &ProviderListModel::summaryChanged);
        // The toast record belongs to the fixture and outlasts each rebuilt page, so it is emptied
        // to leave just this case's toast.
        ui.toasts.clear();

        runTask(model->setEnabledFlow(c.row, c.on));
        EXPECT_EQ(ui.toasts, QStringList{QString::fromUtf8(c.toast)});
        EXPECT_EQ(enabled(c.row), c.enabledAfter);
        EXPECT_EQ(model->summary(), QString::fromUtf8(c.summaryAfter));
        // Refused or not, only the row itself is told; a refusal puts its switch back.
        EXPECT_EQ(changedRows(rows), std::vector<int>{c.row});
        const bool refused = QString::fromUtf8(c.toast).startsWith(QStringLiteral("至少"));
        if (refused) {
            EXPECT_EQ(stored(), before) << "nothing changes";
            EXPECT_EQ(summary.count(), 0);
        } else {
            // The row number doubles as the index into the preset table, which is how a row finds
            // its id in the JSON.
            EXPECT_EQ(stored()[providerPresets()[size_t(c.row)].id.toStdString()]["enabled"], c.on);
            EXPECT_EQ(summary.count(), 1);
            EXPECT_EQ(at(c.row, Role::SecondLineRole).toString().startsWith(QStringLiteral("已启用 · ")), c.on);
        }
    }
}

TEST_F(ProviderPageTest, InputsKeepWhatIsTypedAndStoreItTrimmed) {
    openPage(QStringLiteral(R"({"deepseek":{"enabled":true}})"));
    QSignalSpy rows(model.get(), &QAbstractItemModel::dataChanged);

    // Two roles separate the typed from the stored: the input role keeps the spaces so the field
    // does not change under the user's cursor, while the key role gives the trimmed text.
    runTask(model->editApiKeyFlow(Moonshot, QStringLiteral("  sk-月 ")));
    EXPECT_EQ(at(Moonshot, Role::KeyInputRole), "  sk-月 ");
    EXPECT_EQ(at(Moonshot, Role::ApiKeyRole), "sk-月");
    runTask(model->editCustomUrlFlow(Custom, QStringLiteral(" http://10.0.0.2:8000/v1/\t")));
    EXPECT_EQ(at(Custom, Role::UrlInputRole), " http://10.0.0.2:8000/v1/\t");
    EXPECT_EQ(at(Custom, Role::CustomUrlRole), "http://10.0.0.2:8000/v1/");
    // One signal for each edit, in the order they were made.
    EXPECT_EQ(changedRows(rows), (std::vector<int>{Moonshot, Custom}));

    const Json saved = stored();
    // `enabled` comes first because opening created the config with it and the edit appended the
    // key. Typing a key does not switch the provider on.
    EXPECT_EQ(saved["moonshot"], Json({{"enabled", false}, {"apiKey", "sk-月"}}));
    EXPECT_EQ(saved["custom"], Json({{"enabled", false}, {"customUrl", "http://10.0.0.2:8000/v1/"}}));
    EXPECT_TRUE(ui.toasts.isEmpty()) << "a key never reaches a Toast";

    // Expanding and showing the key are the page's own state, row by row.
    model->toggleExpanded(Moonshot);
    model->toggleKeyShown(Moonshot);
    EXPECT_TRUE(at(Moonshot, Role::ExpandedRole).toBool());
    EXPECT_TRUE(at(Moonshot, Role::KeyShownRole).toBool());
    EXPECT_FALSE(at(OpenAI, Role::ExpandedRole).toBool());
    model->toggleKeyShown(Moonshot);
    EXPECT_FALSE(at(Moonshot, Role::KeyShownRole).toBool());
    EXPECT_EQ(stored(), saved);
}

TEST_F(ProviderPageTest, FetchedModelsAreListedAndOneBecomesTheDefault) {
    LoopbackServer server;
    // The numeric id 7 is skipped, so three entries become a list of two.
    server.reply("GET", "/v1/models", 200, R"({"data":[{"id":"qwen"},{"id":7},{"id":"llama"}]})");
    openPage(QStringLiteral(R"({"deepseek":{"enabled":true}})"));
    // The typed address ends in the chat path and a space, yet the server answers only at
    // /v1/models: the fetch has to trim the text and put the models path in place of
    // chat/completions.
    runTask(model->editCustomUrlFlow(Custom, server.baseUrl() + QStringLiteral("/v1/chat/completions ")));
    runTask(model->editApiKeyFlow(Custom, QStringLiteral(" sk-local ")));

    // Created after the two edits so that their signals are not counted with those of the fetch.
    QSignalSpy rows(model.get(), &QAbstractItemModel::dataChanged);
    runTask(model->fetchModelsFlow(Custom));
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer sk-local");
    EXPECT_EQ(at(Custom, Role::ModelsRole).toStringList(), (QStringList{"qwen", "llama"}));
    EXPECT_FALSE(at(Custom, Role::FetchingRole).toBool());
    EXPECT_EQ(ui.lastToast(), "自定义 模型列表已更新（2 个）");
    // Marked fetching, then the list: both on the custom row alone.
    EXPECT_EQ(changedRows(rows), (std::vector<int>{Custom, Custom}));

    runTask(model->chooseModelFlow(Custom, QStringLiteral("llama")));
    EXPECT_EQ(ui.lastToast(), "自定义 默认模型已设为 llama");
    EXPECT_EQ(at(Custom, Role::DefaultModelRole), "llama");
    EXPECT_EQ(at(Custom, Role::DefaultModelLineRole), "默认模型：llama");
    EXPECT_EQ(stored()["custom"]["model"], "llama");
    EXPECT_EQ(at(Custom, Role::ModelsRole).toStringList().size(), 2) << "the list stays";
}

TEST_F(ProviderPageTest, AFailedFetchEmptiesTheListAndSaysSo) {
    LoopbackServer server;
    server.reply("GET", "/v1/models", 200, R"({"data":[{"id":"first"}]})");
    // Here the address has no closing slash and still has to lead to /v1/models.
    openPage(QStringLiteral(R"({"deepseek":{"enabled":true},"custom":{"customUrl":"%1/v1"}})").arg(server.baseUrl()));
    runTask(model->fetchModelsFlow(Custom));
    // The list must hold something first, or finding it empty after the failure would prove
    // nothing.
    ASSERT_EQ(at(Custom, Role::ModelsRole).toStringList(), QStringList{"first"});

    // Both paths are scripted so that neither yields a model: one refuses the key, the other
    // answers with an empty list.
    server.reply("GET", "/v1/models", 401, R"({"error":{"message":"Incorrect API key"}})");
    server.reply("GET", "/models", 200, R"({"data":[]})");
    runTask(model->fetchModelsFlow(Custom));
    EXPECT_EQ(at(Custom, Role::ModelsRole).toStringList(), QStringList());
    // The toast is the page's own advice; the server's message is not passed on.
    EXPECT_EQ(ui.lastToast(), "自定义：获取模型列表失败，请检查 API Key 与地址");
    EXPECT_FALSE(at(Custom, Role::FetchingRole).toBool());
}

// A provider that takes its time: a second press meanwhile asks nothing, and a page closed before
// the answer shows nothing.
TEST_F(ProviderPageTest, OneFetchPerProviderAtATimeAndNoneAfterTheClose) {
    LoopbackServer server;
    // Atomic because the handler runs on a server thread while the test thread sets and reads
    // them.
    std::atomic<bool> release = false;
    std::atomic<int> answered = 0;
    // Holds each answer back until `release` is set, and counts it only after it has been sent.
    server.get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LoopbackServer::sendWhole(res, 200, R"({"data":[{"id":"slow"}]})");
        ++answered;
    });
    openPage(QStringLiteral(R"({"deepseek":{"enabled":true},"custom":{"customUrl":"%1/v1/"}})").arg(server.baseUrl()));

    // Starts the fetch without waiting for its end, which a flow under runTask would do, so the
    // row can be seen while marked as fetching.
    model->fetchModels(Custom);
    EXPECT_TRUE(at(Custom, Role::FetchingRole).toBool());
    // Requests are counted on arrival, before the handler answers, so the first is known to be in
    // flight when the second press comes.
    ASSERT_TRUE(quillo::test::spinUntil([&] { return server.requests().size() == 1; }));
    model->fetchModels(Custom);
    // Gives a second request time to arrive, so that the count of one below means none was sent.
    quillo::test::spinEventLoop(50);
    release = true;
    ASSERT_TRUE(quillo::test::spinUntil([&] { return !at(Custom, Role::FetchingRole).toBool(); }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(ui.toasts, QStringList{"自定义 模型列表已更新（1 个）"});

    // Closes the gate again before the next fetch; left open, the answer could arrive before the
    // page is closed.
    release = false;
    model->fetchModels(Custom);
    ASSERT_TRUE(quillo::test::spinUntil([&] { return server.requests().size() == 2; }));
    tester.reset();
    model.reset();
    release = true;
    // The late answer has gone out; whatever of it reaches the closed page is dropped.
    ASSERT_TRUE(quillo::test::spinUntil([&] { return answered == 2; }));
    // Lets events already queued for the test thread run, so that a toast from the late answer
    // would show up in the count.
    quillo::test::spinEventLoop(0);
    // The one toast is from the first fetch.
    EXPECT_EQ(ui.toasts.size(), 1) << "no Toast from a closed page";
}

}  // namespace
