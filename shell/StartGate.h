#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "platform/FlowRunner.h"
#include "ui/Routes.h"

namespace quillo {

class AppSettings;
class StudentCatalogue;

// The start gate's decisions: its three ways out with their warnings, the forced-entry flag
// and the move to the home screen once the data has loaded. The root page stack only carries
// out the replacements it asks for.
class StartGate : public QObject, public ProvidedSingleton<StartGate> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool forcedEntry READ forcedEntry NOTIFY changed)
    Q_PROPERTY(bool homeShown READ homeShown NOTIFY changed)

public:
    StartGate(StudentCatalogue& catalogue, AppSettings& settings, QObject* parent = nullptr);

    // The pages the gate replaces itself with.
    static constexpr auto rescueRoute = routes::dataManagement;
    static constexpr auto settingsRoute = routes::appearance;
    static constexpr auto wideHomeRoute = routes::homeWide;
    static constexpr auto narrowHomeRoute = routes::homeNarrow;

    Q_INVOKABLE void rescue() { startFlow(rescueFlow(), QStringLiteral("急救模式")); }
    Q_INVOKABLE void openSettings() { startFlow(settingsFlow(), QStringLiteral("进入设置")); }
    Q_INVOKABLE void forceEnter() { startFlow(forceEnterFlow(), QStringLiteral("强制进入")); }

    QCoro::Task<void> rescueFlow();
    QCoro::Task<void> settingsFlow();
    QCoro::Task<void> forceEnterFlow();

    // Replaces whatever page is current with the home, once.
    void moveToHome();
    // The home the move would show now: the wide one unless the settings ask for the narrow one.
    Q_INVOKABLE QString homeRoute() const;

    bool forcedEntry() const { return m_forcedEntry; }
    bool homeShown() const { return m_homeShown; }

    // How long "强制进入" waits before the move.
    void setEntryDelay(int ms) { m_entryDelay = ms; }

signals:
    void changed();
    // The root replaces its current page with the route's page; the home slides in from below.
    void replaceRequested(const QString& route);

private:
    // Asks the warning when the data has not loaded; confirmed sets the forced-entry flag.
    QCoro::Task<bool> mayLeave(const QString& warning);

    StudentCatalogue& m_catalogue;
    AppSettings& m_settings;
    bool m_forcedEntry = false;
    bool m_homeShown = false;
    int m_entryDelay = 300;
};

}  // namespace quillo
