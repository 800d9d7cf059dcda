#pragma once

#include "platform/kit/InterfaceOrientation.h"

#include <QString>

class QAbstractButton;
class QWidget;
class ViewController;

// The display rules the four player screens share: how a player is shown, how a time becomes the text of a
// time label, the lyrics flip, the dimming of the next and previous buttons at the ends of a track list, and
// the named images of the player's buttons.
class PlayerDisplayRules
{
public:
    static constexpr int flipDurationMs = 1000;
    static constexpr double dimmedAlpha = 0.4;

    // Minutes and seconds, minutes never folded into hours: 59.9 -> "00:59", 6005 -> "100:05".
    static QString timeText(double seconds);
    // The position as a screen reader says it: "0:31 of 0:32", "1:02:05 of 2:00:00".
    static QString spokenPosition(double position, double duration);

    // Presents the player over the presenter as a form sheet, animated.
    static void presentPlayer(ViewController *presenter, ViewController *player);
    // Players turn with the device whatever the rotation lock says.
    static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) { return true; }

    // The one-bit face marker a lyrics button carries: 0 while the cover or list shows, 1 for the lyrics.
    static int tag(const QWidget *widget);
    static void setTag(QWidget *widget, int tag);

    enum class ContainerColour
    {
        Unchanged,   // cover variant
        ClearOrWhite // list variant: clear while the list shows, white under the lyrics
    };
    // The lyrics button's action: flips the button and the container between the cover (or list) face and the
    // lyrics face, over 1.0 s each.
    static void switchToLyrics(QAbstractButton *button, QWidget *container, QWidget *coverFace,
                               QWidget *lyricsFace, ContainerColour colour);

    // A dimmed button is at alpha 0.4 and disabled; a restored one at 1.0 and enabled.
    static void dim(QWidget *button);
    static void restore(QWidget *button);
    static double alpha(const QWidget *widget);
    static void setAlpha(QWidget *widget, double alpha);

    enum class Step
    {
        Forward,
        Backward
    };
    // After a step to index of count tracks: the last track reached forward dims next and restores previous;
    // the first reached backward dims previous and restores next; any other step leaves both.
    static void applyEdgeRule(QWidget *next, QWidget *previous, int index, int count, Step step);
    // After a row of the list is chosen: both restored, then the last row dims next, then row 0 dims
    // previous.
    static void applyRowSelectionRule(QWidget *next, QWidget *previous, int index, int count);

    // The image a player button shows, by its resource name; an empty name shows "playbutton.png".
    static void setButtonImage(QAbstractButton *button, const QString &name);
    static QString buttonImage(const QAbstractButton *button);
    // The image drawn behind a button's title (the lyrics button's face picture).
    static void setBackgroundImage(QAbstractButton *button, const QString &name);
    static QString backgroundImage(const QAbstractButton *button);
};
