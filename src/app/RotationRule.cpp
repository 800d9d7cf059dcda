/*
 * Answers from the stored lock and orientation texts whether the interface may turn.
 */
#include "RotationRule.h"

#include "SettingKeys.h"
#include "platform/defaults/UserDefaults.h"

namespace RotationRule {

bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(QString::fromLatin1(SettingKeys::isLockSreen)))
        return true;
    // Any stored text other than "Por" falls through to the landscape test: locked with "Por", a
    // question about a landscape orientation gets false.
    if (defaults.stringForKey(QString::fromLatin1(SettingKeys::orientation)) ==
        QLatin1String(SettingKeys::portrait))
        return isPortrait(orientation);
    return isLandscape(orientation);
}

} // namespace RotationRule
