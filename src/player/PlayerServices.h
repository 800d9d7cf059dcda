#pragma once

#include "MediaKeyService.h"
#include "PlaybackCore.h"

#include <QPointer>

// What a player screen plays through: the application's playback core and media-key service, which the
// application delegate makes at start. A player screen made without a running application (a test's) gets a
// core of its own and no media keys. Either may go before the screen does, as the application ends.
struct PlayerServices
{
    QPointer<PlaybackCore> core;
    QPointer<MediaKeyService> mediaKeys;

    static PlayerServices forScreen(QObject *screen);
};
