// Property-list reader on binary documents: every input is read as a "bplist00" document, so that the fuzzer's
// mutations reach the trailer, offset table and object graph checks rather than the format detection.
#include "platform/plist/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("bplist00"))
        bytes.prepend("bplist00");
    QString error;
    const auto value = PropertyList::readData(bytes, &error);
    if (value)
        (void)value->toMap().size();
    return 0;
}
