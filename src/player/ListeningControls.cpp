/*
 * Adds four buttons, two menus and a set of keys to a player screen and forwards their actions to
 * the playback core. The constructor builds the widgets as children of the view, connects them,
 * then calls update and place once. From then on the core's signals run update, which refreshes
 * texts and visibility, while events of the view and the two anchor widgets reach the event
 * filter, which runs place. The view owns the widgets and QPointer tracks them, so they may vanish
 * first; the core is held by reference and must outlive this object.
 */
#include "ListeningControls.h"

#include "PlaybackCore.h"
#include "PlayerDisplayRules.h"
#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/ReadingOrder.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace {
constexpr int buttonWidth = 58;
constexpr int buttonHeight = 36;
constexpr int gapToRow = 12;
constexpr int gapBetween = 6;
const char *const buttonStyle =
    "QPushButton { border: 1px solid #b8b8b8; border-radius: 6px; background: #f4f4f4; color: #222;"
    " font-size: 14px; } QPushButton:disabled { color: #999; }";
} // namespace

ListeningControls::ListeningControls(PlaybackCore &core, const Anchors &anchors, std::function<void()> back,
                                     QObject *parent)
    : QObject(parent), m_core(core), m_view(anchors.view), m_leftmost(anchors.leftmost),
      m_rightmost(anchors.rightmost), m_skipNeedsLength(anchors.skipNeedsLength)
{
    m_skipBack = makeButton(QStringLiteral("skipBackButton"), QString(), QString());
    m_speed = makeButton(QStringLiteral("speedButton"), speedText(core.rate()), QStringLiteral("Speed"));
    m_skipForward = makeButton(QStringLiteral("skipForwardButton"), QString(), QString());
    m_sleep = makeButton(QStringLiteral("sleepButton"), QStringLiteral("Sleep"), QStringLiteral("Sleep timer"));
    showSkipLengths();

    // Only with the setting on, so that the screens stay as they were without it.
    if (UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(SettingKeys::skipSilence))) {
        // The setting is read only here, so a later change takes effect in the next object built;
        // without the label showSilenceSaved returns at once.
        m_silenceSaved = new QLabel(m_view);
        m_silenceSaved->setObjectName(QStringLiteral("silenceSavedLabel"));
        m_silenceSaved->setStyleSheet(QStringLiteral("QLabel { color: #555; font-size: 11px; }"));
        m_silenceSaved->setAlignment(Qt::AlignCenter);
        m_savedTick = new QTimer(this);
        m_savedTick->setInterval(1000);
        connect(m_savedTick, &QTimer::timeout, this, &ListeningControls::showSilenceSaved);
        m_savedTick->start();
        showSilenceSaved();
        m_silenceSaved->show();
    }

    connect(m_skipBack, &QPushButton::clicked, this, [this] { m_core.skipBack(); });
    connect(m_skipForward, &QPushButton::clicked, this, [this] { m_core.skipForward(); });

    m_speedMenu = new QMenu(m_view);
    m_speedMenu->setObjectName(QStringLiteral("speedMenu"));
    for (double rate : PlaybackCore::speeds()) {
        QAction *action = m_speedMenu->addAction(speedText(rate));
        action->setData(rate);
        connect(action, &QAction::triggered, this, [this, rate] { m_core.setRate(rate); });
    }
    connect(m_speed, &QPushButton::clicked, this, [this] {
        m_speedMenu->popup(m_speed->mapToGlobal(QPoint(0, m_speed->height())));
    });

    m_sleepMenu = new QMenu(m_view);
    m_sleepMenu->setObjectName(QStringLiteral("sleepMenu"));
    for (int minutes : PlaybackCore::sleepChoices()) {
        QAction *action = m_sleepMenu->addAction(sleepChoiceText(minutes));
        action->setData(minutes);
        connect(action, &QAction::triggered, this, [this, minutes] { m_core.setSleepTimer(minutes); });
    }
    connect(m_sleep, &QPushButton::clicked, this, [this] {
        m_sleepMenu->popup(m_sleep->mapToGlobal(QPoint(0, m_sleep->height())));
    });

    // Each key is a shortcut owned by the view that fires only while the view or one of its
    // children has the focus, so the key stays free elsewhere in the window.
    auto addKey = [this](const QKeySequence &key, std::function<void()> action) {
        auto *shortcut = new QShortcut(key, m_view);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [action] { action(); });
    };
    addKey(QKeySequence(Qt::Key_Space), [this] { m_core.togglePlayPause(); });
    addKey(QKeySequence(Qt::Key_Left), [this] {
        // Going through the button keeps the key in step with update: while the skip buttons are
        // hidden for lack of a length, the key does nothing.
        if (m_skipBack->isVisible() && m_skipBack->isEnabled())
            m_skipBack->click();
    });
    addKey(QKeySequence(Qt::Key_Right), [this] {
        if (m_skipForward->isVisible() && m_skipForward->isEnabled())
            m_skipForward->click();
    });
    addKey(QKeySequence(Qt::Key_Escape), std::move(back));

    // One braced list needs one pointer type, so a signal with other parameters must be connected
    // on its own.
    for (auto signal : {&PlaybackCore::rateChanged, &PlaybackCore::durationChanged, &PlaybackCore::sleepTimerChanged,
                        &PlaybackCore::sleepTimeLeftChanged, &PlaybackCore::transportChanged})
        connect(&m_core, signal, this, &ListeningControls::update);

    // A control that is both ends of the row is listed twice; Qt keeps a single installation of
    // the same filter, so its events still arrive once.
    for (QWidget *w : {m_view.data(), m_leftmost.data(), m_rightmost.data()})
        if (w)
            w->installEventFilter(this);
    // The signals report only later changes, so the present state is applied here, after all the
    // widgets exist.
    update();
    place();
}

QPushButton *ListeningControls::makeButton(const QString &name, const QString &text, const QString &tip)
{
    auto *button = new QPushButton(text, m_view);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Reached by Tab, as the screen's other buttons are; a click leaves the keyboard where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QString::fromLatin1(buttonStyle));
    button->resize(buttonWidth, buttonHeight);
    button->show();
    return button;
}

void ListeningControls::showSkipLengths()
{
    const int back = PlaybackCore::skipBackLength();
    const int forward = PlaybackCore::skipForwardLength();
    m_skipBack->setText(QStringLiteral("−%1").arg(back));
    m_skipBack->setToolTip(QStringLiteral("Back %1 seconds").arg(back));
    m_skipBack->setAccessibleName(m_skipBack->toolTip());
    m_skipForward->setText(QStringLiteral("+%1").arg(forward));
    m_skipForward->setToolTip(QStringLiteral("Forward %1 seconds").arg(forward));
    m_skipForward->setAccessibleName(m_skipForward->toolTip());
}

void ListeningControls::showSilenceSaved()
{
    // The timer belongs to this object and the label to the view, so a tick can come after the
    // label is gone.
    if (!m_silenceSaved)
        return;
    const QString text = QStringLiteral("Saved %1").arg(PlayerDisplayRules::timeText(m_core.silenceSkipped()));
    if (m_silenceSaved->text() != text)
        m_silenceSaved->setText(text);
}

QString ListeningControls::speedText(double rate)
{
    // Two decimals, then at most one zero removed: 1.25 stays "1.25", 1.5 goes from "1.50" to
    // "1.5", and 1 ends as "1.0".
    QString number = QString::number(rate, 'f', 2);
    // "1.0×", "1.25×": at least one decimal, no trailing zero beyond it.
    if (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    return number + QStringLiteral("×");
}

QString ListeningControls::sleepChoiceText(int minutes)
{
    // The two named choices are tested first, so their constants are never printed as minutes; 30
    // gives "30 min".
    if (minutes == PlaybackCore::endOfTrack)
        return QStringLiteral("End of Track");
    if (minutes == PlaybackCore::endOfChapter)
        return QStringLiteral("End of Chapter");
    if (minutes == 0)
        return QStringLiteral("Off");
    return QStringLiteral("%1 min").arg(minutes);
}

bool ListeningControls::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Show) {
        // The lengths may have been chosen anew while the player was hidden.
        if (m_skipBack && m_skipForward)
            showSkipLengths();
        // The keys work as soon as the player shows, without a click into it first.
        // The keyboard goes to the first named control of the screen, not to the screen itself; the keys are
        // the screen's own shortcuts, so they work from any of its controls.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !m_view->isAncestorOf(focus)) {
            QWidget *first = m_view;
            for (QWidget *control : ReadingOrder::controls(m_view)) {
                // A text field would take Space and the arrow keys for editing, so it is passed
                // over; with no other control the view itself gets the focus.
                if (!qobject_cast<QLineEdit *>(control)) {
                    first = control;
                    break;
                }
            }
            first->setFocus(Qt::OtherFocusReason);
        }
    }
    // The anchors' events count as much as the view's: the buttons are positioned from them and
    // must follow when they move or resize.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::LayoutRequest:
        place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ListeningControls::place()
{
    QWidget *view = m_view;
    if (!view || !m_leftmost || !m_rightmost || !m_skipBack || !m_skipForward || !m_speed ||
        !m_sleep)
        return;
    // The anchors may sit in nested parents, so their corners are mapped into view coordinates;
    // the view must be an ancestor of both.
    const QRect left(m_leftmost->mapTo(view, QPoint(0, 0)), m_leftmost->size());
    const QRect right(m_rightmost->mapTo(view, QPoint(0, 0)), m_rightmost->size());
    const int top = left.center().y() - buttonHeight / 2;
    // Laid out outwards from the row: with the left control at x 200, skip back starts at 200 - 12
    // - 58 = 130 and speed at 130 - 6 - 58 = 66.
    m_skipBack->setGeometry(left.left() - gapToRow - buttonWidth, top, buttonWidth, buttonHeight);
    m_speed->setGeometry(m_skipBack->x() - gapBetween - buttonWidth, top, buttonWidth, buttonHeight);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the added 1.
    m_skipForward->setGeometry(right.right() + 1 + gapToRow, top, buttonWidth, buttonHeight);
    m_sleep->setGeometry(m_skipForward->geometry().right() + 1 + gapBetween, top, buttonWidth, buttonHeight);
    // Sits under the two left buttons, as wide as both with their gap: 2 * 58 + 6 = 122.
    if (m_silenceSaved)
        m_silenceSaved->setGeometry(m_speed->x(), top + buttonHeight + 2, 2 * buttonWidth + gapBetween, 14);
    // Above whatever the screen's layout puts there: children are stacked in the order of the list, widgets
    // only. Raising repaints a button even where nothing covers it, and this runs on every relayout of the
    // screen (a label's new text is one), so only when something else has come on top of them.
    QPushButton *const raised[] = {m_skipBack.data(), m_speed.data(), m_skipForward.data(), m_sleep.data()};
    int onTop = 0;
    const QObjectList &stack = view->children();
    // Walks from the topmost child down, expecting sleep, skip forward, speed and skip back;
    // children that are not widgets are passed over, and any other widget ends the count.
    for (auto it = stack.crbegin(); it != stack.crend() && onTop < 4; ++it) {
        if (!(*it)->isWidgetType())
            continue;
        if (*it != raised[3 - onTop])
            break;
        ++onTop;
    }
    if (onTop == 4)
        return;
    // Raising in array order leaves sleep on top, as the count above expects; in another order the
    // check would fail and raise them on each call.
    for (QPushButton *b : raised)
        b->raise();
}

void ListeningControls::update()
{
    // The buttons go with the screen's view, which may go first.
    if (!m_skipBack || !m_skipForward || !m_speed || !m_sleep)
        return;
    // Screens that set the flag hide both skip buttons until the length is above 0; the others
    // keep them shown.
    const bool canSkip = !m_skipNeedsLength || m_core.duration() > 0;
    m_skipBack->setVisible(canSkip);
    m_skipForward->setVisible(canSkip);
    m_speed->setText(speedText(m_core.effectiveRate()));
    // A live stream plays as it comes: the button is dimmed.
    const bool rateChangeable = m_core.canChangeRate();
    if (rateChangeable)
        PlayerDisplayRules::restore(m_speed);
    else
        PlayerDisplayRules::dim(m_speed);
    if (m_core.isSleepTimerOn()) {
        m_sleep->setText(PlayerDisplayRules::timeText(m_core.sleepTimeLeft()));
    } else {
        m_sleep->setText(QStringLiteral("Sleep"));
    }
}
