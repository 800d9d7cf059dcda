/*
 * Turns a store failure into one line of text. The details come out sorted by key, the order in
 * which QVariantMap iterates.
 */
#include "StoreError.h"

#include <QStringList>

QString StoreError::userInfoText() const
{
    QStringList parts;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts.append(QStringLiteral("%1 = %2").arg(it.key(), it.value().toString()));
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

QString StoreError::text() const
{
    return userInfo.isEmpty() ? description : description + QLatin1Char(' ') + userInfoText();
}
