// Starts a request that keeps running, ends the application with it still running, and prints when and where
// the shared network manager was destroyed:
//   http-teardown-helper quit|destroy <url>
// "quit" ends the event loop first, as the player does; "destroy" destroys the application object without
// quitting, as a test binary does.
#include "platform/net/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const bool quit = std::strcmp(argv[1], "quit") == 0;
    bool destroyed = false;
    bool applicationAlive = false;
    bool ownThread = false;
    // Left running on purpose: its reply is live when the application goes. It goes itself only at the end,
    // so that the leak check of the sanitizer builds finds nothing.
    std::unique_ptr<HttpRequest> owner;
    // Outside the application's scope: the manager may go while the application object is destroyed.
    QThread *mainThread = nullptr;
    {
        QCoreApplication app(argc, argv);
        mainThread = QThread::currentThread();
        owner = std::make_unique<HttpRequest>(QUrl(QString::fromLocal8Bit(argv[2])));
        HttpRequest *request = owner.get();
        request->startAsynchronous();
        QObject::connect(HttpRequest::sharedNetworkAccessManager(), &QObject::destroyed, [&] {
            destroyed = true;
            applicationAlive = QCoreApplication::instance() != nullptr;
            ownThread = QThread::currentThread() == mainThread;
        });
        QObject::connect(request, &HttpRequest::progressChanged, &app, [&] {
            if (quit)
                QCoreApplication::quit();
        });
        QTimer::singleShot(3000, &app, &QCoreApplication::quit);
        if (quit) {
            app.exec();
        } else {
            QEventLoop loop;
            QObject::connect(request, &HttpRequest::progressChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    std::printf("destroyed %d application-alive %d own-thread %d\n", destroyed, applicationAlive, ownThread);
    std::fflush(stdout);
    owner.reset();
    return 0;
}
