/*
 * Shows the store's failure message with an OK button and no delegate to answer.
 */
#include "StoreFailureAlert.h"

#include "platform/kit/AlertView.h"

void StoreFailureAlert::show()
{
    (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), QLatin1String(message), nullptr,
                   QStringLiteral("OK")))
        ->show();
}
