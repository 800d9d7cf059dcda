#include "TestSupport.h"

namespace TestSupport {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(HARKWELL_FIXTURES_DIR "/") + relative;
}

} // namespace TestSupport
