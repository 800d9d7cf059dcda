#pragma once

#include "ViewController.h"

#include <QList>
#include <QPointer>

class ContainerView;
class TabBar;

// Tabs along the bottom of the screen; a tab's view loads the first time the tab is shown.
class TabBarController : public ViewController
{
    Q_OBJECT
public:
    explicit TabBarController(QObject *parent = nullptr);

    // Takes ownership of the screens.
    void setViewControllers(const QList<ViewController *> &controllers);
    QList<ViewController *> viewControllers() const;
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    TabBar *tabBar();

    ViewController *topVisibleViewController() override;

protected:
    void loadView() override;
    QList<ViewController *> visibleChildViewControllers() const override;

private:
    void layoutChildren();

    QList<QPointer<ViewController>> m_controllers;
    int m_selected = -1;
    ContainerView *m_container = nullptr;
    TabBar *m_tabBar = nullptr;
};
