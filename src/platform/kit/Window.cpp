#include "Window.h"

#include "Accessibility.h"
#include "AlertView.h"
#include "Application.h"
#include "ContainerView.h"
#include "FocusRing.h"
#include "KitStyle.h"
#include "ReadingOrder.h"
#include "ScreenFit.h"
#include "SearchBar.h"
#include "ViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace {

constexpr int sheetWidth = 540;
constexpr int sheetHeight = 620;
constexpr int slideMilliseconds = 300;
const QColor backdropColour(0x1c, 0x1c, 0x1e);

// Holds the backdrop and scrolls it when the window is smaller than the surface (a screen too small for it:
// shrinking Qt's scale factor below 1 draws widgets wrongly). Its natural size is the surface's.
class SurfaceScroller : public QScrollArea
{
public:
    SurfaceScroller()
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setObjectName(QStringLiteral("surfaceScroller"));
        // The backdrop (the scrolled widget) always covers the viewport; the scroll bars' strips and their
        // corner get the backdrop's colour.
        for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()}) {
            QWidget *strip = bar->parentWidget();
            QPalette palette = strip->palette();
            palette.setColor(QPalette::Window, backdropColour);
            strip->setPalette(palette);
            strip->setAutoFillBackground(true);
            bar->setPalette(QApplication::palette(bar));
        }
        auto *corner = new QWidget;
        QPalette palette = corner->palette();
        palette.setColor(QPalette::Window, backdropColour);
        corner->setPalette(palette);
        corner->setAutoFillBackground(true);
        setCornerWidget(corner);
    }
    QSize sizeHint() const override { return widget() ? widget()->minimumSize() : QScrollArea::sizeHint(); }
};

// The dimmed layer under a modal screen; it swallows the taps meant for the screens below. While the screens
// under a form sheet are hidden, it draws their picture beneath the dim.
class DimLayer : public QWidget
{
public:
    explicit DimLayer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoMousePropagation); }
    void setBackdrop(const QPixmap &picture)
    {
        m_backdrop = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_backdrop.isNull())
            p.drawPixmap(0, 0, m_backdrop);
        p.fillRect(rect(), QColor(0, 0, 0, 115));
    }
    void mousePressEvent(QMouseEvent *) override {}

private:
    QPixmap m_backdrop;
};

} // namespace

struct Window::Presented
{
    QPointer<ViewController> controller;
    DimLayer *layer = nullptr;
    QMetaObject::Connection destroyed;
    bool formSheet = false;
    // In place: the slide-in has ended.
    bool settled = false;
    bool closing = false;
};

Window::Window(QWidget *parent)
    : QMainWindow(parent), m_scroller(new SurfaceScroller), m_backdrop(new ContainerView),
      m_screen(new ContainerView(m_backdrop))
{
    Accessibility::install();
    KitStyle::install();
    m_screen->setObjectName(QStringLiteral("screen"));
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Black behind the screens; painted by the container, so that the screens keep the normal palette.
    m_screen->setFill(Qt::black);
    m_screen->setLayoutHandler([this] { layoutScreen(); });
    // A window larger than the tablet's surface (maximised, or resized) shows the surface in its middle, on a
    // dark backdrop.
    m_backdrop->setObjectName(QStringLiteral("backdrop"));
    m_backdrop->setFill(backdropColour);
    m_backdrop->setLayoutHandler([this] { centreScreen(); });
    m_scroller->setWidget(m_backdrop);
    setCentralWidget(m_scroller);
    // On a screen too small for the surface, the control that takes the keyboard is scrolled into view.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (!now || !m_backdrop->isAncestorOf(now))
                return;
            // The whole control, not only a field's cursor.
            const QRect area(now->mapTo(m_backdrop, QPoint(0, 0)), now->size());
            m_scroller->ensureVisible(area.center().x(), area.center().y(), area.width() / 2 + 1,
                                      area.height() / 2 + 1);
        });
    }

    m_deviceMenu = menuBar()->addMenu(tr("&Device"));
    QAction *left = m_deviceMenu->addAction(tr("Rotate &Left"));
    left->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    connect(left, &QAction::triggered, this, &Window::rotateAnticlockwise);
    QAction *right = m_deviceMenu->addAction(tr("Rotate &Right"));
    right->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    connect(right, &QAction::triggered, this, &Window::rotateClockwise);
    m_deviceMenu->addSeparator();
    QAction *quit = m_deviceMenu->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        close();
        QCoreApplication::quit();
    });
    QAction *find = new QAction(tr("Find"), this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, &Window::focusSearchField);
    addAction(find);
    m_focusRing = new FocusRing(this);

    setSurfaceSize(screenSizeFor(Application::shared()->statusBarOrientation()));

    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::orientationChanged, this, &Window::followScreenOrientation);
}

Window::~Window()
{
    // The screens are destroyed after this window's own fields.
    for (const auto &p : std::as_const(m_presented))
        disconnect(p->destroyed);
}

QWidget *Window::screenArea() const
{
    return m_screen;
}

void Window::setRootViewController(ViewController *controller)
{
    if (m_root && m_root->isViewLoaded()) {
        m_covered.removeAll(m_root->view());
        m_root->view()->hide();
    }
    m_root = controller;
    if (!controller)
        return;
    if (!controller->parent())
        controller->setParent(this);
    QWidget *v = controller->view();
    v->setParent(m_screen);
    v->setGeometry(m_screen->rect());
    v->lower();
    v->show();
    coverScreens();
}

void Window::setSurfaceSize(QSize size)
{
    m_screen->setFixedSize(size);
    m_backdrop->setMinimumSize(size);
    // The window is never smaller than the surface, unless the screen is too small for it: then it scrolls.
    m_scroller->setMinimumSize(ScreenFit::surfaceScrolls() ? QSize() : size);
    // The scroller's natural size is the surface's: the window's size hint must be worked out afresh.
    m_scroller->updateGeometry();
    centreScreen();
}

void Window::centreScreen()
{
    const QSize room = m_backdrop->size();
    const QSize surface = m_screen->size();
    m_screen->move(std::max(0, (room.width() - surface.width()) / 2),
                   std::max(0, (room.height() - surface.height()) / 2));
}

void Window::placeOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // In the middle of the screen's free area, clear of its panels.
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size().expandedTo(size());
    move(available.x() + std::max(0, (available.width() - frame.width()) / 2),
         available.y() + std::max(0, (available.height() - frame.height()) / 2));
}

QSize Window::fittedSize() const
{
    QSize size = sizeHint();
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || !ScreenFit::surfaceScrolls())
        return size;
    // Room for the title bar a window manager adds, on top of the menu bar that the size holds already.
    const int titleBar = std::max(0, ScreenFit::windowParts.height() - menuBar()->sizeHint().height());
    const QSize room = screen->availableGeometry().size() - QSize(0, titleBar);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    // A scroll bar in one direction takes room from the other.
    if (size.height() > room.height())
        size.rwidth() += bar;
    if (size.width() > room.width())
        size.rheight() += bar;
    return size.boundedTo(room);
}

void Window::fitToSurface()
{
    adjustSize();
    if (ScreenFit::surfaceScrolls())
        resize(fittedSize());
}

void Window::makeKeyAndVisible()
{
    Application::shared()->setKeyWindow(this);
    fitToSurface();
    placeOnScreen();
    show();
    if (m_root) {
        m_root->callViewWillAppear(false);
        m_root->callViewDidAppear(false);
    }
}

void Window::layoutScreen()
{
    const QRect area = m_screen->rect();
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setGeometry(area);
    for (const auto &p : std::as_const(m_presented)) {
        if (p->closing)
            continue;
        p->layer->setGeometry(area);
        if (p->controller) {
            QWidget *v = p->controller->view();
            if (p->formSheet)
                v->setGeometry((area.width() - sheetWidth) / 2, (area.height() - sheetHeight) / 2, sheetWidth,
                               sheetHeight);
            else
                v->setGeometry(area);
        }
    }
}

void Window::presentModal(ViewController *controller, bool animated)
{
    auto presented = std::make_shared<Presented>();
    presented->controller = controller;
    presented->formSheet =
        controller->modalPresentationStyle() == ViewController::ModalPresentationStyle::FormSheet;
    presented->layer = new DimLayer(m_screen);
    presented->layer->setGeometry(m_screen->rect());
    m_presented.append(presented);

    QWidget *v = controller->view();
    v->setParent(presented->layer);
    v->setAutoFillBackground(true);
    const QRect area = m_screen->rect();
    const QRect target = presented->formSheet
                             ? QRect((area.width() - sheetWidth) / 2, (area.height() - sheetHeight) / 2,
                                     sheetWidth, sheetHeight)
                             : area;
    v->setGeometry(target);
    presented->layer->show();
    presented->layer->raise();
    v->show();
    // A sheet removed without a dismiss no longer hides what it covered.
    presented->destroyed = connect(controller, &QObject::destroyed, this, [this] { coverScreens(); });
    controller->callViewWillAppear(animated);
    if (!animated) {
        presented->settled = true;
        coverScreens();
        controller->callViewDidAppear(false);
        return;
    }
    auto *slide = new QPropertyAnimation(v, "pos", v);
    slide->setDuration(slideMilliseconds);
    slide->setStartValue(QPoint(target.x(), area.height()));
    slide->setEndValue(target.topLeft());
    slide->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<ViewController> guard(controller);
    std::weak_ptr<Presented> entry = presented;
    connect(slide, &QAbstractAnimation::finished, this, [this, guard, entry] {
        if (const auto p = entry.lock(); p && !p->closing) {
            p->settled = true;
            coverScreens();
        }
        if (guard)
            guard->callViewDidAppear(true);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Window::dismissModal(ViewController *controller, bool animated)
{
    std::shared_ptr<Presented> presented;
    for (const auto &p : std::as_const(m_presented)) {
        if (p->controller == controller && !p->closing)
            presented = p;
    }
    if (!presented) {
        controller->deleteLater();
        return;
    }
    presented->closing = true;
    // What the sheet covered is back before it starts to leave: its slide-out shows it.
    coverScreens();
    controller->callViewWillDisappear(animated);
    auto finish = [this, presented, animated] {
        disconnect(presented->destroyed);
        m_covered.removeAll(presented->layer);
        if (presented->controller) {
            presented->controller->callViewDidDisappear(animated);
            presented->controller->deleteLater();
        }
        presented->layer->hide();
        presented->layer->deleteLater();
        m_presented.removeAll(presented);
        settleOrientation();
    };
    if (!animated) {
        finish();
        return;
    }
    QWidget *v = controller->view();
    auto *slide = new QPropertyAnimation(v, "pos", presented->layer);
    slide->setDuration(slideMilliseconds);
    slide->setStartValue(v->pos());
    slide->setEndValue(QPoint(v->x(), m_screen->height()));
    slide->setEasingCurve(QEasingCurve::InCubic);
    connect(slide, &QAbstractAnimation::finished, this, finish);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Window::coverScreens()
{
    // Screen readers take every shown widget for one the user sees: what lies under the newest sheet in place
    // is hidden (its screens keep their state and go on updating), and a form sheet's dim layer draws its
    // picture instead.
    qsizetype top = -1;
    for (qsizetype i = m_presented.size() - 1; i >= 0 && top < 0; --i) {
        const auto &p = m_presented.at(i);
        if (p->settled && !p->closing && p->controller)
            top = i;
    }
    QList<QWidget *> covered;
    if (top >= 0) {
        if (m_root && m_root->isViewLoaded())
            covered.append(m_root->view());
        for (qsizetype i = 0; i < top; ++i) {
            if (!m_presented.at(i)->closing)
                covered.append(m_presented.at(i)->layer);
        }
    }
    for (const QPointer<QWidget> &w : std::as_const(m_covered)) {
        if (w && !covered.contains(w.data()))
            w->show();
    }
    for (qsizetype i = 0; i < m_presented.size(); ++i) {
        if (i != top)
            m_presented.at(i)->layer->setBackdrop(QPixmap());
    }
    QList<QPointer<QWidget>> hidden;
    if (top >= 0) {
        const auto &p = m_presented.at(top);
        if (p->formSheet) {
            const qreal ratio = m_screen->devicePixelRatioF();
            QPixmap picture(m_screen->size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::black);
            QPainter painter(&picture);
            // Bottom first; a hidden screen is laid out at its current size as it is drawn.
            for (QWidget *w : std::as_const(covered))
                w->render(&painter, w->pos());
            painter.end();
            p->layer->setBackdrop(picture);
        } else {
            p->layer->setBackdrop(QPixmap());
        }
        for (QWidget *w : std::as_const(covered)) {
            // Only what this window hid is shown again.
            if (w->isHidden() && !m_covered.contains(w))
                continue;
            w->hide();
            hidden.append(w);
        }
    }
    m_covered = hidden;
}

QList<ViewController *> Window::modalViewControllers() const
{
    QList<ViewController *> list;
    for (const auto &p : m_presented) {
        if (p->controller && !p->closing)
            list.append(p->controller);
    }
    return list;
}

ViewController *Window::topViewController() const
{
    const QList<ViewController *> modals = modalViewControllers();
    if (!modals.isEmpty())
        return modals.last()->topVisibleViewController();
    return m_root ? m_root->topVisibleViewController() : nullptr;
}

bool Window::rotateDevice(InterfaceOrientation orientation)
{
    m_deviceOrientation = orientation;
    Application *app = Application::shared();
    if (orientation == app->statusBarOrientation())
        return true;
    ViewController *top = topViewController();
    if (top && !top->shouldAutorotateToInterfaceOrientation(orientation))
        return false;
    turnInterface(orientation);
    return true;
}

void Window::settleOrientation()
{
    // A screen that came back on top (a sheet that turned with the device has closed) may refuse the
    // orientation the interface has now: it takes the device's, or else the first it allows.
    ViewController *top = topViewController();
    const InterfaceOrientation now = Application::shared()->statusBarOrientation();
    if (!top || top->shouldAutorotateToInterfaceOrientation(now))
        return;
    for (InterfaceOrientation o : {m_deviceOrientation, InterfaceOrientation::Portrait,
                                   InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight,
                                   InterfaceOrientation::PortraitUpsideDown}) {
        if (top->shouldAutorotateToInterfaceOrientation(o)) {
            turnInterface(o);
            return;
        }
    }
}

void Window::turnInterface(InterfaceOrientation orientation)
{
    Application *app = Application::shared();
    const InterfaceOrientation from = app->statusBarOrientation();

    const double duration = 0.3;
    QList<ViewController *> visible;
    if (m_root)
        visible.append(m_root);
    visible.append(modalViewControllers());
    for (ViewController *c : visible)
        c->callWillRotate(orientation, duration);
    app->setStatusBarOrientation(orientation);
    // A window at the tablet's size turns with it; a larger one (maximised, or resized by the user) keeps its
    // size, growing only where the turned surface needs room, and centres the surface.
    const bool atSurfaceSize =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && size() == fittedSize();
    setSurfaceSize(screenSizeFor(orientation));
    if (atSurfaceSize)
        fitToSurface();
    else if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        resize(size().expandedTo(fittedSize()));
    layoutScreen();
    // The picture under a sheet is taken again at the new size.
    coverScreens();
    for (ViewController *c : visible)
        c->callDidRotate(from);
    emit interfaceOrientationChanged(orientation);
}

void Window::rotateClockwise()
{
    rotateDevice(rotatedClockwise(m_deviceOrientation));
}

void Window::rotateAnticlockwise()
{
    rotateDevice(rotatedAnticlockwise(m_deviceOrientation));
}

void Window::followScreenOrientation(Qt::ScreenOrientation orientation)
{
    switch (orientation) {
    case Qt::PortraitOrientation:
        rotateDevice(InterfaceOrientation::Portrait);
        break;
    case Qt::InvertedPortraitOrientation:
        rotateDevice(InterfaceOrientation::PortraitUpsideDown);
        break;
    case Qt::LandscapeOrientation:
        rotateDevice(InterfaceOrientation::LandscapeLeft);
        break;
    case Qt::InvertedLandscapeOrientation:
        rotateDevice(InterfaceOrientation::LandscapeRight);
        break;
    case Qt::PrimaryOrientation:
        break;
    }
}

bool Window::focusSearchField()
{
    ViewController *top = topViewController();
    if (!top || !top->isViewLoaded() || !AlertView::visibleAlerts().isEmpty())
        return false;
    for (SearchBar *bar : top->view()->findChildren<SearchBar *>()) {
        if (bar->isVisible() && bar->isEnabled()) {
            bar->textField()->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

QList<QWidget *> Window::keyboardControls() const
{
    return ReadingOrder::controls(keyboardScope());
}

QWidget *Window::keyboardScope() const
{
    QWidget *scope = m_screen;
    const QList<AlertView *> alerts = AlertView::visibleAlerts();
    if (!alerts.isEmpty() && alerts.last()->window() == this) {
        scope = alerts.last();
    } else {
        for (const auto &p : m_presented) {
            if (!p->closing && p->controller)
                scope = p->controller->view();
        }
    }
    return scope;
}

bool Window::focusNextPrevChild(bool next)
{
    QWidget *focused = focusWidget();
    if (focused && !focused->isVisible()) {
        // The screen holding the keyboard went away (a page popped, a player closed): the keyboard is let go.
        // Handing it to the first control would put it in the search field of the screen that comes back and
        // begin a search nobody asked for.
        focused->clearFocus();
        return true;
    }
    if (focused && !focused->isEnabled()) {
        // The focused control turned itself off (a download button, once pressed): the keyboard moves on to
        // the control after it, and is let go rather than wrapped round to the top of the screen, where a
        // search field would begin a search nobody asked for.
        const QList<QWidget *> placed = ReadingOrder::controls(keyboardScope(), focused);
        const qsizetype at = placed.indexOf(focused);
        if (at < 0 || at + 1 >= placed.size())
            return false;
        placed.at(at + 1)->setFocus(Qt::TabFocusReason);
        return true;
    }
    const QList<QWidget *> chain = keyboardControls();
    if (chain.isEmpty())
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype at = chain.indexOf(focusWidget());
    qsizetype to;
    if (at < 0)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Window::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    // Return presses the focused button, as Space does. It is taken where the key first lands: a Return that a
    // field handled and passed on must not press whatever button has the focus by the time it reaches here
    // (a dialog closed by Return hands the focus back to the button that opened it).
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && button->window() == this && button->hasFocus() &&
            button->isEnabled() && button->isVisible()) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        Application *app = Application::shared();
        if (isMinimized())
            app->moveToState(Application::State::Background);
        else if (isActiveWindow())
            app->moveToState(Application::State::Active);
    }
}
