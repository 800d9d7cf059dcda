/*
 * Shows one navigation item at a time as a title and up to two buttons at once. showItem() stores
 * the item with its back state and listens for its changes; each change runs refresh(), which
 * copies titles and visibility into the child widgets and then has layoutParts() place them, as a
 * resize does too. Clicks go the other way: the back button's leave as backPressed, while the
 * other two trigger the bar item that the current item holds at that moment.
 */
#include "NavigationBar.h"

#include "BarItems.h"
#include "ElidedLabel.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

static const char *barButtonStyle =
    "QPushButton { color: white; font-weight: bold; font-size: 12px; padding: 0 10px;"
    " border: 1px solid rgba(0,0,0,160); border-radius: 5px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(90,90,90,220), stop:1 "
    "rgba(25,25,25,220)); }"
    "QPushButton:pressed { background: rgba(10,10,10,230); }"
    "QPushButton:disabled { color: rgba(255,255,255,90); }";

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent), m_title(new ElidedLabel(this)), m_back(new QPushButton(this)),
      m_left(new QPushButton(this)), m_right(new QPushButton(this))
{
    setObjectName(QStringLiteral("navigationBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    // Titles are often data or user texts: shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 20px;"));
    for (QPushButton *b : {m_back, m_left, m_right}) {
        b->setStyleSheet(QString::fromLatin1(barButtonStyle));
        // Reached by Tab; a click leaves the keyboard where it was.
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }
    m_back->setObjectName(QStringLiteral("backButton"));
    m_left->setObjectName(QStringLiteral("leftBarButton"));
    m_right->setObjectName(QStringLiteral("rightBarButton"));
    connect(m_back, &QPushButton::clicked, this, &NavigationBar::backPressed);
    // The bar item is looked up at the click rather than captured, so one connection serves
    // whatever item is shown later.
    connect(m_left, &QPushButton::clicked, this, [this] {
        if (m_item && m_item->leftBarButtonItem())
            m_item->leftBarButtonItem()->trigger();
    });
    connect(m_right, &QPushButton::clicked, this, [this] {
        if (m_item && m_item->rightBarButtonItem())
            m_item->rightBarButtonItem()->trigger();
    });
}

void NavigationBar::showItem(NavigationItem *item, const QString &backTitle, bool hasBack)
{
    // Without this the item shown before would go on calling refresh(), and an item shown twice
    // would be connected twice.
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    m_backTitle = backTitle;
    m_hasBack = hasBack;
    if (m_item)
        connect(m_item, &NavigationItem::changed, this, &NavigationBar::refresh);
    refresh();
}

QString NavigationBar::title() const
{
    return m_title->text();
}

void NavigationBar::refresh()
{
    m_title->setText(m_item ? m_item->title() : QString());
    BarButtonItem *left = m_item ? m_item->leftBarButtonItem() : nullptr;
    BarButtonItem *right = m_item ? m_item->rightBarButtonItem() : nullptr;
    // A left item takes the back button's place, and an item can also ask for no back button at
    // all.
    const bool showBack = m_hasBack && !left && !(m_item && m_item->hidesBackButton());
    m_back->setText(m_backTitle.isEmpty() ? QStringLiteral("Back") : m_backTitle);
    m_back->setVisible(showBack);
    m_left->setVisible(left);
    if (left) {
        m_left->setText(left->title());
        m_left->setEnabled(left->isEnabled());
    }
    m_right->setVisible(right);
    if (right) {
        m_right->setText(right->title());
        m_right->setEnabled(right->isEnabled());
    }
    layoutParts();
}

void NavigationBar::layoutParts()
{
    const int buttonHeight = 30;
    // This height is the class's constant 44, which hides QWidget::height(), so y is 7 whatever
    // size the widget has.
    const int y = (height - buttonHeight) / 2;
    auto widthOf = [](QPushButton *b) {
        // The 24 covers the style's 10-pixel padding and 1-pixel border on both sides, 22 in all,
        // with 2 to spare. Longer titles stop at 160.
        return qMin(160, b->fontMetrics().horizontalAdvance(b->text()) + 24);
    };
    int leftEdge = 5;
    for (QPushButton *b : {m_back, m_left}) {
        // isHidden() tells the button's own state. isVisible() would be false while the bar itself
        // is not on the screen yet, and the button would be left unplaced.
        if (!b->isHidden()) {
            b->setGeometry(leftEdge, y, widthOf(b), buttonHeight);
            leftEdge += b->width() + 5;
        }
    }
    int rightEdge = width() - 5;
    if (!m_right->isHidden()) {
        m_right->setGeometry(rightEdge - widthOf(m_right), y, widthOf(m_right), buttonHeight);
        rightEdge = m_right->x() - 5;
    }
    // The wider side's margin is taken on both sides to keep the title centred on the bar. With
    // just a 60-wide back button in a 768-wide bar, the left needs 70 and the right 5, so the
    // title runs from 70 to 698.
    const int margin = qMax(leftEdge, width() - rightEdge);
    m_title->setGeometry(margin, 0, qMax(0, width() - 2 * margin), height);
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(40, 40, 40, 200));
    g.setColorAt(1, QColor(0, 0, 0, 200));
    p.fillRect(rect(), g);
    p.setPen(QColor(0, 0, 0, 220));
    p.drawLine(0, height - 1, width(), height - 1);
}
