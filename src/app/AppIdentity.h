#pragma once

#include <QByteArray>
#include <QString>

// What the player calls itself wherever the platform shows it or sends it: the window title, the sender of
// desktop notifications, the media controls, the house banner that stands in for ads and the name it gives web
// servers.
namespace AppIdentity {

inline QString windowTitle() { return QStringLiteral("Harkwell"); }
inline QString notificationSender() { return QStringLiteral("Harkwell"); }
inline QString iconName() { return QStringLiteral("harkwell"); }
inline QString bannerHeadline() { return QStringLiteral("Harkwell Audiobooks"); }
inline QString bannerTagline() { return QStringLiteral("Stories for the road, downloaded once."); }
inline QString bannerImage() { return QStringLiteral("harkwell.png"); }
inline QString mediaPlayerIdentity() { return QStringLiteral("Harkwell"); }
inline QString desktopEntry() { return QStringLiteral("harkwell"); }
inline QByteArray userAgent() { return QByteArrayLiteral("Harkwell"); }

} // namespace AppIdentity
