#pragma once

#include "SampleServer.h"

#include <QString>
#include <memory>

namespace TestSupport {

// The sample content made at build time: the tracks under audio/, bench/one-hour.mp3, ListAlbum.plist and
// tracks.json. Read-only: copy a file before changing it.
QString sampleContentDir();

// A sample server on 127.0.0.1 and a free port, serving sampleContentDir(); null (with a test warning) when
// it cannot listen. See SampleServer.h for the paths and the fault-mode query parameters.
std::unique_ptr<SampleServer> startSampleServer();

} // namespace TestSupport
