/*
 * Runs a modal alert from construction to its own deletion. The constructor and setters only store
 * texts and options; show() turns them into widgets once, lays the alert over the key window's
 * screen area and lists it as visible. Button clicks, Return and Escape all end in
 * dismissWithClickedButtonIndex, which hides the alert, emits the signal, tells the delegate and
 * schedules the deletion. Style and switch therefore have to be set before show(), and a pointer
 * to the alert must not be kept after it is dismissed.
 */
#include "AlertView.h"

#include "Application.h"
#include "Accessibility.h"
#include "Switch.h"
#include "Window.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int boxWidth = 284;

// Filled by show() and emptied at dismissal; the destructor removes the entry too, so an alert
// destroyed while still showing, for instance with its parent, leaves no dangling pointer here.
QList<AlertView *> &alertsOnScreen()
{
    static QList<AlertView *> list;
    return list;
}

const char *buttonStyle = "QPushButton { color: white; font-weight: bold; font-size: 16px; min-height: 40px;"
                          " border: 1px solid rgba(0,0,20,180); border-radius: 6px;"
                          " background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                          " stop:0 rgba(150,160,190,230), stop:1 rgba(60,75,115,230)); }"
                          "QPushButton:pressed { background: rgba(30,40,70,240); }";

} // namespace

AlertView::AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
                     const QString &cancelButtonTitle, const QStringList &otherButtonTitles)
    : m_title(title), m_message(message), m_delegate(delegate)
{
    // The delegate interface is not a QObject, so the cast finds out whether the concrete object
    // is one. If it is, the QPointer turns null when the delegate dies, and the flag tells that
    // case from a delegate that never was a QObject. The latter cannot be tracked and must live
    // until the alert is dismissed.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = !m_delegateObject.isNull();
    setObjectName(QStringLiteral("alertView"));
    // Only a null string means no cancel button; an empty but non-null title still adds one at
    // index 0. With cancel "No" and others {"Yes"} the indexes are 0 and 1; with a null cancel
    // title "Yes" is 0.
    if (!cancelButtonTitle.isNull()) {
        m_hasCancel = true;
        m_buttonTitles.append(cancelButtonTitle);
    }
    m_buttonTitles.append(otherButtonTitles);
}

AlertView::~AlertView()
{
    alertsOnScreen().removeAll(this);
}

QList<AlertView *> AlertView::visibleAlerts()
{
    return alertsOnScreen();
}

void AlertView::setAlertViewStyle(Style style)
{
    m_style = style;
}

QLineEdit *AlertView::textFieldAtIndex(int index) const
{
    // Gives null for an index out of range, and for every index before show(), because the fields
    // are made in build().
    return m_fields.value(index);
}

void AlertView::setSwitchTitle(const QString &title, bool on)
{
    m_switchTitle = title;
    m_switchOn = on;
}

// Appends to the field and button lists, so it must run only once per alert; show() sees to that.
// Each button's place in m_buttons equals its place in m_buttonTitles, and this is the index
// reported on a click.
void AlertView::build()
{
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("alertBox"));
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(14, 16, 14, 14);
    layout->setSpacing(10);

    auto *titleLabel = new QLabel(m_title, m_box);
    titleLabel->setObjectName(QStringLiteral("alertTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 17px;"));
    titleLabel->setVisible(!m_title.isEmpty());
    layout->addWidget(titleLabel);

    auto *messageLabel = new QLabel(m_message, m_box);
    messageLabel->setObjectName(QStringLiteral("alertMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    messageLabel->setVisible(!m_message.isEmpty());
    layout->addWidget(messageLabel);

    int fieldCount = 0;
    if (m_style == Style::PlainTextInput || m_style == Style::SecureTextInput)
        fieldCount = 1;
    else if (m_style == Style::LoginAndPasswordInput)
        fieldCount = 2;
    for (int i = 0; i < fieldCount; ++i) {
        auto *field = new QLineEdit(m_box);
        field->setObjectName(QStringLiteral("alertTextField%1").arg(i));
        field->setMinimumHeight(30);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border-radius: 4px;"
                                            " padding: 2px 6px; font-size: 15px; }"));
        const bool secure =
            m_style == Style::SecureTextInput || (m_style == Style::LoginAndPasswordInput && i == 1);
        if (secure)
            field->setEchoMode(QLineEdit::Password);
        // Lets eventFilter see Return before the field handles it.
        field->installEventFilter(this);
        m_fields.append(field);
        layout->addWidget(field);
    }

    // Without a title no switch is made, and optionSwitch() stays null.
    if (!m_switchTitle.isEmpty()) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(m_switchTitle, m_box);
        label->setObjectName(QStringLiteral("alertSwitchTitle"));
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
        m_switch = new Switch(m_box);
        m_switch->setObjectName(QStringLiteral("alertSwitch"));
        m_switch->setOn(m_switchOn);
        m_switch->setAccessibleName(m_switchTitle);
        row->addWidget(label, 1);
        row->addWidget(m_switch);
        layout->addLayout(row);
    }

    auto *buttons = new QGridLayout;
    buttons->setSpacing(8);
    // Two buttons sit side by side with cancel on the left; otherwise they stack with cancel last.
    const bool sideBySide = m_buttonTitles.size() == 2;
    for (int i = 0; i < m_buttonTitles.size(); ++i) {
        // Shown as written: a "&" in a title is no shortcut mark.
        auto *b = new QPushButton(
            QString(m_buttonTitles.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")), m_box);
        b->setObjectName(QStringLiteral("alertButton%1").arg(i));
        b->setStyleSheet(QString::fromLatin1(buttonStyle));
        // A click leaves the keyboard focus where it was, in a text field or on the alert itself,
        // so Return and Escape keep reaching the handlers below.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i, true); });
        m_buttons.append(b);
        if (sideBySide) {
            buttons->addWidget(b, 0, i);
        } else {
            // With cancel and two other buttons, indexes 1 and 2 take rows 1 and 2 and cancel goes
            // to row 3. Without a cancel button, the row is simply the index.
            const bool isCancel = m_hasCancel && i == 0;
            const int row = isCancel ? int(m_buttonTitles.size()) : i;
            buttons->addWidget(b, row, 0);
        }
    }
    layout->addLayout(buttons);
    m_box->setFixedWidth(boxWidth);
    // Measured with the style sheets applied (they set the fonts) and at the box's own width, so that a
    // wrapped message gets every line.
    m_box->ensurePolished();
    m_box->setFixedHeight(layout->totalHeightForWidth(boxWidth));
}

void AlertView::show()
{
    // The box exists from the first show() on, so a second call does nothing instead of building
    // the contents twice.
    if (m_box)
        return;
    // With a key window the alert becomes a child of its screen area and watches that area for
    // resizing. Without one it is a frameless window of its own.
    Window *window = Application::shared()->keyWindow();
    if (window) {
        setParent(window->screenArea());
        window->screenArea()->installEventFilter(this);
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    }
    // The box has to be built first: placing it uses its fixed height and whether there are text
    // fields.
    build();
    placeOverScreen();
    alertsOnScreen().append(this);
    QWidget::show();
    raise();
    Accessibility::announceAlert(this);
    // Typing can start at once in the first field. Otherwise the alert takes the focus itself, so
    // that keyPressEvent receives Return and Escape.
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
    else
        setFocus();
}

void AlertView::placeOverScreen()
{
    QWidget *area = parentWidget();
    const QSize size = area ? area->size() : QSize(boxWidth + 40, m_box->height() + 40);
    setGeometry(QRect(QPoint(0, 0), size));
    // In an area 480 high, a box of 200 without fields is centred at 140, while one with fields
    // starts at 120. The qMax below keeps the top edge visible when the box is taller than the
    // area.
    const int y = m_fields.isEmpty() ? (size.height() - m_box->height()) / 2 : size.height() / 4;
    m_box->move((size.width() - boxWidth) / 2, qMax(0, y));
}

// Serves two sources: the screen area, whose resizing places the alert anew, and the alert's own
// text fields. The resize event is passed on, but a handled Return is swallowed so that it does
// not also reach the field.
bool AlertView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeOverScreen();
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_fields.contains(watched)) {
            // Return in a text field presses the last button, the one that accepts.
            dismissWithClickedButtonIndex(int(m_buttonTitles.size()) - 1, true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlertView::keyPressEvent(QKeyEvent *event)
{
    // Without a cancel button Escape closes nothing and goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_hasCancel) {
        dismissWithClickedButtonIndex(0, true);
        return;
    }
    // Return in a text field a screen laid into the alert belongs to that field (its returnPressed); only
    // the alert's own Return presses the accepting button.
    const bool fromScreenField = qobject_cast<QLineEdit *>(focusWidget()) != nullptr;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_buttonTitles.isEmpty() &&
        !fromScreenField) {
        // The last title is the accepting one: with three buttons Return reports index 2. When
        // cancel is the only button, Return presses it and reports 0.
        dismissWithClickedButtonIndex(int(m_buttonTitles.size()) - 1, true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    Q_UNUSED(animated)
    if (m_dismissed)
        return;
    // Set before anything is called, so a slot or delegate that dismisses the alert again finds it
    // done and just one choice is reported. The alert is also unlisted and hidden first, so the
    // code called back no longer finds it among the visible alerts.
    m_dismissed = true;
    alertsOnScreen().removeAll(this);
    hide();
    emit clickedButtonAtIndex(index);
    // Checked after the signal, because a slot may have destroyed the delegate. A negative index
    // still emits the signal but skips the delegate.
    const bool delegateGone = m_delegateIsObject && m_delegateObject.isNull();
    if (m_delegate && index >= 0 && !delegateGone)
        m_delegate->alertViewClickedButtonAtIndex(this, index);
    // Deletion waits for the event loop, since this call often comes from a click or key handler
    // of the alert or its children. The delegate can therefore still read the text fields and the
    // switch.
    deleteLater();
}

void AlertView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dimming covers the whole screen area, so it is left out when the alert is a window of
    // its own.
    if (parentWidget())
        p.fillRect(rect(), QColor(0, 0, 0, 100));
    if (!m_box)
        return;
    // The panel is painted here, behind the box's child widgets, and reaches 2 pixels beyond the
    // box on each side.
    QPainterPath path;
    path.addRoundedRect(QRectF(m_box->geometry()).adjusted(-2, -2, 2, 2), 10, 10);
    QLinearGradient g(m_box->geometry().topLeft(), m_box->geometry().bottomLeft());
    g.setColorAt(0, QColor(40, 55, 95, 240));
    g.setColorAt(1, QColor(10, 20, 50, 240));
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.drawPath(path);
}
