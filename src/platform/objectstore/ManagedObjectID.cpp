/*
 * Builds the readable form of an identity, with a placeholder for an invalid one.
 */
#include "ManagedObjectID.h"

QString ManagedObjectID::toString() const
{
    if (!isValid())
        return QStringLiteral("(none)");
    return QStringLiteral("%1/%2%3")
        .arg(m_entityName, m_temporary ? QStringLiteral("t") : QStringLiteral("p"))
        .arg(m_key);
}
