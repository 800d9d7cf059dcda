/*
 * Loads a screen's view on demand, links the screen to its parent, presenter and presented screen,
 * and passes appearance and rotation events down the tree. The call... methods run the screen's
 * own hook first and then recurse into its visible children, so a container hears of an event
 * before its contents do. Modal calls update the links here and leave the layers and animation to
 * the key window. The recorded layout orientation ties loading, rotation and appearance together,
 * so a turn missed while hidden is replayed once.
 */
#include "ViewController.h"

#include "Application.h"
#include "BarItems.h"
#include "NavigationController.h"
#include "TabBarController.h"
#include "Window.h"

#include <QWidget>

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    // The view may sit under another widget that has already destroyed it, in which case the
    // QPointer is null. Otherwise it is detached and deleted from the event loop, so events still
    // being handled in it can finish.
    if (m_view) {
        m_view->hide();
        m_view->setParent(nullptr);
        m_view->deleteLater();
    }
}

QWidget *ViewController::view()
{
    // The loading flag stops recursion: a call from loadView() before setView() returns null
    // instead of loading again. If the view is destroyed later, the next call builds a new one and
    // runs viewDidLoad() again.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view)
            setView(new QWidget);
        // Recorded before viewDidLoad() so that the first appearance does not replay a rotation
        // the new view never missed.
        m_layoutOrientation = interfaceOrientation();
        viewDidLoad();
        m_loading = false;
        emit viewLoaded();
    }
    return m_view;
}

void ViewController::loadView()
{
    setView(new QWidget);
}

void ViewController::setView(QWidget *view)
{
    m_view = view;
    if (m_view && m_view->objectName().isEmpty())
        m_view->setObjectName(metaObject()->className());
}

void ViewController::setTitle(const QString &title)
{
    m_title = title;
    tabBarItem()->setTitle(title);
    navigationItem()->setTitle(title);
}

TabBarItem *ViewController::tabBarItem()
{
    if (!m_tabBarItem)
        m_tabBarItem = new TabBarItem(this);
    return m_tabBarItem;
}

NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = new NavigationItem(this);
    return m_navigationItem;
}

NavigationController *ViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller never finds itself, and the
    // nearest enclosing one wins.
    for (ViewController *p = m_parentViewController; p; p = p->parentViewController()) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

TabBarController *ViewController::tabBarController() const
{
    for (ViewController *p = m_parentViewController; p; p = p->parentViewController()) {
        if (auto *tabs = qobject_cast<TabBarController *>(p))
            return tabs;
    }
    return nullptr;
}

void ViewController::setParentViewController(ViewController *parent)
{
    m_parentViewController = parent;
    // Null clears only the link; the QObject parent, and with it ownership, stays as it was.
    if (parent)
        setParent(parent);
}

InterfaceOrientation ViewController::interfaceOrientation() const
{
    return Application::shared()->statusBarOrientation();
}

void ViewController::presentModalViewController(ViewController *controller, bool animated)
{
    if (!controller)
        return;
    if (m_modalViewController) {
        // One modal screen at a time per presenter: the newest goes over the one already shown.
        m_modalViewController->presentModalViewController(controller, animated);
        return;
    }
    controller->setParent(this);
    // Both links are set before the window is called, because presentModal() runs viewWillAppear()
    // at once and the hook may ask who presented it.
    controller->setPresentingViewController(this);
    m_modalViewController = controller;
    Window *window = Application::shared()->keyWindow();
    if (window)
        window->presentModal(controller, animated);
}

void ViewController::dismissModalViewControllerAnimated(bool animated)
{
    ViewController *presented = m_modalViewController;
    if (!presented) {
        // With nothing presented, the request goes to the presenter, whose presented screen is
        // this one.
        if (m_presentingViewController)
            m_presentingViewController->dismissModalViewControllerAnimated(animated);
        return;
    }
    // Screens stacked higher close first, without animation. If A shows B and B shows C, A closes
    // C and then B; C is owned by B and would otherwise be destroyed with it.
    if (presented->modalViewController())
        presented->dismissModalViewControllerAnimated(false);
    m_modalViewController = nullptr;
    presented->setPresentingViewController(nullptr);
    if (Window *window = Application::shared()->keyWindow())
        window->dismissModal(presented, animated);
    else
        presented->deleteLater();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    Q_UNUSED(orientation)
    return true;
}

void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    Q_UNUSED(orientation)
    Q_UNUSED(duration)
}

void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation fromOrientation)
{
    Q_UNUSED(fromOrientation)
}

void ViewController::callViewWillAppear(bool animated)
{
    view();
    // A screen that was out of sight while the interface turned catches up before it shows.
    const InterfaceOrientation now = interfaceOrientation();
    // A view loaded in Portrait and hidden during a turn to LandscapeLeft gets
    // willRotate(LandscapeLeft, 0.0), then didRotate(Portrait), before viewWillAppear().
    if (m_layoutOrientation != now) {
        const InterfaceOrientation before = m_layoutOrientation;
        m_layoutOrientation = now;
        willRotateToInterfaceOrientation(now, 0.0);
        didRotateFromInterfaceOrientation(before);
    }
    m_appearing = true;
    viewWillAppear(animated);
    for (ViewController *child : visibleChildViewControllers())
        child->callViewWillAppear(animated);
}

void ViewController::callViewDidAppear(bool animated)
{
    viewDidAppear(animated);
    for (ViewController *child : visibleChildViewControllers())
        child->callViewDidAppear(animated);
}

void ViewController::callViewWillDisappear(bool animated)
{
    m_appearing = false;
    viewWillDisappear(animated);
    for (ViewController *child : visibleChildViewControllers())
        child->callViewWillDisappear(animated);
}

void ViewController::callViewDidDisappear(bool animated)
{
    viewDidDisappear(animated);
    for (ViewController *child : visibleChildViewControllers())
        child->callViewDidDisappear(animated);
}

void ViewController::callWillRotate(InterfaceOrientation orientation, double duration)
{
    if (isViewLoaded()) {
        // Noting the orientation here keeps the next appearance from replaying this turn.
        m_layoutOrientation = orientation;
        willRotateToInterfaceOrientation(orientation, duration);
    }
    for (ViewController *child : visibleChildViewControllers())
        child->callWillRotate(orientation, duration);
}

void ViewController::callDidRotate(InterfaceOrientation fromOrientation)
{
    if (isViewLoaded())
        didRotateFromInterfaceOrientation(fromOrientation);
    for (ViewController *child : visibleChildViewControllers())
        child->callDidRotate(fromOrientation);
}

ViewController *ViewController::topVisibleViewController()
{
    return this;
}
