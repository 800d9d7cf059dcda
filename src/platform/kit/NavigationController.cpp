/*
 * Keeps the screens in a list of guarded pointers and shows the last live one in a container,
 * under the bar. Push and pop change the list first and then, if the view is loaded, pass the
 * outgoing and incoming screens to transition(). That sends the "will" callbacks, updates the bar,
 * slides the views and finishes with the "did" callbacks. Before the view is loaded only the list
 * changes, and loadView() later takes up whichever screen is on top.
 */
#include "NavigationController.h"

#include "BarItems.h"
#include "ContainerView.h"
#include "NavigationBar.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {
constexpr int slideMilliseconds = 300;
}

NavigationController::NavigationController(ViewController *rootViewController, QObject *parent)
    : ViewController(parent)
{
    if (rootViewController) {
        rootViewController->setParentViewController(this);
        m_stack.append(rootViewController);
    }
}

void NavigationController::loadView()
{
    m_container = new ContainerView;
    m_container->resize(768, 955);
    m_bar = new NavigationBar(m_container);
    connect(m_bar, &NavigationBar::backPressed, this, [this] { popViewControllerAnimated(true); });
    m_container->setLayoutHandler([this] { layoutChildren(); });
    setView(m_container);
    // Only the top screen's view is attached here; transition() attaches the others when they come
    // to the top.
    if (ViewController *top = topViewController()) {
        top->view()->setParent(m_container);
        top->view()->show();
    }
    m_bar->raise();
    showTopItem();
    layoutChildren();
}

NavigationBar *NavigationController::navigationBar()
{
    // Called for its effect, not its result: m_bar stays null until loadView() has run.
    view();
    return m_bar;
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> list;
    for (const auto &c : m_stack) {
        // A screen destroyed elsewhere leaves a null entry, which is skipped here.
        if (c)
            list.append(c);
    }
    return list;
}

ViewController *NavigationController::topViewController() const
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

ViewController *NavigationController::topVisibleViewController()
{
    ViewController *top = topViewController();
    // Asks the top screen in turn, so a nested controller can answer with its own top; an empty
    // stack answers with this controller.
    return top ? top->topVisibleViewController() : this;
}

QList<ViewController *> NavigationController::visibleChildViewControllers() const
{
    if (ViewController *top = topViewController())
        return {top};
    return {};
}

void NavigationController::layoutChildren()
{
    if (!m_container)
        return;
    const QRect area = m_container->rect();
    // During a slide the animation owns the views' positions, and setting the geometry would make
    // them jump. The finish step in transition() clears the flag and lays out again, which picks
    // up a resize made meanwhile.
    if (!m_animating) {
        if (ViewController *top = topViewController())
            top->view()->setGeometry(area);
    }
    m_bar->setGeometry(0, 0, area.width(), NavigationBar::height);
    m_bar->raise();
}

void NavigationController::showTopItem()
{
    if (!m_bar)
        return;
    const QList<ViewController *> list = viewControllers();
    ViewController *top = list.isEmpty() ? nullptr : list.last();
    const bool hasBack = list.size() > 1;
    // With screens A, B, C, the back button takes its title from B.
    const QString backTitle = hasBack ? list.at(list.size() - 2)->navigationItem()->title() : QString();
    m_bar->showItem(top ? top->navigationItem() : nullptr, backTitle, hasBack);
}

void NavigationController::pushViewController(ViewController *controller, bool animated)
{
    if (!controller)
        return;
    // Read before the append; afterwards the top would be the new controller itself.
    ViewController *from = topViewController();
    controller->setParentViewController(this);
    m_stack.append(controller);
    if (!isViewLoaded())
        return;
    transition(from, controller, true, animated, false);
}

void NavigationController::popViewControllerAnimated(bool animated)
{
    const QList<ViewController *> list = viewControllers();
    if (list.size() < 2)
        return;
    ViewController *from = list.last();
    m_stack.removeLast();
    if (!isViewLoaded()) {
        from->deleteLater();
        return;
    }
    transition(from, topViewController(), false, animated, true);
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    // Screens between the root and the top go without a transition or callbacks, leaving a single
    // slide. From A, B, C, D, first C and then B are removed, and the pop below slides D away to
    // show A.
    while (viewControllers().size() > 2) {
        ViewController *middle = viewControllers().at(viewControllers().size() - 2);
        m_stack.removeAll(middle);
        middle->deleteLater();
    }
    popViewControllerAnimated(animated);
}

void NavigationController::transition(ViewController *from, ViewController *to, bool forward, bool animated,
                                      bool destroyFrom)
{
    // Taken once, so that the "will" and "did" callbacks are either both sent or both left out,
    // even if the controller's state changes during the slide.
    const bool onScreen = isAppearing();
    QWidget *toView = to->view();
    toView->setParent(m_container);
    const QRect area = m_container->rect();
    toView->setGeometry(area);
    toView->show();
    m_bar->raise();
    if (onScreen) {
        if (from)
            from->callViewWillDisappear(animated);
        to->callViewWillAppear(animated);
    }
    showTopItem();

    // Either screen may be destroyed while the slide runs, so the finish step checks guarded
    // pointers instead of using raw ones.
    QPointer<ViewController> fromGuard(from);
    QPointer<ViewController> toGuard(to);
    auto finish = [this, fromGuard, toGuard, animated, destroyFrom, onScreen] {
        m_animating = false;
        if (fromGuard) {
            fromGuard->view()->hide();
            if (onScreen)
                fromGuard->callViewDidDisappear(animated);
            if (destroyFrom)
                fromGuard->deleteLater();
        }
        if (toGuard && onScreen)
            toGuard->callViewDidAppear(animated);
        layoutChildren();
    };

    // Without an animation, or with no screen to leave, the finish step runs at once, before this
    // call returns.
    if (!animated || !from) {
        finish();
        return;
    }
    m_animating = true;
    const int w = area.width();
    auto *group = new QParallelAnimationGroup(this);
    auto *in = new QPropertyAnimation(toView, "pos", group);
    in->setDuration(slideMilliseconds);
    // For a width of 768, a push brings the new view from 768 to 0 while the old one drifts to
    // -256. A pop runs the other way: the lower view comes from -256 and the old one leaves to
    // 768.
    in->setStartValue(QPoint(forward ? w : -w / 3, 0));
    in->setEndValue(QPoint(0, 0));
    in->setEasingCurve(QEasingCurve::OutCubic);
    auto *out = new QPropertyAnimation(from->view(), "pos", group);
    out->setDuration(slideMilliseconds);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(forward ? -w / 3 : w, 0));
    out->setEasingCurve(QEasingCurve::OutCubic);
    // On a pop the leaving view must lie above the one it uncovers; the bar is then raised again
    // over both.
    if (!forward)
        from->view()->raise();
    m_bar->raise();
    connect(group, &QAbstractAnimation::finished, this, finish);
    // The group deletes itself when it stops, and the two animations go with it as its children.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
