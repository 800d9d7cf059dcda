/*
 * Builds one ffmpeg command line from an Audio description and runs it to the end, and paints
 * one-colour images that can serve as its cover input. The order of the arguments matters: inputs
 * come first, then stream maps and encoder options, and the output path last, because ffmpeg
 * applies options to the file named after them.
 */
#include "AudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace AudioFixtures {

bool make(const QString &path, const Audio &audio)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(audio.seconds)};
    if (!audio.coverImage.isEmpty())
        args << QStringLiteral("-i") << audio.coverImage;
    // An explicit map turns off ffmpeg's own choice of streams, so the audio must be named too.
    // Input 0 is the sine tone, input 1 the cover.
    args << QStringLiteral("-map") << QStringLiteral("0:a");
    if (!audio.coverImage.isEmpty()) {
        args << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("png")
             << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic")
             << QStringLiteral("-metadata:s:v") << QStringLiteral("comment=Cover (front)");
    }
    args << QStringLiteral("-ac") << QStringLiteral("1");
    if (audio.codec.isEmpty() && path.endsWith(QStringLiteral(".mp3")))
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
             << QStringLiteral("32k");
    args << audio.codec;
    // The two-argument arg() fills both places in one pass, so a tag containing "%2" is kept as
    // written.
    for (auto it = audio.tags.cbegin(); it != audio.tags.cend(); ++it)
        args << QStringLiteral("-metadata") << QStringLiteral("%1=%2").arg(it.key(), it.value());
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Also false when ffmpeg could not be started or ran past 60 seconds.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed for" << path << ffmpeg.errorString()
                             << QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}

bool makeImage(const QString &path, int side, const QString &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(colour));
    return image.save(path);
}

} // namespace AudioFixtures
