#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillo {

// The address an avatar view loads for a student id and skin. The rule needs the student
// catalogue, which sits above this module, so the catalogue's side installs it at start; the
// avatar views bind to `revision` and ask again whenever the students change.
class AvatarAddresses : public QObject, public ProvidedSingleton<AvatarAddresses> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    using Resolver = std::function<QString(qint64 id, int skin)>;

    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit AvatarAddresses(QObject* parent);

    void setResolver(Resolver resolver);
    // Addresses may differ from what the views show now (students reloaded or edited).
    void invalidate();

    // "" until a resolver is installed.
    Q_INVOKABLE QString address(qint64 id, int skin = 0) const;
    int revision() const { return m_revision; }

signals:
    void changed();

private:
    Resolver m_resolver;
    int m_revision = 0;
};

}  // namespace quillo
