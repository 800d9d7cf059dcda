#pragma once

#include <QObject>

// The application's delegate: told of launch and of each step of the application's life cycle.
class ApplicationDelegate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
};
