#include "SampleMp3.h"

#include <QFile>

namespace {

// Kilobits per second by version group (MPEG-1 / MPEG-2 and 2.5) and layer, indexed by the header's 4-bit
// field.
constexpr int bitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

constexpr int sampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

int frameBitRate(const uchar *h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int index = (h[2] >> 4) & 15;
    const int sampleRate = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || sampleRate == 3)
        return 0;
    return bitRates[version == 3 ? 0 : 1][3 - layer][index] * 1000;
}

// Length in bytes of the frame whose header is at h (0 when it is not a frame).
qint64 frameLength(const uchar *h)
{
    const int rate = frameBitRate(h);
    if (!rate)
        return 0;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int sampleRate = sampleRates[version][(h[2] >> 2) & 3];
    const int padding = (h[2] >> 1) & 1;
    if (layer == 3)
        return (12 * rate / sampleRate + padding) * 4;
    const int factor = (layer == 1 && version != 3) ? 72 : 144;
    return factor * rate / sampleRate + padding;
}

} // namespace

SampleMp3 SampleMp3::inspect(const QString &filePath)
{
    SampleMp3 info;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QByteArray head = file.read(256 * 1024);
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    qint64 start = 0;
    if (head.size() >= 10 && head.startsWith("ID3")) {
        // Tag size: four 7-bit bytes, plus the 10-byte header and an optional 10-byte footer.
        start = 10 + ((qint64(bytes[6] & 0x7F) << 21) | (qint64(bytes[7] & 0x7F) << 14) |
                      (qint64(bytes[8] & 0x7F) << 7) | qint64(bytes[9] & 0x7F));
        if (bytes[5] & 0x10)
            start += 10;
    }
    for (qint64 i = start; i + 4 <= head.size(); ++i) {
        if (!frameBitRate(bytes + i))
            continue;
        // An encoder's "Xing"/"Info" frame holds no audio and is often at another bit rate: skip it.
        const QByteArray opening = head.mid(i, 64);
        if (opening.contains("Xing") || opening.contains("Info")) {
            const qint64 next = i + frameLength(bytes + i);
            if (next > i && next + 4 <= head.size() && frameBitRate(bytes + next))
                i = next;
        }
        info.m_audioStart = i;
        info.m_bitRate = frameBitRate(bytes + i);
        break;
    }
    return info;
}
