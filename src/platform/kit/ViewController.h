#pragma once

#include "InterfaceOrientation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class NavigationController;
class NavigationItem;
class QWidget;
class TabBarController;
class TabBarItem;

// A screen. Its view is made on first use (loadView, then viewDidLoad); the kit calls the appearance and
// rotation hooks as a tablet toolkit does. Containers (tab bar, navigation stack) and modal presentation own
// the screens they hold; a dismissed or popped screen is destroyed.
class ViewController : public QObject
{
    Q_OBJECT
public:
    enum class ModalPresentationStyle
    {
        FullScreen,
        FormSheet
    };

    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    // True between viewWillAppear and viewWillDisappear.
    bool isAppearing() const { return m_appearing; }

    QString title() const { return m_title; }
    // Also names the screen's tab and navigation bar entries.
    void setTitle(const QString &title);
    TabBarItem *tabBarItem();
    NavigationItem *navigationItem();

    ViewController *parentViewController() const { return m_parentViewController; }
    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;

    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }
    // Shows a screen modally over this one, taking ownership of it.
    void presentModalViewController(ViewController *controller, bool animated);
    // Closes the screen this one presented, or this screen when it was itself presented.
    void dismissModalViewControllerAnimated(bool animated);
    ViewController *modalViewController() const { return m_modalViewController; }
    ViewController *presentingViewController() const { return m_presentingViewController; }

    InterfaceOrientation interfaceOrientation() const;

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated) }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated) }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated) }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated) }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration);
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation fromOrientation);

    // Used by the kit's containers and window: run a hook here and in the visible children.
    void callViewWillAppear(bool animated);
    void callViewDidAppear(bool animated);
    void callViewWillDisappear(bool animated);
    void callViewDidDisappear(bool animated);
    void callWillRotate(InterfaceOrientation orientation, double duration);
    void callDidRotate(InterfaceOrientation fromOrientation);
    // The screen the user sees on top inside this one (the top of a stack, the selected tab).
    virtual ViewController *topVisibleViewController();
    void setParentViewController(ViewController *parent);
    void setPresentingViewController(ViewController *presenter) { m_presentingViewController = presenter; }
    void setModalViewController(ViewController *presented) { m_modalViewController = presented; }

signals:
    void viewLoaded();

protected:
    // Makes the view; the default is an empty widget. Screens with a layout file fill it in viewDidLoad or
    // here.
    virtual void loadView();
    void setView(QWidget *view);
    // Children whose views are on screen while this screen's view is.
    virtual QList<ViewController *> visibleChildViewControllers() const { return {}; }

private:
    QPointer<QWidget> m_view;
    QString m_title;
    QPointer<TabBarItem> m_tabBarItem;
    QPointer<NavigationItem> m_navigationItem;
    QPointer<ViewController> m_parentViewController;
    QPointer<ViewController> m_modalViewController;
    QPointer<ViewController> m_presentingViewController;
    ModalPresentationStyle m_modalPresentationStyle = ModalPresentationStyle::FullScreen;
    InterfaceOrientation m_layoutOrientation = InterfaceOrientation::Portrait;
    bool m_appearing = false;
    bool m_loading = false;
};
