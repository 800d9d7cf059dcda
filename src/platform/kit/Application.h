#pragma once

#include "ApplicationDelegate.h"
#include "InterfaceOrientation.h"

#include <QObject>
#include <QPointer>

class Window;

// The running application as the screens see it: its delegate, its life-cycle state, its key window and the
// status bar's orientation. The life cycle follows the toolkit's application state (the window's activation);
// a minimised window counts as the background.
class Application : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Inactive,
        Active,
        Background
    };

    static Application *shared();

    // Makes the delegate the application's delegate and tells it that launching has finished.
    bool launch(ApplicationDelegate *delegate);
    ApplicationDelegate *delegate() const { return m_delegate; }

    State state() const { return m_state; }
    // Moves the life cycle to a state, telling the delegate of each step on the way, as the system would.
    void moveToState(State state);
    // Tells the delegate that the application is about to end (once).
    void terminate();

    Window *keyWindow() const;
    void setKeyWindow(Window *window);

    InterfaceOrientation statusBarOrientation() const { return m_statusBarOrientation; }
    void setStatusBarOrientation(InterfaceOrientation o) { m_statusBarOrientation = o; }

signals:
    void stateChanged(Application::State state);

private:
    Application();
    void followToolkitState(Qt::ApplicationState state);

    QPointer<ApplicationDelegate> m_delegate;
    QPointer<Window> m_keyWindow;
    State m_state = State::Inactive;
    bool m_terminated = false;
    InterfaceOrientation m_statusBarOrientation = InterfaceOrientation::Portrait;
};
