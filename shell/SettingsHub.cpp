/*
 * Feeds the settings hub page: changes to the settings, the account or its picture all end in one
 * changed signal, on which QML reads the texts again. The slider values are the hub's own members,
 * set while dragging and applied to the window on release. Rows, links and messages go out through
 * interaction().
 */
#include "shell/SettingsHub.h"

#include "account/Account.h"
#include "account/AccountAvatar.h"
#include "platform/Interaction.h"
#include "platform/SiteLinks.h"
#include "store/AppSettings.h"

#include <QQuickWindow>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>

namespace quillo {

SettingsHub::SettingsHub(AppSettings& settings, const Account& account, const AccountAvatar& avatar, QObject* parent)
    : QObject(parent), m_settings(settings), m_account(account), m_avatar(avatar), m_providers(settings) {
    // A signal connected to a signal: the key that AppSettings::changed carries is dropped, so a
    // change to one setting refreshes every text bound to changed.
    connect(&m_settings, &AppSettings::changed, this, &SettingsHub::changed);
    connect(&m_account, &Account::accountChanged, this, &SettingsHub::changed);
    connect(&m_avatar, &AccountAvatar::changed, this, &SettingsHub::changed);
}

QString SettingsHub::version() { return QStringLiteral(QUILLO_VERSION); }

void SettingsHub::hubCreated() {
    m_width = 1228;
    m_height = 648;
    emit sizeChanged();
    emit changed();
}

bool SettingsHub::signedIn() const { return m_account.signedIn(); }

QString SettingsHub::accountTitle() const { return signedIn() ? m_account.username() : QStringLiteral("未登录"); }

// Three cases: an invitation to sign in when signed out, the email when the account has one,
// otherwise a plain "signed in" text.
QString SettingsHub::accountSubtitle() const {
    if (!signedIn()) return QStringLiteral("点击注册 / 登录");
    const QString email = m_account.email();
    return email.isEmpty() ? QStringLiteral("已登录") : email;
}

QString SettingsHub::accountAvatar() const { return m_avatar.source(); }

QString SettingsHub::providerTrailing() const {
    return QStringLiteral("已启用 %1 家供应商").arg(m_providers.enabledCount());
}

// Goes past AppSettings::set, which would emit changed and make the hub read all its texts again
// at each slider step.
void SettingsHub::dragHeight(double value) {
    m_height = value;
    // Only the store: the in-memory size stays the one this run started with.
    auto write = m_settings.store().setReal(QString::fromLatin1(keys::customWindowHeight), value);
    emit sizeChanged();
}

void SettingsHub::dragWidth(double value) {
    m_width = value;
    emit sizeChanged();
}

void SettingsHub::releaseHeight(QQuickWindow* window) { resize(window); }

void SettingsHub::releaseWidth(QQuickWindow* window) {
    resize(window);
    auto write = m_settings.store().setReal(QString::fromLatin1(keys::customWindowWidth), m_width);
}

// Takes both members whichever slider was released, so letting go of the height also applies the
// current width. Fractions round up: 1000.2 becomes 1001.
void SettingsHub::resize(QQuickWindow* window) {
    if (!window) return;
    const QSize target(static_cast<int>(std::ceil(m_width)), static_cast<int>(std::ceil(m_height)));
    // The window is both the animation's parent and the connection's context, so closing it midway
    // ends both before the captured pointer could dangle.
    auto* animation = new QVariantAnimation(window);
    animation->setDuration(200);
    animation->setStartValue(window->size());
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, window,
            [window](const QVariant& size) { window->resize(size.toSize()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsHub::openLink(const QString& which) {
    QString address;
    if (which == QLatin1String("website"))
        address = links::website();
    else if (which == QLatin1String("docs"))
        address = links::documentation();
    else if (which == QLatin1String("maintainer"))
        address = links::maintainerPage();
    // An unknown name leaves the address empty and ends in the same toast as a failed opening.
    if (address.isEmpty() || !interaction().openUrl(QUrl(address))) interaction().toast(QStringLiteral("打开失败"));
}

void SettingsHub::requestPermissions() {
    // A desktop system grants what the application needs without asking.
    interaction().toast(QStringLiteral("申请完毕"));
}

void SettingsHub::openRow(const QString& route) { interaction().navigate(route); }

void SettingsHub::activate(const QString& route, const QString& link) {
    if (link.isEmpty())
        openRow(route);
    else
        openLink(link);
}

}  // namespace quillo
