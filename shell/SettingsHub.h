#pragma once

#include "platform/QmlSingletons.h"

#include "ai/Providers.h"

#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

class Account;
class AccountAvatar;
class AppSettings;

// The settings hub: the account row's texts and picture (as the account says), the provider
// count (as the provider configs say), the window-size sliders and the link rows.
class SettingsHub : public QObject, public ProvidedSingleton<SettingsHub> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY changed)
    Q_PROPERTY(QString accountAvatar READ accountAvatar NOTIFY changed)
    Q_PROPERTY(QString providerTrailing READ providerTrailing NOTIFY changed)
    Q_PROPERTY(double widthValue READ widthValue NOTIFY sizeChanged)
    Q_PROPERTY(double heightValue READ heightValue NOTIFY sizeChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    SettingsHub(AppSettings& settings, const Account& account, const AccountAvatar& avatar, QObject* parent = nullptr);

    // The application's version, as the build sets it.
    static QString version();

    // A new hub: the sliders start again at 1228 × 648.
    Q_INVOKABLE void hubCreated();
    // Redraw after a screen it opened has closed.
    Q_INVOKABLE void refresh() { emit changed(); }

    bool signedIn() const;
    QString accountTitle() const;
    QString accountSubtitle() const;
    // The account picture's url, or "" when signed out or there is none.
    QString accountAvatar() const;
    QString providerTrailing() const;

    double widthValue() const { return m_width; }
    double heightValue() const { return m_height; }
    // Height: stored at every change, the window follows on release.
    Q_INVOKABLE void dragHeight(double value);
    Q_INVOKABLE void dragWidth(double value);
    // Width is stored only on release.
    Q_INVOKABLE void releaseHeight(QQuickWindow* window);
    Q_INVOKABLE void releaseWidth(QQuickWindow* window);

    // Asks the URL opener; Toast "打开失败" when it cannot.
    Q_INVOKABLE void openLink(const QString& which);
    Q_INVOKABLE void requestPermissions();

    // Route of a hub row; the router decides whether it opens as a page or in the wide home's pane.
    Q_INVOKABLE void openRow(const QString& route);
    // A row of HubRowModel: its address when it is a link, its screen otherwise.
    Q_INVOKABLE void activate(const QString& route, const QString& link);

signals:
    void changed();
    void sizeChanged();

private:
    void resize(QQuickWindow* window);

    AppSettings& m_settings;
    const Account& m_account;
    const AccountAvatar& m_avatar;
    ProviderConfigs m_providers;
    double m_width = 1228;
    double m_height = 648;
};

}  // namespace quillo
