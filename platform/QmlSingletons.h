#pragma once

#include <QHash>
#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>

namespace quillo {

// The objects an engine's QML reaches as singletons. The application's root hands each one to the
// engine here before anything is loaded; a type's `create()` finds it again, so no class builds a
// shared instance of itself and the root alone decides what exists.
class QmlSingletons : public QObject {
    Q_OBJECT

public:
    template <class T>
    static void provide(QQmlEngine& engine, T& object) {
        // The root owns it; no engine may delete it.
        QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
        of(engine).m_objects.insert(&T::staticMetaObject, &object);
    }

    template <class T>
    static T* find(QQmlEngine* engine) {
        return static_cast<T*>(lookUp(engine, T::staticMetaObject));
    }

private:
    explicit QmlSingletons(QObject* parent) : QObject(parent) {}
    static QmlSingletons& of(QQmlEngine& engine);
    // Ends the program with the type's name when the root handed the engine no such object: a
    // screen without its service is a wiring fault, never a state to run on.
    static QObject* lookUp(QQmlEngine* engine, const QMetaObject& type);

    QHash<const QMetaObject*, QObject*> m_objects;
};

// An object a C++ factory hands to QML for a page that owns it: no engine may collect it.
template <class T>
T* cppOwned(T* object) {
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

// Base of every class QML reaches as a singleton handed out by the root: its one `create()`.
template <class T>
struct ProvidedSingleton {
    static T* create(QQmlEngine* engine, QJSEngine*) { return QmlSingletons::find<T>(engine); }
};

}  // namespace quillo
