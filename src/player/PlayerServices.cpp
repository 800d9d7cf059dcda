/*
 * Picks the application's shared playback services, or else a core made for the screen.
 */
#include "PlayerServices.h"

#include "app/AppDelegate.h"

PlayerServices PlayerServices::forScreen(QObject *screen)
{
    if (AppDelegate *delegate = AppDelegate::shared())
        return {delegate->playbackCore(), delegate->mediaKeyService()};
    return {new PlaybackCore(screen), nullptr};
}
