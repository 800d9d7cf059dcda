// A stream's ICY metadata block as the server sends it: decoded to text, then split into artist, title and album.
#include "platform/audio/AudioStreamer.h"
#include "player/StreamPlayerController.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const StreamMetadata metadata = StreamPlayerController::parseMetadata(AudioStreamer::metadataText(block));
    (void)(metadata.artist.size() + metadata.title.size() + metadata.album.size());
    return 0;
}
