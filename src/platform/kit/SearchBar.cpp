/*
 * Joins a text field and a sliding cancel button, and reports what the user does with them to a
 * delegate. Typing, Return and Cancel arrive through signals; focus changes and Escape through an
 * event filter on the field. Two flags mark what the bar does itself: m_settingText during
 * setText(), so that the delegate hears nothing of it, and m_resigning while focus is given up
 * with the delegate's consent. Return and Cancel just tell the delegate: the bar leaves its text,
 * its focus and the button as they are.
 */
#include "SearchBar.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>

void SearchBarDelegate::searchBarTextDidBeginEditing(SearchBar *) {}
void SearchBarDelegate::searchBarTextDidChange(SearchBar *, const QString &) {}
void SearchBarDelegate::searchBarSearchButtonClicked(SearchBar *) {}
bool SearchBarDelegate::searchBarShouldEndEditing(SearchBar *)
{
    return true;
}
void SearchBarDelegate::searchBarCancelButtonClicked(SearchBar *) {}

namespace {
constexpr int margin = 8;
constexpr int cancelWidth = 72;
constexpr int slideMilliseconds = 200;
} // namespace

SearchBar::SearchBar(QWidget *parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_cancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("searchBar"));
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setClearButtonEnabled(true);
    // The field takes the keyboard when tapped, not when a window opens or a dialog closes.
    m_field->setAccessibleName(tr("Search"));
    m_field->setFocusPolicy(Qt::ClickFocus);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid rgb(120,130,150);"
                       " border-radius: 14px; padding: 0 12px; font-size: 15px; color: black; }"));
    m_field->installEventFilter(this);
    m_cancel->setObjectName(QStringLiteral("searchCancelButton"));
    m_cancel->setText(tr("Cancel"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    // Escape is the keyboard's Cancel. Tab passes from the field to the screen's next control, never to the
    // button, which slides away as the field loses the keyboard.
    m_cancel->setFocusProxy(m_field);
    m_cancel->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: bold; border: 1px solid rgb(60,70,90); border-radius: 5px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(140,150,170), stop:1 "
        "rgb(85,95,120)); }"));
    m_cancel->hide();
    // textChanged comes for changes made by the program too, hence the flag. A press on the
    // field's clear button counts as the user's change.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_settingText && m_delegate)
            m_delegate->searchBarTextDidChange(this, text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_delegate)
            m_delegate->searchBarSearchButtonClicked(this);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->searchBarCancelButtonClicked(this);
    });
    resize(768, height);
}

QString SearchBar::text() const
{
    return m_field->text();
}

void SearchBar::setText(const QString &text)
{
    // The field emits textChanged before its setText() returns, so the flag has to hold for this
    // one call.
    m_settingText = true;
    m_field->setText(text);
    m_settingText = false;
}

void SearchBar::setPlaceholder(const QString &placeholder)
{
    m_field->setPlaceholderText(placeholder);
}

bool SearchBar::isEditing() const
{
    return m_field->hasFocus();
}

void SearchBar::becomeFirstResponder()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

void SearchBar::resignFirstResponder()
{
    if (!m_field->hasFocus())
        return;
    // The delegate is asked before focus is dropped, so a refusal leaves the field untouched.
    if (m_delegate && !m_delegate->searchBarShouldEndEditing(this))
        return;
    // clearFocus() delivers FocusOut at once; the flag keeps eventFilter() from asking the
    // delegate a second time.
    m_resigning = true;
    m_field->clearFocus();
    m_resigning = false;
}

QRect SearchBar::fieldRect(bool withCancel) const
{
    // At a width of 768 the field is 752 wide on its own. Beside the button its right edge is 768
    // - 8 - 72 - 8 = 680, which leaves 672.
    const int right = withCancel ? width() - margin - cancelWidth - margin : width() - margin;
    return QRect(margin, margin, qMax(0, right - margin), height - 2 * margin);
}

QRect SearchBar::cancelRect(bool visible) const
{
    // The hidden place lies 8 pixels beyond the right edge, so the button slides in from outside
    // the bar: at a width of 768, from x 776 to 688.
    const int x = visible ? width() - margin - cancelWidth : width() + margin;
    return QRect(x, (height - 30) / 2, cancelWidth, 30);
}

void SearchBar::setShowsCancelButton(bool shows, bool animated)
{
    // A repeated request stops here, so it starts no second slide.
    if (shows == m_showsCancel)
        return;
    m_showsCancel = shows;
    placeParts(animated);
}

void SearchBar::placeParts(bool animated)
{
    const QRect field = fieldRect(m_showsCancel);
    const QRect cancel = cancelRect(m_showsCancel);
    // Shown ahead of the slide so that it is seen coming in. A leaving button stays visible until
    // its slide ends.
    if (m_showsCancel)
        m_cancel->show();
    if (!animated || !isVisible()) {
        m_field->setGeometry(field);
        m_cancel->setGeometry(cancel);
        m_cancel->setVisible(m_showsCancel);
        return;
    }
    auto *group = new QParallelAnimationGroup(this);
    // With no start value set, the slide begins at the geometry the widget has when the group
    // starts.
    auto *fieldSlide = new QPropertyAnimation(m_field, "geometry", group);
    fieldSlide->setDuration(slideMilliseconds);
    fieldSlide->setEndValue(field);
    auto *cancelSlide = new QPropertyAnimation(m_cancel, "geometry", group);
    cancelSlide->setDuration(slideMilliseconds);
    cancelSlide->setEndValue(cancel);
    // The wish is read when the slide ends, not when it starts, so a button asked for again
    // meanwhile is not hidden.
    connect(group, &QAbstractAnimation::finished, this, [this] { m_cancel->setVisible(m_showsCancel); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SearchBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_field->setGeometry(fieldRect(m_showsCancel));
    m_cancel->setGeometry(cancelRect(m_showsCancel));
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn && m_delegate)
            m_delegate->searchBarTextDidBeginEditing(this);
        // Focus lost by another way than resignFirstResponder(), such as a tap on another field,
        // has not been agreed to yet, so the delegate is asked here.
        if (event->type() == QEvent::FocusOut && !m_resigning && m_delegate &&
            !m_delegate->searchBarShouldEndEditing(this)) {
            // The delegate wants the keyboard kept: take the focus back once the change has settled.
            QMetaObject::invokeMethod(m_field, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            m_showsCancel) {
            // Escape goes through the button's own click, so both reach the delegate by the same
            // path. The key is used up here; while no cancel button is wanted, it passes on to the
            // field.
            m_cancel->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(180, 190, 205));
    g.setColorAt(1, QColor(135, 148, 168));
    p.fillRect(rect(), g);
    p.setPen(QColor(100, 110, 130));
    p.drawLine(0, height - 1, width(), height - 1);
}
