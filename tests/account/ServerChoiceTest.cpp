#include "AccountFixture.h"

#include "account/AccountAvatar.h"
#include "account/AccountScreen.h"
#include "account/ServerAddressDraft.h"
#include "platform/Endpoints.h"
#include "platform/PreferenceStore.h"
#include "store/SettingsFile.h"
#include "ui/PictureRevisions.h"

#include <QSignalSpy>

#include <optional>
#include <vector>

namespace quillo::test {
namespace {

const QString kInvalid = QStringLiteral("请输入正确的服务器地址");
const QString kSaved = QStringLiteral("服务器地址已保存");

TEST(ServerAddress, OnlyAnHttpOrHttpsOriginIsAccepted) {
    struct Case {
        const char* name;
        const char* typed;
        std::optional<QString> stored;  // std::nullopt: refused
    };
    const std::vector<Case> cases = {
        {"good https", "https://quillo.example.org", QStringLiteral("https://quillo.example.org")},
        {"good http with port", "http://192.168.1.20:8080", QStringLiteral("http://192.168.1.20:8080")},
        {"IPv6 literal with port", "http://[::1]:8080", QStringLiteral("http://[::1]:8080")},
        {"scheme and host in capitals", "HTTPS://Quillo.Example.ORG", QStringLiteral("https://quillo.example.org")},
        {"blanks trimmed, one slash dropped", " \thttps://quillo.example.org/  ",
         QStringLiteral("https://quillo.example.org")},
        {"empty is the built-in server", "", QString()},
        {"blanks only are the built-in server", "   ", QString()},
        {"missing scheme", "quillo.example.org", std::nullopt},
        {"host and port without scheme", "quillo.example.org:8080", std::nullopt},
        {"ftp", "ftp://quillo.example.org", std::nullopt},
        {"empty host", "https://", std::nullopt},
        {"port without host", "http://:8080", std::nullopt},
        {"scheme without slashes", "https:quillo.example.org", std::nullopt},
        {"with query", "https://quillo.example.org/?next=1", std::nullopt},
        {"with empty query", "https://quillo.example.org?", std::nullopt},
        {"with fragment", "https://quillo.example.org#top", std::nullopt},
        {"with path", "https://quillo.example.org/api", std::nullopt},
        {"with two slashes", "https://quillo.example.org//", std::nullopt},
        {"with user and password", "https://sensei:secret@quillo.example.org", std::nullopt},
        {"with empty user info", "https://@quillo.example.org", std::nullopt},
        {"blank inside the host", "https://quillo example.org", std::nullopt},
        {"port zero", "http://quillo.example.org:0", std::nullopt},
        {"port out of range", "http://quillo.example.org:65536", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseServerAddress(QString::fromUtf8(c.typed)), c.stored) << c.name;
}

TEST(ServerAddress, TheOverrideComesBeforeTheChoiceWhichComesBeforeTheBuiltInServer) {
    struct Case {
        const char* name;
        const char* environment;  // nullptr: unset
        const char* chosen;
        QString effective;
    };
    const QString builtIn = endpoints::builtInServer();
    const std::vector<Case> cases = {
        {"nothing set", nullptr, "", builtIn},
        {"a blank choice", nullptr, "  ", builtIn},
        {"a choice", nullptr, "http://192.168.1.20:8080", QStringLiteral("http://192.168.1.20:8080")},
        {"the override over a choice", "http://127.0.0.1:4567/", "http://192.168.1.20:8080",
         QStringLiteral("http://127.0.0.1:4567")},
        {"the override over the built-in server", "http://127.0.0.1:4567", "", QStringLiteral("http://127.0.0.1:4567")},
        {"a blank override overrides nothing", "  ", "http://192.168.1.20:8080",
         QStringLiteral("http://192.168.1.20:8080")},
    };
    for (const Case& c : cases) {
        if (c.environment)
            qputenv("QUILLO_SERVER", c.environment);
        else
            qunsetenv("QUILLO_SERVER");
        EXPECT_EQ(endpoints::accountServer(QString::fromUtf8(c.chosen)), c.effective) << c.name;
    }
    qunsetenv("QUILLO_SERVER");
    EXPECT_TRUE(builtIn.startsWith(QStringLiteral("https://"))) << builtIn.toStdString();
}

class ServerChoiceTest : public AccountFixture {
protected:
    // The shared settings outlive the test: the next one starts signed out on the built-in server.
    void TearDown() override {
        runTask(account.clearAccount());
        runTask(account.chooseServer(QString()));
        AccountFixture::TearDown();
    }
    // The value on disk, as the next start reads it.
    std::optional<PrefValue> storedOnDisk(const char* key) {
        PreferenceStore reread(settings.store().filePath());
        reread.open();
        return reread.value(QString::fromLatin1(key));
    }
    // Types `text` into a fresh dialog and presses "确定"; true when the dialog would close.
    bool confirmTyped(const QString& text) {
        ServerAddressDraft draft(account);
        draft.load();
        draft.setText(text);
        QSignalSpy saved(&draft, &ServerAddressDraft::saved);
        runTask(draft.save());
        return saved.count() == 1;
    }

    PictureRevisions revisions{nullptr};
    AccountAvatar avatar{account, revisions};
    AccountScreen screen{account, avatar, summary, backups, autoBackup};
};

TEST_F(ServerChoiceTest, EveryRequestGoesToTheAddressInEffectWhenItIsSent) {
    AccountServer chosen;
    runTask(account.chooseServer(chosen.baseUrl()));
    runTask(client.login(QStringLiteral("sensei"), QStringLiteral("secret1")));
    EXPECT_EQ(server.countOf("POST", "/api/login"), 1u);  // the override wins
    EXPECT_EQ(chosen.requests().size(), 0u);
    EXPECT_EQ(screen.serverAddress(), server.baseUrl());

    // The same client, once the override is gone: every kind of request reaches the choice.
    qunsetenv("QUILLO_SERVER");
    EXPECT_EQ(screen.serverAddress(), chosen.baseUrl());
    runTask(client.login(QStringLiteral("sensei"), QStringLiteral("secret1")));
    runTask(settings.set(QString::fromLatin1(keys::accountToken), PrefValue{QStringLiteral("token-1")}));
    runTask(client.listDevices());
    runTask(client.listBackups());
    const QString archive = TempHome::makeDir(QStringLiteral("upload")) + QStringLiteral("/a.zip");
    writeFile(archive, "PK archive");
    runTask(client.uploadBackup(archive, {}));
    runTask(client.downloadBackup(QStringLiteral("a b.zip"), archive + QStringLiteral(".in"), {}));
    EXPECT_EQ(chosen.countOf("POST", "/api/login"), 1u);
    EXPECT_EQ(chosen.countOf("GET", "/api/devices"), 1u);
    EXPECT_EQ(chosen.countOf("GET", "/api/uploads"), 1u);
    EXPECT_EQ(chosen.countOf("POST", "/api/upload"), 1u);
    ASSERT_EQ(chosen.requests().size(), 5u);
    EXPECT_EQ(chosen.requests().back().target, "/api/download/a%20b.zip");
    EXPECT_EQ(server.requests().size(), 1u);

    // Back to the built-in server, which a test never asks.
    runTask(settings.remove(QString::fromLatin1(keys::accountToken)));
    runTask(account.chooseServer(QString()));
    EXPECT_EQ(screen.serverAddress(), endpoints::builtInServer());
    EXPECT_EQ(client.baseAddress(), endpoints::builtInServer());
}

TEST_F(ServerChoiceTest, ConfirmingStoresTheAddressAndTheRowFollows) {
    qunsetenv("QUILLO_SERVER");
    ServerAddressDraft fresh(account);
    fresh.load();
    EXPECT_EQ(fresh.text(), endpoints::builtInServer());  // nothing chosen yet
    QSignalSpy rowChanges(&screen, &AccountScreen::serverChanged);

    EXPECT_TRUE(confirmTyped(QStringLiteral("  HTTP://192.168.1.20:8080/ ")));
    EXPECT_EQ(ui.toasts, QStringList{kSaved});
    EXPECT_EQ(settings.accountServer(), QStringLiteral("http://192.168.1.20:8080"));
    EXPECT_EQ(storedOnDisk(keys::accountServer), std::optional<PrefValue>(QStringLiteral("http://192.168.1.20:8080")));
    EXPECT_EQ(rowChanges.count(), 1);
    EXPECT_EQ(screen.serverAddress(), QStringLiteral("http://192.168.1.20:8080"));
    fresh.load();
    EXPECT_EQ(fresh.text(), QStringLiteral("http://192.168.1.20:8080"));

    // Typing the built-in address out is the same as leaving the field empty: nothing is pinned.
    EXPECT_TRUE(confirmTyped(endpoints::builtInServer() + QStringLiteral("/")));
    EXPECT_FALSE(storedOnDisk(keys::accountServer).has_value());
    EXPECT_EQ(screen.serverAddress(), endpoints::builtInServer());
    EXPECT_TRUE(confirmTyped(QStringLiteral("https://quillo.example.org")));
    EXPECT_TRUE(confirmTyped(QStringLiteral("   ")));
    EXPECT_FALSE(storedOnDisk(keys::accountServer).has_value());
    EXPECT_EQ(settings.accountServer(), QString());
    EXPECT_EQ(screen.serverAddress(), endpoints::builtInServer());
    EXPECT_EQ(rowChanges.count(), 4);
}

TEST_F(ServerChoiceTest, AnInvalidAddressIsRefusedAndTheDialogStaysOpen) {
    runTask(account.chooseServer(QStringLiteral("https://quillo.example.org")));
    for (const QString& typed : {QStringLiteral("quillo.example.org"), QStringLiteral("ftp://quillo.example.org"),
                                 QStringLiteral("https://quillo.example.org/?a=1")}) {
        ui.toasts.clear();
        EXPECT_FALSE(confirmTyped(typed)) << typed.toStdString();
        EXPECT_EQ(ui.toasts, QStringList{kInvalid}) << typed.toStdString();
    }
    EXPECT_EQ(settings.accountServer(), QStringLiteral("https://quillo.example.org"));
    EXPECT_EQ(storedOnDisk(keys::accountServer),
              std::optional<PrefValue>(QStringLiteral("https://quillo.example.org")));
}

TEST_F(ServerChoiceTest, ChangingTheServerWhileSignedInAsksAndSignsOut) {
    signIn();
    const QString token = settings.accountToken();
    AccountServer other;
    qunsetenv("QUILLO_SERVER");  // the choice takes effect at once

    // Declined: the dialog stays open, the session and the server stay.
    ui.queueConfirm(false);
    EXPECT_FALSE(confirmTyped(other.baseUrl()));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("更换服务器"));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("更换服务器将退出当前账号，确定吗？"));
    EXPECT_TRUE(ui.toasts.isEmpty());
    EXPECT_TRUE(account.signedIn());
    EXPECT_EQ(settings.accountServer(), QString());

    // The address it already has changes nothing: no question, still signed in.
    EXPECT_TRUE(confirmTyped(endpoints::builtInServer()));
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(account.signedIn());

    // Accepted: the account is cleared as by a sign-out, then the new address is stored.
    ui.queueConfirm(true);
    EXPECT_TRUE(confirmTyped(other.baseUrl()));
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_FALSE(account.signedIn());
    EXPECT_EQ(screen.username(), QString());
    for (const char* key : {keys::accountToken, keys::accountUsername, keys::accountEmail})
        EXPECT_FALSE(storedOnDisk(key).has_value()) << key;
    EXPECT_EQ(storedOnDisk(keys::accountServer), std::optional<PrefValue>(other.baseUrl()));
    EXPECT_EQ(ui.lastToast(), kSaved);

    // The old session never reaches the new server.
    const ServerResult listed = runTask(client.listBackups());
    EXPECT_EQ(errorOf(listed, QString()), QStringLiteral("请先登录账号"));
    for (const AccountServer::Seen& seen : other.requests())
        EXPECT_EQ(seen.authorization.find(token.toStdString()), std::string::npos) << seen.target;
    EXPECT_EQ(other.requests().size(), 0u);
}

// A settings file from an export or a backup cannot move this device's session to another server.
TEST_F(ServerChoiceTest, AnImportedSettingsFileKeepsTheChosenServer) {
    runTask(account.chooseServer(QStringLiteral("https://quillo.example.org")));
    const QString file = TempHome::makeDir(QStringLiteral("import")) + QStringLiteral("/Settings.json");
    writeFile(file, R"({"accountServer":"https://elsewhere.example.net","themeIndex":2})");
    SettingsFile imported(settings.store());
    runTask(imported.importFromFile(file));
    EXPECT_EQ(storedOnDisk(keys::themeIndex), std::optional<PrefValue>(qint64{2}));  // the import ran
    EXPECT_EQ(storedOnDisk(keys::accountServer),
              std::optional<PrefValue>(QStringLiteral("https://quillo.example.org")));
}

}  // namespace
}  // namespace quillo::test
