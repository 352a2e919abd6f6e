/*
 * Looks up avatar addresses through a replaceable resolver, giving an empty string without one,
 * and announces when earlier answers may be outdated.
 */
#include "ui/AvatarAddresses.h"

namespace quillo {

AvatarAddresses::AvatarAddresses(QObject* parent) : QObject(parent) {}

void AvatarAddresses::setResolver(Resolver resolver) {
    m_resolver = std::move(resolver);
    invalidate();
}

void AvatarAddresses::invalidate() {
    ++m_revision;
    emit changed();
}

QString AvatarAddresses::address(qint64 id, int skin) const { return m_resolver ? m_resolver(id, skin) : QString(); }

}  // namespace quillo
