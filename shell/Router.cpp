#include "shell/Router.h"

#include "platform/Navigator.h"
#include "ui/Routes.h"

namespace quillo {

Router::Router(Navigator& navigator, QObject* parent) : QObject(parent), m_navigator(&navigator) {
    connect(&navigator, &Navigator::routeRequested, this, &Router::route);
}

bool Router::opensInPane(const QString& route) const {
    // Only the wide home has the pane, and only while no page lies over it.
    return m_navigator && m_navigator->wideLayout() && m_navigator->pageDepth() == 1 && routes::paneScreen(route);
}

void Router::route(const QString& route, const QVariantMap& args) {
    if (opensInPane(route)) {
        m_navigator->setPane(route, args.value(QString::fromLatin1(routes::chatArgument)).toString());
        emit paneRequested(route, args);
    } else
        emit pageRequested(route, args);
}

}  // namespace quillo
