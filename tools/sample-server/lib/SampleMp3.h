#pragma once

#include <QString>
#include <QtGlobal>

// What the server needs to know of an MP3 file to send it at its real-time rate and to loop it without
// repeating the tag: where the first audio frame starts and the bit rate of that frame.
class SampleMp3
{
public:
    static SampleMp3 inspect(const QString &filePath);

    bool isValid() const { return m_bitRate > 0; }
    qint64 audioStart() const { return m_audioStart; }
    int bitRate() const { return m_bitRate; } // bits per second
    qint64 bytesPerSecond() const { return m_bitRate / 8; }

private:
    qint64 m_audioStart = 0;
    int m_bitRate = 0;
};
