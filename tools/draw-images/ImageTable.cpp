#include "ImageTable.h"

#include "AppIcon.h"
#include "PlayerGlyphs.h"
#include "RowGlyphs.h"
#include "TabGlyphs.h"

const QList<ImageEntry> &imageTable()
{
    static const QList<ImageEntry> table = {
        // Player controls: light glyphs on a dark disc, readable over covers and dark sheets.
        {"playbutton", {72, 72}, {1, 2}, player::drawPlay},
        {"pausebutton", {72, 72}, {1, 2}, player::drawPause},
        {"stopbutton", {72, 72}, {1, 2}, player::drawStop},
        {"loadingbutton", {72, 72}, {1, 2}, player::drawLoading},
        // The lyrics flip button: "readlyrics" while the lyrics face shows, "watch" while the cover or list
        // shows.
        {"readlyrics", {48, 48}, {1, 2}, player::drawReadLyrics},
        {"watch", {48, 48}, {1, 2}, player::drawWatch},

        // List rows and fields.
        {"mp3", {100, 100}, {1}, rows::drawMp3},
        {"10-medical", {22, 22}, {1, 2}, rows::drawAddToPlaylist},
        {"bg_emailtxt", {263, 37}, {1}, rows::drawTextFieldBackground},
        {"play_button_small", {40, 40}, {1, 2}, rows::drawPlaySmall},
        {"download_button", {40, 40}, {1, 2}, rows::drawDownload},
        {"downloaded", {40, 40}, {1, 2}, rows::drawDownloaded},

        // Tab bar: single-colour glyphs whose shape is in the alpha channel, so the tab bar may tint them.
        {"online", {30, 30}, {1, 2}, tabs::drawOnline},
        {"library", {30, 30}, {1, 2}, tabs::drawLibrary},
        {"download", {30, 30}, {1, 2}, tabs::drawDownload},
        {"playlist", {30, 30}, {1, 2}, tabs::drawPlaylist},
        {"setting", {30, 30}, {1, 2}, tabs::drawSetting},

        // The application icon named by harkwell.desktop.
        {"harkwell", {256, 256}, {1}, drawAppIcon},
    };
    return table;
}

QString imageFileName(const ImageEntry &entry, int scale)
{
    return scale == 1 ? entry.name + ".png" : QStringLiteral("%1@%2x.png").arg(entry.name).arg(scale);
}
