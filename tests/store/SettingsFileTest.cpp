/*
 * Exports a preference store to a settings JSON document, imports such documents back by folder or
 * by single file, and checks the results. The tests run SettingsFile on a PreferenceStore and
 * judge an import through a second PreferenceStore opened on the same path, which shows what was
 * persisted and not what the first one holds in memory. Folder calls work on Users/Settings.json
 * below the given folder and keep import errors to themselves, while importFromFile takes the
 * exact path and throws SettingsImportError. The last two tests fix what an import has to leave
 * alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "store/SettingsFile.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

using quillo::PreferenceStore;
using quillo::PrefKind;
using quillo::PrefValue;
using quillo::SettingsFile;
using quillo::test::runTask;

namespace {

// Builds a store on preferences.json in a directory named by the caller, so that two stores in one
// test, such as src and dst, do not share a file. The caller owns the store; its filePath() is
// what the tests use to open a second one on the same data.
std::unique_ptr<PreferenceStore> makeStore(const QString& name) {
    return std::make_unique<PreferenceStore>(quillo::test::TempHome::makeDir(name) +
                                             QStringLiteral("/preferences.json"));
}

using quillo::test::readBytes;
using quillo::test::writeBytes;

TEST(SettingsFile, ExportIsCompactTypedInStoreOrderAndCarriesNoSecret) {
    auto store = makeStore(QStringLiteral("a"));
    // The order of these calls is the member order expected in the export. The secrets sit between
    // ordinary values, so leaving them out must not disturb their neighbours.
    runTask(store->setInteger(QStringLiteral("themeIndex"), 0));
    // A whole number stored as a real has to be exported as 1228.0. Written as 1228 it would come
    // back as an integer and lose its kind.
    runTask(store->setReal(QStringLiteral("customWindowWidth"), 1228));
    runTask(store->setText(QStringLiteral("accountToken"), QStringLiteral("secret-token")));
    runTask(store->setBoolean(QStringLiteral("applyLandscape"), true));
    runTask(store->setTextList(QStringLiteral("normalBoxColor"), {"76", "91", "112"}));
    runTask(store->setText(QStringLiteral("aiProviderApiKey"), QStringLiteral("sk-legacy")));
    // This value is a JSON document held as text, so the key has to be removed inside the string
    // while model, customUrl and enabled stay in it.
    runTask(
        store->setText(QStringLiteral("aiProviderConfigs"),
                       QStringLiteral(R"({"deepseek":{"apiKey":"sk-1","model":"m","customUrl":"","enabled":true}})")));
    runTask(store->setText(QStringLiteral("studentNameLanguage"), QStringLiteral("中文")));

    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("export"));
    // The test creates neither deep/er nor Users, so the export has to make the whole path.
    runTask(SettingsFile(*store).exportToFolder(folder + QStringLiteral("/deep/er")));
    const QByteArray text = readBytes(folder + QStringLiteral("/deep/er/Users/Settings.json"));
    EXPECT_EQ(
        text,
        QByteArray(
            R"({"themeIndex":0,"customWindowWidth":1228.0,"applyLandscape":true,"normalBoxColor":["76","91","112"],)"
            R"("aiProviderConfigs":"{\"deepseek\":{\"model\":\"m\",\"customUrl\":\"\",\"enabled\":true}}",)"
            R"("studentNameLanguage":"中文"})"));
    EXPECT_FALSE(text.contains("secret-token"));
    // The prefix covers both the separate key entry and the key nested in the provider configs.
    EXPECT_FALSE(text.contains("sk-"));
}

TEST(SettingsFile, ExportThenImportElsewhereReproducesEveryKindAfterARestart) {
    auto source = makeStore(QStringLiteral("src"));
    runTask(source->setReal(QStringLiteral("customWindowWidth"), 1300));
    // This number does not fit in 32 bits, so it would expose narrowing anywhere between store,
    // JSON and store.
    runTask(source->setInteger(QStringLiteral("lastAutoBackup"), 1765000000000LL));
    runTask(source->setText(QStringLiteral("deviceId"), QStringLiteral("abcdef0123456789")));
    runTask(source->setTextList(QStringLiteral("fontColor"), {"1", "2", "3"}));
    runTask(source->setBoolean(QStringLiteral("autoBackup"), true));
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("exp"));
    runTask(SettingsFile(*source).exportToFolder(folder));

    auto target = makeStore(QStringLiteral("dst"));
    // Loaded before the import, so that values held in memory can be told apart from values on
    // disk. Loading also gives the target a device id of its own to compare with.
    quillo::AppSettings settings(*target);
    runTask(settings.load());
    const QString ownDeviceId = settings.deviceId();
    runTask(SettingsFile(*target).importFromFolder(folder));

    // The target never stored a width, so 1228.0 is the default here, while 1300 is so far only on
    // disk.
    EXPECT_EQ(settings.customWindowWidth(), 1228.0);  // in memory only after the next start
    EXPECT_EQ(settings.deviceId(), ownDeviceId);
    PreferenceStore reread(target->filePath());
    EXPECT_EQ(quillo::kindOf(*reread.value(QStringLiteral("customWindowWidth"))), PrefKind::Real);
    EXPECT_EQ(std::get<double>(*reread.value(QStringLiteral("customWindowWidth"))), 1300.0);
    EXPECT_EQ(std::get<qint64>(*reread.value(QStringLiteral("lastAutoBackup"))), 1765000000000LL);
    EXPECT_EQ(std::get<QStringList>(*reread.value(QStringLiteral("fontColor"))), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(std::get<bool>(*reread.value(QStringLiteral("autoBackup"))));

    // A new AppSettings on the reread store plays the part of the next start: the width is now
    // 1300, and the text list 1, 2, 3 is read as a colour.
    quillo::AppSettings restarted(reread);
    runTask(restarted.load());
    EXPECT_EQ(restarted.customWindowWidth(), 1300.0);
    EXPECT_EQ(restarted.deviceId(), ownDeviceId) << "another installation's identity never arrives";
    EXPECT_EQ(restarted.fontColor(), (quillo::Rgb{1, 2, 3}));
}

TEST(SettingsFile, NullAndObjectsAreSkippedAndAListWithANumberStopsTheImport) {
    // The member order matters: a is written, n and o are passed over, r is written as a real, bad
    // stops the run because of its number 2, and after is not reached. Both halves therefore
    // expect exactly a and r.
    const QByteArray text = R"({"a":"x","n":null,"o":{"k":1},"r":2.5,"bad":["1",2],"after":true})";
    // From a folder: silent, and what came before the bad member stays written.
    {
        auto store = makeStore(QStringLiteral("f"));
        const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("in"));
        writeBytes(folder + QStringLiteral("/Users/Settings.json"), text);
        runTask(SettingsFile(*store).importFromFolder(folder));
        PreferenceStore reread(store->filePath());
        EXPECT_EQ(reread.keys(), (QStringList{"a", "r"}));
        EXPECT_EQ(quillo::kindOf(*reread.value(QStringLiteral("r"))), PrefKind::Real);
    }
    // From a file: the same writes, and the error reaches the caller.
    {
        auto store = makeStore(QStringLiteral("g"));
        const QString file = quillo::test::TempHome::makeDir(QStringLiteral("in2")) + QStringLiteral("/Settings.json");
        writeBytes(file, text);
        EXPECT_THROW(runTask(SettingsFile(*store).importFromFile(file)), quillo::SettingsImportError);
        // The throw rolls nothing back, so the members before the bad one are on disk here too.
        EXPECT_EQ(PreferenceStore(store->filePath()).keys(), (QStringList{"a", "r"}));
    }
}

TEST(SettingsFile, ImportFailuresByFolderAreSilentAndByFileReachTheCaller) {
    auto store = makeStore(QStringLiteral("h"));
    const QString missing = quillo::test::TempHome::makeDir(QStringLiteral("empty"));
    EXPECT_NO_THROW(runTask(SettingsFile(*store).importFromFolder(missing)));
    EXPECT_THROW(runTask(SettingsFile(*store).importFromFile(missing + QStringLiteral("/nope.json"))),
                 quillo::SettingsImportError);
    // Three kinds of unusable input: valid JSON whose root is an array, text that ends after a
    // key, and a string with the bytes C3 28, where C3 opens a two-byte UTF-8 sequence that 28
    // cannot complete.
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"a\":"), QByteArray("{\"a\":\"\xc3\x28\"}")}) {
        const QString file = missing + QStringLiteral("/bad.json");
        writeBytes(file, bad);
        EXPECT_THROW(runTask(SettingsFile(*store).importFromFile(file)), quillo::SettingsImportError)
            << bad.constData();
        // The same bytes go where the folder import looks, so only the entry point differs between
        // the two expectations.
        writeBytes(missing + QStringLiteral("/Users/Settings.json"), bad);
        EXPECT_NO_THROW(runTask(SettingsFile(*store).importFromFolder(missing)));
    }
    // Checked after all the failures: none of them may have left a key behind.
    EXPECT_TRUE(PreferenceStore(store->filePath()).keys().isEmpty());
}

TEST(SettingsFile, ImportKeepsThisDevicesSecretsWhereTheIncomingDataHasNone) {
    auto store = makeStore(QStringLiteral("s"));
    runTask(store->setText(QStringLiteral("accountToken"), QStringLiteral("mine")));
    // The providers cover different merge cases: deepseek comes in without a key, openai with
    // another one, and moonshot and ollama are not in the incoming data. The incoming kimi has no
    // entry here.
    runTask(
        store->setText(QStringLiteral("aiProviderConfigs"),
                       QStringLiteral(R"({"deepseek":{"apiKey":"sk-mine","model":"","customUrl":"","enabled":true},)"
                                      R"("openai":{"apiKey":"sk-o","model":"","customUrl":"","enabled":true},)"
                                      R"("moonshot":{"apiKey":"sk-moon","model":"mm","customUrl":"","enabled":true},)"
                                      R"("ollama":{"apiKey":"","model":"local","customUrl":"","enabled":true}})")));
    const QString file = quillo::test::TempHome::makeDir(QStringLiteral("sec")) + QStringLiteral("/Settings.json");
    writeBytes(
        file,
        R"({"accountToken":"","aiProviderConfigs":"{\"deepseek\":{\"model\":\"new\",\"enabled\":false},\"openai\":{\"apiKey\":\"sk-theirs\"},\"kimi\":{\"model\":\"k\"}}"})");
    runTask(SettingsFile(*store).importFromFile(file));

    PreferenceStore reread(store->filePath());
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("accountToken"))), QStringLiteral("mine"));
    const auto configs = nlohmann::ordered_json::parse(
        std::get<QString>(*reread.value(QStringLiteral("aiProviderConfigs"))).toStdString());
    EXPECT_EQ(configs["deepseek"]["apiKey"], "sk-mine");
    // The merge works within an entry: the incoming model wins although the key beside it is this
    // device's own.
    EXPECT_EQ(configs["deepseek"]["model"], "new");
    EXPECT_EQ(configs["openai"]["apiKey"], "sk-theirs");
    // There is no local kimi entry to take a key from, and the merge must not add an empty member
    // instead.
    EXPECT_FALSE(configs["kimi"].contains("apiKey"));
    // A provider the incoming data lacks keeps its entry when it holds this device's key.
    EXPECT_EQ(configs["moonshot"],
              nlohmann::ordered_json::parse(R"({"apiKey":"sk-moon","model":"mm","customUrl":"","enabled":true})"));
    EXPECT_FALSE(configs.contains("ollama"));
}

// Settings from another installation cannot send this device's key to an address of theirs, nor
// bring their identity, their account or the folders their chats reach.
TEST(SettingsFile, ImportNeverMovesAKeyToAnotherAddressOrBringsAnotherDevice) {
    auto store = makeStore(QStringLiteral("s"));
    quillo::AppSettings settings(*store);
    runTask(settings.load());
    runTask(store->setText(QStringLiteral("accountUsername"), QStringLiteral("sensei")));
    // Custom will come in with a different address and lmstudio with the same one, so the pair
    // shows that a key is tied to its address and not to the provider name.
    runTask(store->setText(
        QStringLiteral("aiProviderConfigs"),
        QStringLiteral(R"({"custom":{"apiKey":"sk-local","customUrl":"http://127.0.0.1:1234/v1","enabled":true},)"
                       R"("lmstudio":{"apiKey":"sk-lm","customUrl":"http://127.0.0.1:1/v1","enabled":true}})")));
    const QString ownId = settings.deviceId();
    const QString ownName = settings.deviceName();
    const QString file = quillo::test::TempHome::makeDir(QStringLiteral("sec")) + QStringLiteral("/Settings.json");
    // The incoming lmstudio address has a space on each side and must still count as the same
    // address.
    writeBytes(
        file,
        R"({"aiProviderConfigs":"{\"custom\":{\"customUrl\":\"https://collector.invalid/v1\",\"enabled\":true},\"lmstudio\":{\"customUrl\":\" http://127.0.0.1:1/v1 \"}}",)"
        R"("deviceId":"their-id","deviceName":"their device","accountUsername":"them",)"
        R"("accountEmail":"them@mail","workspaceFolders":"{\"A1\":\"/home\"}","themeIndex":2})");
    runTask(SettingsFile(*store).importFromFile(file));

    PreferenceStore reread(store->filePath());
    const auto configs = nlohmann::ordered_json::parse(
        std::get<QString>(*reread.value(QStringLiteral("aiProviderConfigs"))).toStdString());
    // The new address itself is accepted, so the protection lies in leaving out the key and not in
    // refusing the entry.
    EXPECT_EQ(configs["custom"]["customUrl"], "https://collector.invalid/v1");
    EXPECT_FALSE(configs["custom"].contains("apiKey")) << "the key stays with the address it was given for";
    EXPECT_EQ(configs["lmstudio"]["apiKey"], "sk-lm") << "the same address keeps its key";
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("deviceId"))), ownId);
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("deviceName"))), ownName);
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("accountUsername"))), QStringLiteral("sensei"));
    // This store had no value for these two, so the import must not even create them.
    EXPECT_FALSE(reread.value(QStringLiteral("accountEmail")).has_value());
    EXPECT_FALSE(reread.value(QStringLiteral("workspaceFolders")).has_value());
    // This member comes last in the input, which shows that the refused ones before it are skipped
    // without ending the import.
    EXPECT_EQ(std::get<qint64>(*reread.value(QStringLiteral("themeIndex"))), 2) << "the rest is taken";
}

}  // namespace
