#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillo {

class Navigator;

// Decides where a requested route opens: in the wide home's right-hand pane when the route
// table places it there and the wide home is the only page, otherwise as a new page. Flows only
// name the route; the page stack and the wide home carry out what this says.
class Router : public QObject, public ProvidedSingleton<Router> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    Router(Navigator& navigator, QObject* parent);

    // Where the route would open now.
    bool opensInPane(const QString& route) const;

signals:
    void paneRequested(const QString& route, const QVariantMap& args);
    void pageRequested(const QString& route, const QVariantMap& args);

private:
    void route(const QString& route, const QVariantMap& args);

    QPointer<Navigator> m_navigator;
};

}  // namespace quillo
