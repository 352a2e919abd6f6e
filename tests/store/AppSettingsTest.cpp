/*
 * Exercises AppSettings against real preference files. A test fills a file through one
 * PreferenceStore, loads AppSettings from a second store on the same path, then checks the values
 * in memory and often opens a third store to see what reached the disk. Coroutine calls are driven
 * to their end by runTask. Loading can itself write, for the device identity and the provider
 * configuration, so the shared loader waits for file writes before a test looks at the file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

using quillo::AppSettings;
using quillo::PreferenceStore;
using quillo::PrefValue;
using quillo::Rgb;
using quillo::test::runTask;

namespace {

QString freshStorePath() {
    return quillo::test::TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
}

// Fills a store file with the given values, then loads AppSettings from a fresh store on it.
struct Loaded {
    // Declared before settings, which is built on a reference to it: members are destroyed in
    // reverse order, so the settings go first. The store sits on the heap, so moving a Loaded
    // leaves its address unchanged.
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<AppSettings> settings;
};

// An empty list writes nothing, so the load then meets a path where no value was ever set. A
// failed seed write is reported by EXPECT_TRUE but does not stop the load.
Loaded loadWith(const std::vector<std::pair<QString, PrefValue>>& values) {
    const QString path = freshStorePath();
    {
        // The inner scope ends the seeding store before the second one is created, so the loaded
        // values come from the file and not from the seeding object's memory.
        PreferenceStore seed(path);
        for (const auto& [key, value] : values) EXPECT_TRUE(runTask(seed.set(key, value)));
    }
    Loaded out;
    out.store = std::make_unique<PreferenceStore>(path);
    out.settings = std::make_unique<AppSettings>(*out.store);
    runTask(out.settings->load());
    quillo::test::waitForFileWrites();  // the provider conversion's write is not awaited
    return out;
}

// ordered_json keeps keys in the order they were read, so a dump of the result also shows key
// order. Malformed text throws, which fails the calling test.
nlohmann::ordered_json parse(const QString& text) { return nlohmann::ordered_json::parse(text.toStdString()); }

TEST(AppSettings, EmptyStoreGivesEveryDefaultAndANewDeviceIdentity) {
    auto loaded = loadWith({});
    const AppSettings& s = *loaded.settings;
    EXPECT_EQ(s.themeIndex(), 0);
    EXPECT_EQ(s.darkModeOption(), 0);
    EXPECT_FALSE(s.useM3Expressive());
    EXPECT_EQ(s.customAppThemeColor(), QColor(255, 255, 255));
    EXPECT_TRUE(s.backgroundFollowsTheme());
    EXPECT_EQ(s.chatBackGroundColor(), QColor(255, 255, 255));
    EXPECT_EQ(s.appFontSize(), 0.0);
    EXPECT_EQ(s.customFont(), QString());
    EXPECT_FALSE(s.autoSaveMessage());
    EXPECT_TRUE(s.replyNotifications());
    EXPECT_EQ(s.customWindowWidth(), 1228.0);
    EXPECT_EQ(s.customWindowHeight(), 648.0);
    EXPECT_TRUE(s.applyLandscape());
    EXPECT_EQ(s.studentNameLanguage(), QStringLiteral("cn"));
    EXPECT_FALSE(s.applyStudentFamilyName());
    EXPECT_FALSE(s.applyNameReverse());
    EXPECT_FALSE(s.customGreetStudent().has_value());
    EXPECT_FALSE(s.customGreetContent().has_value());
    EXPECT_EQ(s.boxRadius(), 6.0);
    EXPECT_EQ(s.emojiSize(), 130.0);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(s.normalBoxColor(), (Rgb{76, 91, 112}));
    EXPECT_EQ(s.senseiBoxColor(), (Rgb{74, 138, 203}));
    EXPECT_EQ(s.fontColor(), (Rgb{255, 255, 255}));
    EXPECT_EQ(s.senseiFontColor(), (Rgb{255, 255, 255}));
    EXPECT_EQ(s.aiProviderKey(), QStringLiteral("deepseek"));
    EXPECT_EQ(s.accountToken(), QString());
    EXPECT_FALSE(s.autoBackup());
    EXPECT_EQ(s.lastAutoBackup(), 0);
    EXPECT_EQ(s.hiddenAccessCode(), QStringLiteral("6847"));

    // Even with no older provider keys stored, the load produces a configuration: one enabled
    // deepseek entry with empty fields.
    EXPECT_EQ(parse(s.aiProviderConfigs()),
              parse(QStringLiteral(R"({"deepseek":{"apiKey":"","model":"","customUrl":"","enabled":true}})")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(s.deviceId()).hasMatch());
    // The generated name ends in the first 8 of the id's 16 characters, so the two must be created
    // together or in that order.
    EXPECT_EQ(s.deviceName(), QStringLiteral("Linux 电脑 · ") + s.deviceId().left(8));
    EXPECT_TRUE(s.platformDescription().startsWith(QStringLiteral("linux")));

    // The identity and the converted provider configuration reached the store.
    PreferenceStore reread(loaded.store->filePath());
    // std::get throws if the stored value is of another kind, so this checks the kind as well as
    // the text.
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("deviceId"))), s.deviceId());
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("deviceName"))), s.deviceName());
    EXPECT_EQ(std::get<QString>(*reread.value(QStringLiteral("aiProviderConfigs"))), s.aiProviderConfigs());
}

TEST(AppSettings, OlderProviderKeysAreConvertedOnce) {
    auto loaded = loadWith({{QStringLiteral("aiProviderKey"), QStringLiteral("openai")},
                            {QStringLiteral("aiProviderApiKey"), QStringLiteral("sk-old")},
                            {QStringLiteral("aiProviderModel"), QStringLiteral("gpt-4o")},
                            {QStringLiteral("aiProviderCustomUrl"), QStringLiteral("https://proxy.local/v1")}});
    const auto configs = parse(loaded.settings->aiProviderConfigs());
    // Compared as dumped text so that order counts: the provider that was selected comes first,
    // and the default deepseek entry follows it.
    EXPECT_EQ(
        configs.dump(),
        parse(
            QStringLiteral(
                R"({"openai":{"apiKey":"sk-old","model":"gpt-4o","customUrl":"https://proxy.local/v1","enabled":true},)"
                R"("deepseek":{"apiKey":"","model":"","customUrl":"","enabled":true}})"))
            .dump());

    // Once converted, a later start reads the stored configuration as it is.
    ASSERT_TRUE(runTask(loaded.store->setText(QStringLiteral("aiProviderConfigs"), QStringLiteral(R"({"x":{}})"))));
    AppSettings again(*loaded.store);
    runTask(again.load());
    EXPECT_EQ(again.aiProviderConfigs(), QStringLiteral(R"({"x":{}})"));
}

// The first id has 11 characters, one below the limit, and is replaced by a 16-character one. The
// second has 16 and is kept although it is not hexadecimal: length alone decides, not content.
TEST(AppSettings, DeviceIdIsReplacedOnlyWhenShorterThanTwelve) {
    auto shortId = loadWith({{QStringLiteral("deviceId"), QStringLiteral("0123456789a")},
                             {QStringLiteral("deviceName"), QStringLiteral("我的电脑")}});
    EXPECT_EQ(shortId.settings->deviceId().size(), 16);
    EXPECT_NE(shortId.settings->deviceId(), QStringLiteral("0123456789a"));
    EXPECT_EQ(shortId.settings->deviceName(), QStringLiteral("我的电脑"));  // a stored name is kept

    auto keptId = loadWith({{QStringLiteral("deviceId"), QStringLiteral("not-hex-but-long")}});
    EXPECT_EQ(keptId.settings->deviceId(), QStringLiteral("not-hex-but-long"));
    EXPECT_EQ(keptId.settings->deviceName(), QStringLiteral("Linux 电脑 · not-hex-"));
}

TEST(AppSettings, ColourReadingRule) {
    struct Case {
        QStringList stored;
        Rgb expected;
    };
    const Rgb def{76, 91, 112};
    // Fewer than three parts, or a part among the first three that is no whole number, gives the
    // default for the entire colour, never a mix. A fourth part is ignored even when it is not a
    // number. Values outside 0 to 255 pass unchanged, and a leading plus is accepted.
    for (const Case& c : std::vector<Case>{
             {{QStringLiteral("1"), QStringLiteral("2")}, def},
             {{QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("3")}, def},
             {{QStringLiteral("1.5"), QStringLiteral("2"), QStringLiteral("3")}, def},
             {{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("x")}, Rgb{10, 20, 30}},
             {{QStringLiteral("300"), QStringLiteral("-1"), QStringLiteral("+7")}, Rgb{300, -1, 7}},
         }) {
        EXPECT_EQ(quillo::readColour(PrefValue{c.stored}, def), c.expected) << c.stored.join(',').toStdString();
    }
    EXPECT_EQ(quillo::readColour(std::nullopt, def), def);
    // A single string is not split at its commas; only a list counts as a colour.
    EXPECT_EQ(quillo::readColour(PrefValue{QStringLiteral("76,91,112")}, def), def);

    auto loaded = loadWith({{QStringLiteral("chatBackGroundColor"), QStringList{"300", "0", "0"}},
                            {QStringLiteral("normalBoxColor"), QStringList{"1", "2"}},
                            {QStringLiteral("customAppThemeColor"), QStringList{"256", "257", "-1"}}});
    // Out-of-range parts are reduced to their low 8 bits when a QColor is made: 300 - 256 = 44.
    // Below, 256 gives 0, 257 gives 1 and -1 gives 255.
    EXPECT_EQ(loaded.settings->chatBackGroundColor(), QColor(44, 0, 0));
    EXPECT_EQ(loaded.settings->normalBoxColor(), def);
    EXPECT_EQ(loaded.settings->customAppThemeColor(), QColor(0, 1, 255));
}

// Numbers convert between whole and floating kinds, so 1500 reads as 1500.0 and 2.0 as 2. A string
// is not read as a bool, nor a number as a string; those settings keep their defaults.
TEST(AppSettings, ValuesOfAnotherKindFallBackOrConvert) {
    auto loaded = loadWith({{QStringLiteral("customWindowWidth"), PrefValue{qint64{1500}}},
                            {QStringLiteral("themeIndex"), PrefValue{2.0}},
                            {QStringLiteral("applyLandscape"), PrefValue{QStringLiteral("yes")}},
                            {QStringLiteral("customGreetStudent"), PrefValue{qint64{10001}}},
                            {QStringLiteral("hiddenAccessCode"), PrefValue{qint64{1234}}}});
    EXPECT_EQ(loaded.settings->customWindowWidth(), 1500.0);
    EXPECT_EQ(loaded.settings->themeIndex(), 2);
    EXPECT_TRUE(loaded.settings->applyLandscape());
    EXPECT_EQ(loaded.settings->customGreetStudent(), 10001);
    EXPECT_EQ(loaded.settings->hiddenAccessCode(), QStringLiteral("6847"));  // a number is no code
}

TEST(AppSettings, SetUpdatesMemoryAndStoreAndRefusesTheWrongKind) {
    auto loaded = loadWith({});
    AppSettings& s = *loaded.settings;
    EXPECT_TRUE(runTask(s.set(QStringLiteral("themeIndex"), PrefValue{qint64{99}})));
    EXPECT_EQ(s.themeIndex(), 99);
    EXPECT_EQ(std::get<qint64>(*PreferenceStore(loaded.store->filePath()).value(QStringLiteral("themeIndex"))), 99);

    // A string is refused for a whole-number setting even when it spells a number, and the earlier
    // 99 stays in place.
    EXPECT_FALSE(runTask(s.set(QStringLiteral("themeIndex"), PrefValue{QStringLiteral("1")})));
    EXPECT_EQ(s.themeIndex(), 99);

    ASSERT_TRUE(runTask(s.set(QStringLiteral("accountToken"), PrefValue{QStringLiteral("t")})));
    EXPECT_TRUE(runTask(s.remove(QStringLiteral("accountToken"))));
    EXPECT_EQ(s.accountToken(), QString());
    // The getter returns an empty string for an absent token too, so only contains shows that the
    // key itself has left the file.
    EXPECT_FALSE(PreferenceStore(loaded.store->filePath()).contains(QStringLiteral("accountToken")));
}

TEST(AppSettings, UnreadableStoreFailsTheLoad) {
    const QString path = freshStorePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{broken");
    // Closing flushes QFile's buffer; without it the store could find an empty file instead of the
    // broken text.
    f.close();
    PreferenceStore store(path);
    AppSettings settings(store);
    // A file that cannot be parsed is an error, unlike an absent one, which loads as defaults. The
    // exception travels out of the coroutine through runTask, and the settings stay marked as not
    // loaded.
    EXPECT_THROW(runTask(settings.load()), quillo::PreferenceError);
    EXPECT_FALSE(settings.isLoaded());
}

}  // namespace
