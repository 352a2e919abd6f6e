#include "ChatTestSupport.h"

#include "chat/HomeScreen.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace quillo;
using namespace quillo::test;

// A home over a catalogue of the given students, with greeting settings of its own.
struct GreetingHome {
    QString root = (DataRoot::set(TempHome::makeDir(QStringLiteral("root"))), DataRoot::path());
    PreferenceStore store{TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json")};
    AppSettings settings{store};
    StudentCatalogue catalogue{nullptr};
    ChatListStore chats{catalogue, nullptr};
    OpenConversation conversation{nullptr};
    HomeScreen home{chats, conversation, settings, catalogue};

    GreetingHome(const std::vector<qint64>& students, const std::vector<qint64>& functional = {}) {
        runTask(settings.load());
        for (qint64 id : students)
            catalogue.mutableCatalogue().put(
                EStudent::custom(id, QString(), QStringLiteral("学生%1").arg(id), QString()));
        for (qint64 id : functional)
            catalogue.mutableFunctional().put(EStudent::custom(id, QString(), QStringLiteral("工具"), QString()));
    }

    // Who greets over many banners (the choice is random).
    std::set<qint64> greeters() {
        std::set<qint64> seen;
        for (int i = 0; i < 40; ++i) seen.insert(home.greeting().value(QStringLiteral("studentId")).toLongLong());
        return seen;
    }
};

// A first start without the network knows only the shipped students: one of them greets, never
// the lost-student placeholder; the built-in greeters greet when the catalogue has them.
TEST(GreetingBanner, AStudentOfTheCatalogueGreetsWhenTheBuiltInOnesAreMissing) {
    struct Case {
        const char* name;
        std::vector<qint64> students;
        std::vector<qint64> functional;
        std::set<qint64> allowed;
    };
    const Case cases[] = {
        {"shipped catalogue", {100, 101, 102}, {}, {100}},
        {"first is functional", {100, 101}, {100}, {101}},
        {"only 278 present", {100, 278}, {}, {278}},
        {"both present", {280, 100, 278}, {}, {280, 278}},
        // Nobody to stand in: the built-in ids, as before.
        {"empty catalogue", {}, {}, {280, 278}},
    };
    for (const Case& c : cases) {
        GreetingHome h(c.students, c.functional);
        const std::set<qint64> seen = h.greeters();
        for (qint64 id : seen) EXPECT_TRUE(c.allowed.count(id)) << c.name << ": " << id;
        if (c.allowed.size() == 1) {
            const QVariantMap banner = h.home.greeting();
            const qint64 id = *c.allowed.begin();
            EXPECT_EQ(banner.value(QStringLiteral("title")).toString(), QStringLiteral("From 学生%1").arg(id))
                << c.name;
        }
    }
}

TEST(GreetingBanner, StoredStudentAndTextWinEvenWhenEmptyOrLost) {
    GreetingHome h({100, 101});
    runTask(h.settings.set(QString::fromLatin1(keys::customGreetStudent), PrefValue{qint64{101}}));
    runTask(h.settings.set(QString::fromLatin1(keys::customGreetContent), PrefValue{QString()}));
    QVariantMap banner = h.home.greeting();
    EXPECT_EQ(banner.value(QStringLiteral("title")).toString(), QStringLiteral("From 学生101"));
    EXPECT_EQ(banner.value(QStringLiteral("text")).toString(), QString());

    // A deleted greeting student shows the placeholder, as the user chose that id.
    runTask(h.settings.set(QString::fromLatin1(keys::customGreetStudent), PrefValue{qint64{200001}}));
    banner = h.home.greeting();
    EXPECT_EQ(banner.value(QStringLiteral("studentId")).toLongLong(), 200001);
    EXPECT_EQ(banner.value(QStringLiteral("title")).toString(), QStringLiteral("From 学生丢失"));
    EXPECT_EQ(banner.value(QStringLiteral("avatar")).toString(), h.catalogue.lostStudent().avatar);

    // Without a stored text one of the three built-in greetings.
    runTask(h.settings.remove(QString::fromLatin1(keys::customGreetContent)));
    const QStringList builtIn{"老师，今天也辛苦了~", "欢迎回来，老师！", "等你很久了，老师。"};
    EXPECT_TRUE(builtIn.contains(h.home.greeting().value(QStringLiteral("text")).toString()));
}

}  // namespace
