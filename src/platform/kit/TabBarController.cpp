/*
 * Container that shows one child screen at a time above a bar of tabs. The index m_selected
 * decides which child is in front: setViewControllers fills the list, loadView builds the
 * container and the bar, and a tap on the bar comes back into setSelectedIndex. Until the view is
 * loaded a selection is only a stored number, which loadView then acts on. Children are held
 * through QPointer, so one destroyed elsewhere reads as null.
 */
#include "TabBarController.h"

#include "BarItems.h"
#include "ContainerView.h"
#include "TabBar.h"

TabBarController::TabBarController(QObject *parent) : ViewController(parent) {}

void TabBarController::setViewControllers(const QList<ViewController *> &controllers)
{
    m_controllers.clear();
    QList<TabBarItem *> items;
    for (ViewController *c : controllers) {
        c->setParentViewController(this);
        m_controllers.append(c);
        items.append(c->tabBarItem());
    }
    if (m_tabBar)
        m_tabBar->setItems(items);
    // The first non-empty list selects its first tab; an index chosen earlier is kept.
    if (m_selected < 0 && !m_controllers.isEmpty())
        m_selected = 0;
    if (isViewLoaded())
        setSelectedIndex(m_selected);
}

QList<ViewController *> TabBarController::viewControllers() const
{
    QList<ViewController *> list;
    for (const auto &c : m_controllers) {
        if (c)
            list.append(c);
    }
    return list;
}

ViewController *TabBarController::selectedViewController() const
{
    if (m_selected < 0 || m_selected >= m_controllers.size())
        return nullptr;
    return m_controllers.at(m_selected);
}

TabBar *TabBarController::tabBar()
{
    // Asking for the view first gets loadView run, which is what creates the bar.
    view();
    return m_tabBar;
}

ViewController *TabBarController::topVisibleViewController()
{
    ViewController *selected = selectedViewController();
    return selected ? selected->topVisibleViewController() : this;
}

QList<ViewController *> TabBarController::visibleChildViewControllers() const
{
    if (ViewController *selected = selectedViewController())
        return {selected};
    return {};
}

void TabBarController::loadView()
{
    m_container = new ContainerView;
    m_container->resize(768, 1004);
    m_tabBar = new TabBar(m_container);
    QList<TabBarItem *> items;
    for (ViewController *c : viewControllers())
        items.append(c->tabBarItem());
    m_tabBar->setItems(items);
    connect(m_tabBar, &TabBar::tabTapped, this, &TabBarController::setSelectedIndex);
    m_container->setLayoutHandler([this] { layoutChildren(); });
    setView(m_container);
    if (ViewController *selected = selectedViewController()) {
        selected->view()->setParent(m_container);
        selected->view()->show();
    }
    m_tabBar->setSelectedIndex(m_selected);
    layoutChildren();
}

void TabBarController::layoutChildren()
{
    if (!m_container)
        return;
    const QRect area = m_container->rect();
    // In a container of 768 by 1004 the bar takes the bottom TabBar::height pixels, and the
    // selected child gets the rest above it.
    m_tabBar->setGeometry(0, area.height() - TabBar::height, area.width(), TabBar::height);
    if (ViewController *selected = selectedViewController())
        selected->view()->setGeometry(0, 0, area.width(), area.height() - TabBar::height);
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_controllers.size())
        return;
    ViewController *previous = selectedViewController();
    ViewController *next = m_controllers.at(index);
    if (!isViewLoaded()) {
        m_selected = index;
        return;
    }
    // A second tap on the current tab does nothing, but a current child whose view is not yet in
    // the container still has to go through the steps below.
    if (previous == next && next->isViewLoaded() && next->view()->parentWidget() == m_container)
        return;
    const bool onScreen = isAppearing();
    if (previous && previous != next && onScreen)
        previous->callViewWillDisappear(false);
    // The index changes before layoutChildren runs, because that sizes whichever child is
    // selected.
    m_selected = index;
    QWidget *nextView = next->view();
    nextView->setParent(m_container);
    layoutChildren();
    if (onScreen)
        next->callViewWillAppear(false);
    // The new view is shown before the old one is hidden, so the container is not left empty in
    // between.
    nextView->show();
    m_tabBar->raise();
    m_tabBar->setSelectedIndex(index);
    if (previous && previous != next) {
        previous->view()->hide();
        if (onScreen)
            previous->callViewDidDisappear(false);
    }
    if (onScreen)
        next->callViewDidAppear(false);
}
