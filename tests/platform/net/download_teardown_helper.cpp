// Starts a request that keeps running, ends the application with it still running, destroys the request after
// the application object, and prints whether the body had begun, whether the request was still running when
// the application went, and how many of its callbacks and signals came after the application object was gone:
//   download-teardown-helper quit|destroy <url>
// "quit" ends the event loop first, as the player does; "destroy" destroys the application object without
// quitting, as a test binary does.
#include "platform/net/DownloadRequest.h"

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
    std::unique_ptr<DownloadRequest> owner;
    {
        QCoreApplication app(argc, argv);
        owner = std::make_unique<DownloadRequest>(QUrl(QString::fromLocal8Bit(argv[2])));
        DownloadRequest *request = owner.get();
        request->setDidFinishCallback([&](DownloadRequest *) { noteLate(); });
        request->setDidFailCallback([&](DownloadRequest *) { noteLate(); });
        request->setDownloadProgressCallback([&](DownloadRequest *, double) { noteLate(); });
        // Not tied to the application, so that they would still be delivered after it.
        QObject::connect(request, &DownloadRequest::requestFinished, noteLate);
        QObject::connect(request, &DownloadRequest::requestFailed, noteLate);
        QObject::connect(request, &DownloadRequest::transferFinished, noteLate);
        QObject::connect(request, &DownloadRequest::progressChanged, [&] {
            noteLate();
            progressed = true;
        });
        request->startAsynchronous();
        QObject::connect(request, &DownloadRequest::progressChanged, &app, [&] {
            if (quit)
                QCoreApplication::quit();
        });
        QTimer::singleShot(30000, &app, &QCoreApplication::quit);
        if (quit) {
            app.exec();
        } else {
            QEventLoop loop;
            QObject::connect(request, &DownloadRequest::progressChanged, &loop, &QEventLoop::quit);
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
