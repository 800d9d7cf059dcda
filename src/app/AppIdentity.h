#pragma once

#include <QString>

// What the player calls itself wherever the platform shows it: the window title, the sender of desktop
// notifications and the house banner that stands in for ads.
namespace AppIdentity {

inline QString windowTitle() { return QStringLiteral("Harkwell"); }
inline QString notificationSender() { return QStringLiteral("Harkwell"); }
inline QString iconName() { return QStringLiteral("harkwell"); }
inline QString bannerHeadline() { return QStringLiteral("Harkwell Audiobooks"); }
inline QString bannerTagline() { return QStringLiteral("Stories for the road, downloaded once."); }
inline QString bannerImage() { return QStringLiteral("harkwell.png"); }

} // namespace AppIdentity
