/*
 * Gives the player screens shared time texts, the flip between cover and lyrics, and the look of
 * their buttons. It keeps no state of its own: a button's side of the flip and its picture names
 * are stored on the widget as dynamic properties, and its dimming as an opacity effect, so the
 * getters read back what the setters left there. Functions that take widgets do nothing on null,
 * and their getters then return 0 or an empty string, so a screen may lack some of the buttons.
 */
#include "PlayerDisplayRules.h"

#include "platform/kit/FlipTransition.h"
#include "platform/kit/Images.h"
#include "platform/kit/ViewController.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace {
// Keys of the dynamic properties. Setter and getter must use the same one, since a misspelt key
// reads as unset without any error.
const char *tagProperty = "harkwellTag";
const char *imageProperty = "harkwellImage";
const char *backgroundProperty = "harkwellBackgroundImage";

QString twoDigits(int n)
{
    // Pads but never cuts: 5 gives 05 and 125 stays 125.
    return n > 9 ? QString::number(n) : QStringLiteral("0") + QString::number(n);
}
} // namespace

QString PlayerDisplayRules::timeText(double seconds)
{
    // A negative or broken position would print garbage; it reads as the start.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Minutes run on past the hour and fractions are cut, not rounded: 3725 s gives 62:05 and 59.9
    // s gives 00:59.
    const int minutes = int(std::trunc(seconds / 60.0));
    const int rest = int(std::trunc(std::fmod(seconds, 60.0)));
    return QStringLiteral("%1:%2").arg(twoDigits(minutes), twoDigits(rest));
}

QString PlayerDisplayRules::spokenPosition(double position, double duration)
{
    // Unlike timeText this splits off hours and leaves the first number unpadded: 65 s gives 1:05
    // and 3725 s gives 1:02:05. A negative or non-finite value reads as 0:00.
    auto spoken = [](double seconds) {
        const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
        const QString rest = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
        if (whole < 3600)
            return QStringLiteral("%1:%2").arg(whole / 60).arg(rest);
        return QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(whole / 60 % 60, 2, 10, QLatin1Char('0')).arg(rest);
    };
    return QStringLiteral("%1 of %2").arg(spoken(position), spoken(duration));
}

void PlayerDisplayRules::presentPlayer(ViewController *presenter, ViewController *player)
{
    if (!presenter || !player)
        return;
    player->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
    presenter->presentModalViewController(player, true);
}

int PlayerDisplayRules::tag(const QWidget *widget)
{
    // A widget that was never tagged has no such property and reads as 0, which switchToLyrics
    // takes as the cover showing.
    return widget ? widget->property(tagProperty).toInt() : 0;
}

void PlayerDisplayRules::setTag(QWidget *widget, int tag)
{
    if (widget)
        widget->setProperty(tagProperty, tag);
}

void PlayerDisplayRules::switchToLyrics(QAbstractButton *button, QWidget *container, QWidget *coverFace,
                                        QWidget *lyricsFace, ContainerColour colour)
{
    if (!button || !container || !coverFace || !lyricsFace)
        return;
    if (colour == ContainerColour::ClearOrWhite) {
        // Read before the tag is turned over below: 0 means that this press leads to the lyrics,
        // which get a clear background, while the way back to the cover gets white.
        const bool clear = tag(button) == 0;
        container->setAutoFillBackground(!clear);
        QPalette palette = container->palette();
        palette.setColor(QPalette::Window, clear ? QColor(Qt::transparent) : QColor(Qt::white));
        container->setPalette(palette);
    }
    // Each transition is created before the changes it covers and committed after them, with the
    // container's flip nested inside the button's.
    auto *outer = new FlipTransition(button, flipDurationMs);
    if (tag(button) == 0) {
        setTag(button, 1);
        setBackgroundImage(button, QStringLiteral("readlyrics.png"));
        auto *inner = new FlipTransition(container, flipDurationMs);
        coverFace->hide();
        lyricsFace->show();
        inner->commit();
    } else {
        auto *inner = new FlipTransition(container, flipDurationMs);
        coverFace->show();
        lyricsFace->hide();
        inner->commit();
        setTag(button, 0);
        setBackgroundImage(button, QStringLiteral("watch.png"));
    }
    outer->commit();
}

void PlayerDisplayRules::dim(QWidget *button)
{
    // Opacity and the enabled state are changed together here and in restore, so a button that
    // looks dimmed also takes no presses.
    setAlpha(button, dimmedAlpha);
    if (button)
        button->setEnabled(false);
}

void PlayerDisplayRules::restore(QWidget *button)
{
    setAlpha(button, 1.0);
    if (button)
        button->setEnabled(true);
}

double PlayerDisplayRules::alpha(const QWidget *widget)
{
    if (!widget)
        return 0;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // No opacity effect means fully opaque, matching setAlpha, which removes the effect at 1.0.
    return effect ? effect->opacity() : 1.0;
}

void PlayerDisplayRules::setAlpha(QWidget *widget, double alpha)
{
    if (!widget)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (alpha >= 1.0) {
        // Fully opaque needs no effect, and an effect costs a redirected paint.
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        // The widget owns its effect, and Qt deletes the old one when another or null is set. An
        // effect of a different kind fails the cast above and is replaced here.
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void PlayerDisplayRules::applyEdgeRule(QWidget *next, QWidget *previous, int index, int count, Step step)
{
    // Acts only when a step arrives at an end: in a list of 5, a step forward to index 4 dims next
    // and restores previous. At other positions both buttons stay as they are.
    if (step == Step::Forward && index == count - 1) {
        dim(next);
        restore(previous);
    } else if (step == Step::Backward && index == 0) {
        dim(previous);
        restore(next);
    }
}

void PlayerDisplayRules::applyRowSelectionRule(QWidget *next, QWidget *previous, int index, int count)
{
    // A row can be picked from anywhere, so dimming left by the row before is undone first: going
    // from row 4 to row 2 of 5 leaves both buttons enabled.
    restore(next);
    restore(previous);
    if (index == count - 1) {
        dim(next);
        restore(previous);
    }
    if (index == 0) {
        dim(previous);
        restore(next);
    }
}

void PlayerDisplayRules::setButtonImage(QAbstractButton *button, const QString &name)
{
    if (!button)
        return;
    const QString image = name.isEmpty() ? QStringLiteral("playbutton.png") : name;
    // The icon cannot tell its file name, so the name is kept beside it for buttonImage, with an
    // empty name already turned into the play picture.
    button->setProperty(imageProperty, image);
    button->setIcon(Images::iconNamed(image));
    // The picture is all the button shows: a screen reader says what a press does now.
    if (image == QLatin1String("pausebutton.png"))
        button->setAccessibleName(QObject::tr("Pause"));
    else if (image == QLatin1String("loadingbutton.png") || image == QLatin1String("stopbutton.png"))
        button->setAccessibleName(QObject::tr("Stop"));
    else
        button->setAccessibleName(QObject::tr("Play"));
}

QString PlayerDisplayRules::buttonImage(const QAbstractButton *button)
{
    return button ? button->property(imageProperty).toString() : QString();
}

void PlayerDisplayRules::setBackgroundImage(QAbstractButton *button, const QString &name)
{
    if (!button)
        return;
    button->setProperty(backgroundProperty, name);
    // Replaces the button's whole style sheet, so other rules set on it are lost. The name must be
    // that of a picture under :/images/ in the resources, and border-image stretches it over the
    // button.
    button->setStyleSheet(
        QStringLiteral("QAbstractButton { border: none; border-image: url(:/images/%1); }").arg(name));
}

QString PlayerDisplayRules::backgroundImage(const QAbstractButton *button)
{
    return button ? button->property(backgroundProperty).toString() : QString();
}
