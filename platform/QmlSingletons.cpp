/*
 * Finds the registry among a QML engine's direct children, creating it on first request, and looks
 * objects up there by the address of their meta-object.
 */
#include "platform/QmlSingletons.h"

namespace quillo {

QmlSingletons& QmlSingletons::of(QQmlEngine& engine) {
    if (auto* known = engine.findChild<QmlSingletons*>(QString(), Qt::FindDirectChildrenOnly)) return *known;
    return *new QmlSingletons(&engine);
}

QObject* QmlSingletons::lookUp(QQmlEngine* engine, const QMetaObject& type) {
    QmlSingletons* known = engine ? engine->findChild<QmlSingletons*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QObject* object = known ? known->m_objects.value(&type) : nullptr;
    // A null engine, a missing registry and an unregistered type all end here.
    if (!object) qFatal("%s was not handed to this QML engine by the application", type.className());
    return object;
}

}  // namespace quillo
