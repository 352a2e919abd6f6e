#include "account/ServerAddressDraft.h"

#include "account/Account.h"
#include "platform/Endpoints.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"

#include <QPointer>
#include <QUrl>

namespace quillo {

std::optional<QString> parseServerAddress(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return QString();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return std::nullopt;
    // An origin and nothing more: the request paths are appended to it, and a name or password in
    // it would be handed to whoever answers. With no path, query or fragment allowed, any "@" is
    // user info, even an empty one.
    const QString path = url.path();
    if (url.host().isEmpty() || text.contains(QLatin1Char('@')) || url.hasQuery() || url.hasFragment() ||
        !(path.isEmpty() || path == QLatin1String("/")) || url.port() == 0)
        return std::nullopt;
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

ServerAddressDraft::ServerAddressDraft(Account& account, QObject* parent) : QObject(parent), m_account(account) {}

void ServerAddressDraft::setText(const QString& text) {
    if (m_text == text) return;
    m_text = text;
    emit textChanged();
}

QString ServerAddressDraft::builtInAddress() const { return endpoints::builtInServer(); }

void ServerAddressDraft::load() {
    const QString chosen = m_account.chosenServer();
    setText(chosen.isEmpty() ? builtInAddress() : chosen);
}

void ServerAddressDraft::confirm() { startFlow(save(), QStringLiteral("保存服务器地址")); }

QCoro::Task<void> ServerAddressDraft::save() {
    // The dialog, and this draft with it, may be gone when the question is answered; after a wait
    // only the account is used.
    const QPointer<ServerAddressDraft> self(this);
    Account& account = m_account;
    // The row is disabled while a sign-in runs: its token must be kept for the server it came from.
    if (account.busy()) co_return;
    const std::optional<QString> parsed = parseServerAddress(m_text);
    if (!parsed) {
        interaction().toast(QStringLiteral("请输入正确的服务器地址"));
        co_return;
    }
    // The built-in address typed out is the built-in choice, which follows the application's own.
    const QString address = *parsed == endpoints::builtInServer() ? QString() : *parsed;
    if (account.signedIn() && address != account.chosenServer()) {
        auto asking =
            interaction().confirm(QStringLiteral("更换服务器"), QStringLiteral("更换服务器将退出当前账号，确定吗？"));
        if (!co_await asking) co_return;
    }
    auto storing = account.chooseServer(address);
    if (!co_await storing) {
        interaction().toast(QStringLiteral("服务器地址保存失败"));
        co_return;
    }
    interaction().toast(QStringLiteral("服务器地址已保存"));
    if (self) emit self->saved();
}

}  // namespace quillo
