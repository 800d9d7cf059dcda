/*
 * Gives tests the build-time content folder and a server for it; port 0 lets the system pick a
 * free port for each server.
 */
#include "SampleContent.h"

#include <QtTest/QTest>

namespace TestSupport {

QString sampleContentDir()
{
    return QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR);
}

std::unique_ptr<SampleServer> startSampleServer()
{
    auto server = std::make_unique<SampleServer>(sampleContentDir());
    if (!server->listen(0)) {
        qWarning("sample server cannot listen: %s", qPrintable(server->errorString()));
        return nullptr;
    }
    return server;
}

} // namespace TestSupport
