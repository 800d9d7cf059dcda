#pragma once

#include "InterfaceOrientation.h"
#include "ViewController.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class ContainerView;
class FocusRing;
class QMenu;
class QScrollArea;

// The application's one window. Its screen is 768 x 1004 upright and 1024 x 748 on its side; the root screen
// fills it, and modal screens and alerts lie over it. A device turn comes from the screen's orientation on a
// tablet, or from the Device menu (Ctrl+Left, Ctrl+Right) on a desktop; the interface follows when the screen
// on top allows the new orientation.
class Window : public QMainWindow
{
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    void setRootViewController(ViewController *controller);
    ViewController *rootViewController() const { return m_root; }
    // Shows the window, makes it the application's key window and brings the root screen into view.
    void makeKeyAndVisible();

    // The area the screens are drawn in: the tablet's surface, centred in the window.
    QWidget *screenArea() const;
    QMenu *deviceMenu() const { return m_deviceMenu; }

    void presentModal(ViewController *controller, bool animated);
    void dismissModal(ViewController *controller, bool animated);
    QList<ViewController *> modalViewControllers() const;
    // The screen the user sees on top: the newest modal screen, else the top of the root.
    ViewController *topViewController() const;

    InterfaceOrientation deviceOrientation() const { return m_deviceOrientation; }
    // The device turned to an orientation; returns whether the interface turned with it.
    bool rotateDevice(InterfaceOrientation orientation);
    void rotateClockwise();
    void rotateAnticlockwise();

    // Ctrl+F: puts the keyboard in the search field of the screen shown, when it has one.
    bool focusSearchField();
    // The keyboard controls that Tab goes through: those of the alert or modal screen on top, else of the
    // whole surface, in reading order.
    QList<QWidget *> keyboardControls() const;

signals:
    void interfaceOrientationChanged(InterfaceOrientation orientation);

protected:
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The alert or modal screen on top, else the whole surface.
    QWidget *keyboardScope() const;
    void layoutScreen();
    void setSurfaceSize(QSize size);
    void centreScreen();
    void placeOnScreen();
    // The window's natural size, no larger than the screen's free area can hold; a screen too small for the
    // surface gets a window that scrolls it.
    QSize fittedSize() const;
    // The window at its natural size, or as large as the screen allows when the surface scrolls.
    void fitToSurface();
    void followScreenOrientation(Qt::ScreenOrientation orientation);
    // Lays every shown screen out for the orientation, with the rotation hooks around it.
    void turnInterface(InterfaceOrientation orientation);
    // After the top screen changed: an orientation it refuses is left for one it allows.
    void settleOrientation();
    // Hides from view, and from screen readers, what the newest sheet in place covers; shows again what no
    // sheet covers any more.
    void coverScreens();

    QPointer<ViewController> m_root;
    QScrollArea *m_scroller;
    ContainerView *m_backdrop;
    ContainerView *m_screen;
    QMenu *m_deviceMenu;
    FocusRing *m_focusRing;
    struct Presented;
    QList<std::shared_ptr<Presented>> m_presented;
    QList<QPointer<QWidget>> m_covered;
    InterfaceOrientation m_deviceOrientation = InterfaceOrientation::Portrait;
};
