// Property-list reader on XML documents: any input is refused or read, never crashes or reads out of bounds.
#include "platform/plist/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Binary documents have their own target; here the mutations stay on the XML side of the reader.
    if (bytes.startsWith("bplist"))
        return -1;
    QString error;
    const auto value = PropertyList::readData(bytes, &error);
    if (value)
        (void)value->toMap().size();
    return 0;
}
