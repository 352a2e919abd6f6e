#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillo {

// Which module's page draws each route, and where the route opens: in the wide home's
// right-hand pane, or as a new page on the stack. Routes whose screens do not exist yet are
// drawn by the shared placeholder page.
class RouteTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList routes READ routes CONSTANT)

public:
    using QObject::QObject;

    // Every route of the application (older spellings accepted, see routes::canonical).
    static QStringList routes();
    // The page file of the route, "qrc:/Quillo/<Module>/qml/<File>.qml"; an unknown route gets
    // the placeholder page.
    Q_INVOKABLE static QUrl pageFor(const QString& route);
    // Whether the route replaces the right-hand pane instead of opening a page. Only the wide
    // layout has that pane.
    Q_INVOKABLE static bool opensInPane(const QString& route, bool wideLayout);
};

}  // namespace quillo
