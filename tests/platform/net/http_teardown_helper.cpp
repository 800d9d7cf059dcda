// Starts a request that keeps running, ends the application with it still running, destroys the request after
// the application object, and prints whether the body had begun, whether the request was still running when
// the application went, and how many of its callbacks and signals came after the application object was gone:
//   http-teardown-helper quit|destroy <url>
// "quit" ends the event loop first, as the player does; "destroy" destroys the application object without
// quitting, as a test binary does.
#include "platform/net/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const bool quit = std::strcmp(argv[1], "quit") == 0;
    bool progressed = false;
    bool running = false;
    int late = 0;
    auto noteLate = [&late] {
        if (!QCoreApplication::instance())
            ++late;
    };
    // Left running on purpose: its connection is live when the application goes. It goes itself only at the
    // end, so that the leak check of the sanitizer builds finds nothing.
    std::unique_ptr<HttpRequest> owner;
    {
        QCoreApplication app(argc, argv);
        owner = std::make_unique<HttpRequest>(QUrl(QString::fromLocal8Bit(argv[2])));
        HttpRequest *request = owner.get();
        request->setDidFinishCallback([&](HttpRequest *) { noteLate(); });
        request->setDidFailCallback([&](HttpRequest *) { noteLate(); });
        request->setDownloadProgressCallback([&](HttpRequest *, double) { noteLate(); });
        // Not tied to the application, so that they would still be delivered after it.
        QObject::connect(request, &HttpRequest::requestFinished, noteLate);
        QObject::connect(request, &HttpRequest::requestFailed, noteLate);
        QObject::connect(request, &HttpRequest::transferFinished, noteLate);
        QObject::connect(request, &HttpRequest::progressChanged, [&] {
            noteLate();
            progressed = true;
        });
        request->startAsynchronous();
        QObject::connect(request, &HttpRequest::progressChanged, &app, [&] {
            if (quit)
                QCoreApplication::quit();
        });
        QTimer::singleShot(30000, &app, &QCoreApplication::quit);
        if (quit) {
            app.exec();
        } else {
            QEventLoop loop;
            QObject::connect(request, &HttpRequest::progressChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        running = request->isExecuting();
    }
    owner.reset();
    std::printf("progressed %d running %d late %d\n", progressed, running, late);
    std::fflush(stdout);
    return 0;
}
