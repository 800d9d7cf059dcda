/*
 * Keeps the application's single life-cycle object and turns the toolkit's state changes into
 * calls on the delegate. launch() sets the delegate and runs its start-up; later changes pass
 * through followToolkitState into moveToState, which calls the delegate and then emits
 * stateChanged. After terminate() further moves are ignored until another launch.
 */
#include "Application.h"

#include "ApplicationDelegate.h"
#include "Window.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include <future>

Application *Application::shared()
{
    static Application *instance = new Application;
    return instance;
}

Application::Application()
{
    // The connections are made only here, so the toolkit's application object must exist before
    // the first call of shared().
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, &Application::followToolkitState);
        connect(gui, &QCoreApplication::aboutToQuit, this, &Application::terminate);
    }
}

bool Application::launch(ApplicationDelegate *delegate)
{
    m_delegate = delegate;
    m_terminated = false;
    // Assigned directly, so starting out as inactive calls no delegate method and emits no signal.
    m_state = State::Inactive;
    // The font database is filled on a worker while the delegate builds the window: reading the font
    // configuration is the slowest part of the first text laid out, and the database serves every thread.
    // Waited for before the launch ends, so that it never outlives the application.
    std::future<void> fonts;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        fonts = std::async(std::launch::async, [] { QFontDatabase::families(); });
    const bool launched = delegate && delegate->applicationDidFinishLaunching();
    if (fonts.valid())
        fonts.wait();
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Catches up when the toolkit is already active, as no further change would be signalled.
        // If the signal came during the launch, moveToState finds the same state and returns.
        if (gui->applicationState() == Qt::ApplicationActive)
            moveToState(State::Active);
    }
    return launched;
}

void Application::followToolkitState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        moveToState(State::Active);
        break;
    case Qt::ApplicationInactive:
        moveToState(State::Inactive);
        break;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        moveToState(State::Background);
        break;
    }
}

void Application::moveToState(State state)
{
    if (state == m_state || m_terminated)
        return;
    const State from = m_state;
    // Stored before the delegate is called, so state() already gives the new value inside its
    // methods. Background to Active calls applicationWillEnterForeground, then
    // applicationDidBecomeActive; Active to Background calls applicationWillResignActive, then
    // applicationDidEnterBackground.
    m_state = state;
    if (m_delegate) {
        switch (state) {
        case State::Active:
            if (from == State::Background)
                m_delegate->applicationWillEnterForeground();
            m_delegate->applicationDidBecomeActive();
            break;
        case State::Inactive:
            if (from == State::Active)
                m_delegate->applicationWillResignActive();
            else if (from == State::Background)
                m_delegate->applicationWillEnterForeground();
            break;
        case State::Background:
            if (from == State::Active)
                m_delegate->applicationWillResignActive();
            m_delegate->applicationDidEnterBackground();
            break;
        }
    }
    emit stateChanged(state);
}

void Application::terminate()
{
    if (m_terminated)
        return;
    // Set first, so a direct call followed by the toolkit's aboutToQuit tells the delegate just
    // once.
    m_terminated = true;
    if (m_delegate)
        m_delegate->applicationWillTerminate();
}

Window *Application::keyWindow() const
{
    return m_keyWindow;
}

void Application::setKeyWindow(Window *window)
{
    m_keyWindow = window;
}
