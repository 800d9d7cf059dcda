/*
 * Shows a list of choices in a panel beside an anchor rectangle and reports the outcome once.
 * Buttons are collected as titles first; showFromRect() then builds the widgets, places the panel
 * and lists the sheet as visible. A button, a press outside the panel and Escape all end in
 * dismissWithClickedButtonIndex(), which hides the sheet, informs listeners and schedules its
 * deletion. The sheet must be created on the heap and not used after that.
 */
#include "ActionSheet.h"

#include "Accessibility.h"
#include "Application.h"
#include "Window.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 320;
// Used both to fix the buttons' height in build() and to work out the content height in
// placePanel(), so the two agree.
constexpr int buttonHeight = 44;
constexpr int arrowGap = 8;
constexpr int screenMargin = 10;

// Sheets shown and not yet dismissed. showFromRect() appends; dismissal and the destructor both
// remove, and removing one that is already gone does nothing.
QList<ActionSheet *> &sheetsOnScreen()
{
    static QList<ActionSheet *> list;
    return list;
}

const char *buttonStyle = "QPushButton { color: rgb(20,20,20); font-size: 16px; text-align: center;"
                          " border: none; border-bottom: 1px solid rgb(215,215,220); background: white; }"
                          "QPushButton:pressed { background: rgb(0,110,230); color: white; }";
const char *cancelStyle = "QPushButton { color: rgb(190,30,30); font-weight: bold; font-size: 16px;"
                          " border: none; background: white; }"
                          "QPushButton:pressed { background: rgb(0,110,230); color: white; }";

} // namespace

ActionSheet::ActionSheet(const QString &title, ActionSheetDelegate *delegate)
    : m_title(title), m_delegate(delegate)
{
    // A delegate need not be a QObject. If it is, the QPointer reveals its destruction, and the
    // flag tells "destroyed" apart from "was never a QObject". A delegate that is no QObject has
    // to outlive the sheet.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = !m_delegateObject.isNull();
    setObjectName(QStringLiteral("actionSheet"));
    setFocusPolicy(Qt::StrongFocus);
}

ActionSheet::~ActionSheet()
{
    sheetsOnScreen().removeAll(this);
}

QList<ActionSheet *> ActionSheet::visibleActionSheets()
{
    return sheetsOnScreen();
}

int ActionSheet::addButtonWithTitle(const QString &title)
{
    m_buttonTitles.append(title);
    return int(m_buttonTitles.size()) - 1;
}

// Turns the titles into widgets once, so the buttons and the cancel index must be set before the
// sheet is shown. A non-null m_panel afterwards marks the sheet as built.
void ActionSheet::build()
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("actionSheetPanel"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);

    auto *titleLabel = new QLabel(m_title, m_panel);
    titleLabel->setObjectName(QStringLiteral("actionSheetTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    // A title holding something like "<b>" is shown literally instead of being read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setMinimumHeight(32);
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(110,110,120); font-size: 13px;"));
    titleLabel->setVisible(!m_title.isEmpty());
    layout->addWidget(titleLabel);

    // Many choices scroll inside the panel rather than run off the screen.
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    auto *buttons = new QVBoxLayout(list);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (int i = 0; i < m_buttonTitles.size(); ++i) {
        // Shown as written: a "&" in a title (a user-given name) is no shortcut mark.
        auto *b = new QPushButton(
            QString(m_buttonTitles.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")), list);
        b->setObjectName(QStringLiteral("actionSheetButton%1").arg(i));
        b->setFixedHeight(buttonHeight);
        // Leaves keyboard focus on the sheet itself, where keyPressEvent() waits for Escape.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QString::fromLatin1(i == m_cancelButtonIndex ? cancelStyle : buttonStyle));
        connect(b, &QPushButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i, true); });
        m_buttons.append(b);
        buttons->addWidget(b);
    }
    m_scroll->setWidget(list);
    layout->addWidget(m_scroll);
}

void ActionSheet::showFromRect(const QRect &rect, QWidget *inView, bool animated)
{
    Q_UNUSED(animated)
    if (m_panel)
        return;
    m_anchorView = inView;
    m_anchorRect = rect;
    Window *window = Application::shared()->keyWindow();
    // With a key window the sheet becomes a child of its screen area and watches that area for
    // resizes. Without one it is a frameless dialog of its own.
    if (window) {
        setParent(window->screenArea());
        window->screenArea()->installEventFilter(this);
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    }
    build();
    placePanel();
    sheetsOnScreen().append(this);
    QWidget::show();
    raise();
    Accessibility::announceAlert(this);
    setFocus();
}

// Besides measuring, this fixes the label's height, so the layout gives the title exactly the
// space counted in placePanel().
int ActionSheet::titleHeight() const
{
    auto *title = m_panel ? m_panel->findChild<QLabel *>(QStringLiteral("actionSheetTitle")) : nullptr;
    // isHidden() and not isVisible(): before the sheet is shown nothing is visible yet, but only
    // an empty title has been hidden explicitly.
    if (!title || title->isHidden())
        return 0;
    // A long title wraps: it gets the height of all its lines at the panel's inner width, in its styled font.
    title->ensurePolished();
    // The 12 is the layout's left and right margins of 6 each, which leaves 308 pixels for the
    // text.
    const int height = qMax(title->minimumHeight(), title->heightForWidth(panelWidth - 12));
    title->setFixedHeight(height);
    return height;
}

QRect ActionSheet::panelGeometry() const
{
    return m_panel ? m_panel->geometry() : QRect();
}

void ActionSheet::placePanel()
{
    QWidget *area = parentWidget();
    // Three buttons and no title need 3 * 44 + 0 + 12 = 144 pixels, the 12 being the top and
    // bottom margins.
    const int contentHeight = int(m_buttonTitles.size()) * buttonHeight + titleHeight() + 12;
    if (!area) {
        resize(panelWidth, contentHeight);
        m_panel->setGeometry(0, 0, panelWidth, contentHeight);
        return;
    }
    // Covers the whole area, not just the panel, so that presses outside the panel reach
    // mousePressEvent().
    setGeometry(QRect(QPoint(0, 0), area->size()));
    // If no anchor view was given, or it has been destroyed since, the panel is placed around the
    // middle of the area.
    QRect anchor(area->rect().center(), QSize(0, 0));
    if (m_anchorView)
        anchor = QRect(m_anchorView->mapTo(area, m_anchorRect.topLeft()), m_anchorRect.size());

    // In an area 480 high with an anchor from 300 to 339, below is 480 - 347 - 10 = 123 and above
    // is 300 - 8 - 10 = 282. Content of 144 fits only above, so y becomes 300 - 8 - 144 = 148.
    const int below = area->height() - (anchor.bottom() + arrowGap) - screenMargin;
    const int above = anchor.top() - arrowGap - screenMargin;
    const bool showBelow = below >= contentHeight || below >= above;
    // When neither side fits the content, the roomier side sets the height and the buttons scroll,
    // with at least one button's height kept.
    const int height = qMin(contentHeight, qMax(buttonHeight, showBelow ? below : above));
    int x = anchor.center().x() - panelWidth / 2;
    // In an area 768 wide the left edge stays between 10 and 438. The inner qMax keeps the upper
    // bound from falling below the lower one in a narrow area.
    x = qBound(screenMargin, x, qMax(screenMargin, area->width() - panelWidth - screenMargin));
    const int y = showBelow ? anchor.bottom() + arrowGap : anchor.top() - arrowGap - height;
    m_panel->setGeometry(x, qMax(screenMargin, y), panelWidth, height);
}

bool ActionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_panel)
        placePanel();
    return QWidget::eventFilter(watched, event);
}

void ActionSheet::mousePressEvent(QMouseEvent *event)
{
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint())) {
        dismissWithClickedButtonIndex(-1, true);
        return;
    }
    QWidget::mousePressEvent(event);
}

void ActionSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismissWithClickedButtonIndex(-1, true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated)
{
    Q_UNUSED(animated)
    if (m_dismissed)
        return;
    // Set before anything else happens, so a handler that dismisses the sheet again returns at
    // once and the outcome is reported a single time.
    m_dismissed = true;
    sheetsOnScreen().removeAll(this);
    hide();
    const bool chosen = index >= 0 && index < m_buttonTitles.size();
    if (chosen)
        emit clickedButtonAtIndex(index);
    // Looked up after the signal, because a slot connected to it may have destroyed the delegate.
    const bool delegateGone = m_delegateIsObject && m_delegateObject.isNull();
    if (m_delegate && !delegateGone) {
        if (chosen)
            m_delegate->actionSheetClickedButtonAtIndex(this, index);
        else
            m_delegate->actionSheetDismissedWithoutChoice(this);
    }
    // Deferred because this often runs inside a button's clicked signal; deleting at once would
    // destroy the button while it is still emitting.
    deleteLater();
}

void ActionSheet::paintEvent(QPaintEvent *)
{
    if (!m_panel)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The dark frame reaches 3 pixels beyond the panel on each side, so the sheet paints it
    // beneath its child.
    path.addRoundedRect(QRectF(m_panel->geometry()).adjusted(-3, -3, 3, 3), 10, 10);
    p.fillPath(path, QColor(40, 45, 60, 235));
    p.fillRect(m_panel->geometry(), QColor(245, 245, 248));
}
