// The sample server's request parser and router on whatever a client sends: request heads are taken off the
// buffer one by one, as a connection does, and each is routed against the sample content.
#include "SampleRequest.h"
#include "SampleRouter.h"

#include <QDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const SampleRouter router(QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR));
    static const QString root = QDir(QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR)).canonicalPath() + u'/';
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    for (;;) {
        SampleRequest request;
        const qsizetype before = buffer.size();
        if (SampleRequest::parse(buffer, request) != SampleRequest::ParseResult::Complete)
            break;
        // A complete request always takes bytes off the buffer; otherwise a connection would loop forever.
        if (buffer.size() >= before)
            __builtin_trap();
        (void)request.keepAlive();
        const SampleReply reply = router.route(request);
        (void)reply.head();
        // Only files under the content root are served, and only bytes that exist.
        if (!reply.filePath.isEmpty() && !reply.filePath.startsWith(root))
            __builtin_trap();
        if (reply.start < 0 || reply.end < reply.start)
            __builtin_trap();
    }
    return 0;
}
