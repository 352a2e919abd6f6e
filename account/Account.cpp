/*
 * Drives registering, logging in, logging out and changing server around a session that is three
 * stored preferences: token, username and e-mail. Signed in means no more than a non-empty stored
 * token. Register and login check the typed text, send the request with the busy flag set, and
 * pass a good answer to finishSignIn, which saves the account, refreshes the backup summary and
 * closes the page. Logout, a revoked result and a change of server share clearAccount as their way
 * out.
 */
#include "account/Account.h"

#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"

#include <QRegularExpression>

#include <array>

namespace quillo {

Account::Account(AppSettings& settings, ServerClient& client, BackupSummary& summary, QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_summary(summary) {
    // chooseServer emits nothing itself: serverChanged comes from the store's own change signal,
    // so a write to that key from elsewhere is noticed too.
    connect(&m_settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(keys::accountServer)) emit serverChanged();
    });
}

bool Account::signedIn() const { return !m_settings.accountToken().isEmpty(); }
QString Account::username() const { return m_settings.accountUsername(); }
QString Account::email() const { return m_settings.accountEmail(); }
QString Account::chosenServer() const { return m_settings.accountServer(); }
QString Account::serverAddress() const { return m_client.baseAddress(); }

void Account::setBusy(bool busy) {
    m_busy = busy;
    emit busyChanged();
}

// The texts are taken by value because the coroutine can be suspended while its caller's strings
// go away.
QCoro::Task<bool> Account::saveAccount(QString email, QString token, QString username) {
    bool stored = true;
    const std::array<std::pair<const char*, QString>, 3> values{
        {{keys::accountToken, token}, {keys::accountUsername, username}, {keys::accountEmail, email}}};
    for (const auto& [key, value] : values) {
        auto writing = m_settings.set(QString::fromLatin1(key), PrefValue{value});
        // The await stands left of &&, so a later write is still awaited after one failed: results
        // true, false, true give false.
        stored = co_await writing && stored;
    }
    emit accountChanged();
    co_return stored;
}

QCoro::Task<void> Account::clearAccount() {
    // The token goes first: signedIn() depends on it alone, so the session ends before the name
    // and e-mail are removed.
    const std::array<const char*, 3> order{keys::accountToken, keys::accountUsername, keys::accountEmail};
    for (const char* key : order) {
        auto removing = m_settings.remove(QString::fromLatin1(key));
        co_await removing;
    }
    emit accountChanged();
}

QCoro::Task<bool> Account::handleRevoked(ServerResult result) {
    // Other results are left untouched and answered with false, which tells the caller to report
    // them itself.
    if (memberText(result, "code") != QLatin1String("REVOKED")) co_return false;
    auto clearing = clearAccount();
    co_await clearing;
    interaction().toast(errorOf(result, QStringLiteral("该设备已被退出登录，请重新登录")));
    co_return true;
}

QCoro::Task<bool> Account::chooseServer(QString address) {
    if (address == chosenServer()) co_return true;
    if (signedIn()) {
        auto clearing = clearAccount();
        co_await clearing;
    }
    const QString key = QString::fromLatin1(keys::accountServer);
    // An empty address removes the key instead of storing an empty text.
    auto storing = address.isEmpty() ? m_settings.remove(key) : m_settings.set(key, PrefValue{address});
    co_return co_await storing;
}

// Common end of register and login. The typed values stand in for whatever the answer leaves out.
QCoro::Task<void> Account::finishSignIn(ServerResult result, QString typedUsername, QString typedEmail,
                                        QString welcome) {
    ServerResult user = ServerResult::object();
    // A missing or non-object "user" leaves an empty object, so the lookups below fall back to the
    // typed values.
    if (const auto it = result.find("user"); it != result.end() && it->is_object()) user = *it;
    // The fallback covers a missing or non-string member; an empty string in the answer counts as
    // a value and is kept.
    auto text = [](const ServerResult& object, const char* key, const QString& fallback) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
    };
    // An answer that says "ok" without a session to keep has not signed anyone in.
    const QString token = text(result, "token", QString());
    // Trimming is for this test only; the token is saved exactly as it came.
    if (token.trimmed().isEmpty()) {
        interaction().toast(QStringLiteral("服务器响应异常"));
        co_return;
    }
    const QString username = text(user, "username", typedUsername);
    auto saving = saveAccount(text(user, "email", typedEmail), token, username);
    co_await saving;
    // The refresh waits until the account is saved, so it runs with the new session in place.
    auto refreshing = m_summary.refresh();
    co_await refreshing;
    interaction().toast(welcome.isEmpty() ? QStringLiteral("登录成功，欢迎回来 ") + username : welcome);
    interaction().closeCurrentRoute();
}

QCoro::Task<void> Account::registerAccount(QString username, QString email, QString password, QString confirmation,
                                           QString invitation) {
    username = username.trimmed();
    email = email.trimmed();
    static const QRegularExpression emailPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    QString problem;
    // The first check that fails picks the message. The password is tested as typed, spaces
    // included, and six characters are enough.
    if (username.isEmpty() || password.isEmpty())
        problem = QStringLiteral("请输入用户名和密码");
    else if (!emailPattern.match(email).hasMatch())
        problem = QStringLiteral("请输入正确的邮箱");
    else if (password.size() < 6)
        problem = QStringLiteral("密码至少 6 位");
    else if (password != confirmation)
        problem = QStringLiteral("两次输入的密码不一致");
    if (!problem.isEmpty()) {
        interaction().toast(problem);
        co_return;
    }
    setBusy(true);
    auto sending = m_client.registerAccount(username, password, email, invitation);
    const ServerResult result = co_await sending;
    // Cleared before the result is looked at, so the refused and the accepted path both leave the
    // form usable.
    setBusy(false);
    if (!isOk(result)) {
        interaction().toast(errorOf(result, QStringLiteral("注册失败")));
        co_return;
    }
    auto finishing = finishSignIn(result, username, email, QStringLiteral("注册成功，已自动登录"));
    co_await finishing;
}

QCoro::Task<void> Account::login(QString username, QString password) {
    // Just the username is trimmed; spaces in a password are part of it.
    username = username.trimmed();
    if (username.isEmpty() || password.isEmpty()) {
        interaction().toast(QStringLiteral("请输入用户名和密码"));
        co_return;
    }
    setBusy(true);
    auto sending = m_client.login(username, password);
    const ServerResult result = co_await sending;
    setBusy(false);
    if (!isOk(result)) {
        interaction().toast(errorOf(result, QStringLiteral("登录失败")));
        co_return;
    }
    // Login has no typed e-mail, so an answer without one saves an empty e-mail. The empty welcome
    // makes finishSignIn greet by username.
    auto finishing = finishSignIn(result, username, QString(), QString());
    co_await finishing;
}

QCoro::Task<void> Account::logout() {
    auto asking = interaction().confirm(QStringLiteral("退出登录"), QStringLiteral("确定要退出当前账号吗？"));
    if (!co_await asking) co_return;
    // The server's answer does not matter: the device signs out locally either way.
    auto sending = m_client.logout();
    // Awaited before clearAccount, so the request is made while the session is still stored.
    co_await sending;
    auto clearing = clearAccount();
    co_await clearing;
    interaction().toast(QStringLiteral("已退出登录"));
}

}  // namespace quillo
