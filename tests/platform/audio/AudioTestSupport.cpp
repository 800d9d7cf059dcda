/*
 * Gives the audio tests the path of a fixture file and this process's resident memory.
 */
#include "AudioTestSupport.h"

#include <QFile>

namespace AudioTestSupport {

QString fixture(const QString &name)
{
    return QStringLiteral(AUDIO_FIXTURES_DIR "/") + name;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // The kernel reports kB: "VmRSS: 1234 kB" gives 1234 * 1024 = 1263616 bytes.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

} // namespace AudioTestSupport
