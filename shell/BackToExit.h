#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The home screen is not closed by one back request: the first arms a short window and says
// so, a second one inside it closes the application.
class BackToExit : public QObject, public ProvidedSingleton<BackToExit> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
    // The platform's back keys (the system back key, Alt+Left and the like) as key sequence
    // texts, for the root window's shortcut.
    Q_PROPERTY(QVariantList keys READ keys CONSTANT)

public:
    explicit BackToExit(int windowMs, QObject* parent = nullptr);

    // True when the application should close now.
    Q_INVOKABLE bool backRequested();
    bool armed() const { return m_window.isActive(); }
    static QVariantList keys();

signals:
    void armedChanged();
    void exitRequested();

private:
    QTimer m_window;
};

}  // namespace quillo
