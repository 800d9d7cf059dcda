#pragma once

#include "ViewController.h"

#include <QList>
#include <QPointer>

class ContainerView;
class NavigationBar;
class QPropertyAnimation;

// A stack of screens with a navigation bar in the black translucent style. The views lie under the bar, which
// is drawn over their top 44 points. Pushing and popping slide the views sideways.
class NavigationController : public ViewController
{
    Q_OBJECT
public:
    explicit NavigationController(ViewController *rootViewController, QObject *parent = nullptr);

    void pushViewController(ViewController *controller, bool animated);
    // Removes the top screen (never the root); it is destroyed once it has slid away.
    void popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

    QList<ViewController *> viewControllers() const;
    ViewController *topViewController() const;
    NavigationBar *navigationBar();
    bool isAnimating() const { return m_animating; }

    ViewController *topVisibleViewController() override;

protected:
    void loadView() override;
    QList<ViewController *> visibleChildViewControllers() const override;

private:
    void layoutChildren();
    void showTopItem();
    void transition(ViewController *from, ViewController *to, bool forward, bool animated, bool destroyFrom);

    QList<QPointer<ViewController>> m_stack;
    ContainerView *m_container = nullptr;
    NavigationBar *m_bar = nullptr;
    bool m_animating = false;
};
