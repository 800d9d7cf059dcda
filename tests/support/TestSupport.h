#pragma once

#include <QSize>
#include <QString>

class QProcess;

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

// Before the application object is made: the offscreen platform with one screen of the given size in pixels
// (at device pixel ratio 1). Returns the configuration file it wrote, for the caller to remove once the
// application exists; empty when it could not be written.
QString useOneOffscreenScreen(QSize pixels);

// Waits until a server this test started takes connections on 127.0.0.1:port, running the event loop
// meanwhile; false once timeoutMs have gone by, or as soon as its process has ended.
bool waitUntilListening(const QProcess &server, quint16 port, int timeoutMs = 20000);

} // namespace TestSupport
