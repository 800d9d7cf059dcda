/*
 * Renders a fetch's conditions as one line of text.
 */
#include "FetchRequest.h"

#include <QStringList>

QString FetchRequest::predicateText() const
{
    QStringList parts;
    for (const Equality &equality : m_predicate) {
        // An unset value prints as nil, an empty text as a pair of quotes.
        const QString value =
            equality.value.isNull() ? QStringLiteral("nil") : QStringLiteral("\"%1\"").arg(equality.value);
        parts.append(QStringLiteral("%1 = %2").arg(equality.attribute, value));
    }
    return parts.isEmpty() ? QStringLiteral("TRUEPREDICATE") : parts.join(QStringLiteral(" AND "));
}
