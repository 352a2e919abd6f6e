/*
 * Sets Qt's static application name and an empty organisation name, needing no application object.
 */
#include "platform/AppIdentity.h"

#include <QCoreApplication>

namespace quillo {

void applyApplicationIdentity() {
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Quillo-AI"));
}

}  // namespace quillo
