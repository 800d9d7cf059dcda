/*
 * Produces small sound and picture files for tests. A sound file is made by assembling one ffmpeg
 * command line around a generated tone, with optional cover, chapters and tags, and running it to
 * the end. Inputs are added first and the options that refer to them by number follow, so the
 * order of the blocks matters.
 */
#include "AudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace AudioFixtures {

// Returns false if the chapter file cannot be opened or ffmpeg does not finish properly; missing
// parent folders are created.
bool make(const QString &path, const Audio &audio)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The tone is input 0. An existing file is overwritten without a question, and ffmpeg is kept
    // from reading the terminal.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(audio.seconds)};
    if (!audio.coverImage.isEmpty())
        args << QStringLiteral("-i") << audio.coverImage;
    // Ogg and FLAC keep chapters as CHAPTERxxx comments, which FFmpeg's muxers do not write from chapters.
    const bool chapterComments = path.endsWith(QStringLiteral(".ogg")) || path.endsWith(QStringLiteral(".flac"));
    QStringList commentArgs;
    if (chapterComments) {
        for (qsizetype i = 0; i < audio.chapters.size(); ++i) {
            // A chapter at 3725.5 seconds gives 3725500 ms and the text 01:02:05.500. Keys count
            // from CHAPTER000, each with a matching CHAPTER000NAME for the title.
            const qint64 ms = qint64(audio.chapters.at(i).second * 1000);
            const QString time = QStringLiteral("%1:%2:%3.%4")
                                     .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                                     .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(ms % 1000, 3, 10, QLatin1Char('0'));
            const QString key = QStringLiteral("CHAPTER%1").arg(i, 3, 10, QLatin1Char('0'));
            commentArgs << QStringLiteral("-metadata") << key + QLatin1Char('=') + time << QStringLiteral("-metadata")
                        << key + QStringLiteral("NAME=") + audio.chapters.at(i).first;
        }
    }
    if (!audio.chapters.isEmpty() && !chapterComments) {
        QFile meta(path + QStringLiteral(".ffmeta"));
        if (!meta.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray text = ";FFMETADATA1\n";
        for (qsizetype i = 0; i < audio.chapters.size(); ++i) {
            // A chapter ends where the next begins and the last ends with the audio, so chapters
            // must be in time order. Starts at 0 and 2.5 in a 6 second file give 0 to 2500 and
            // 2500 to 6000.
            const double end = i + 1 < audio.chapters.size() ? audio.chapters.at(i + 1).second : audio.seconds;
            text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + QByteArray::number(qint64(audio.chapters.at(i).second * 1000)) +
                    "\nEND=" + QByteArray::number(qint64(end * 1000)) + "\ntitle=" + audio.chapters.at(i).first.toUtf8() +
                    "\n";
        }
        meta.write(text);
        // Closing flushes the text to disk before ffmpeg reads it.
        meta.close();
        args << QStringLiteral("-i") << meta.fileName();
    }
    // Any explicit map turns off ffmpeg's automatic stream choice, so the cover needs its own map
    // below.
    args << QStringLiteral("-map") << QStringLiteral("0:a") << commentArgs;
    // The chapter file is the last input: number 1 after the tone alone, 2 when a cover sits
    // between them.
    if (!audio.chapters.isEmpty() && !chapterComments)
        args << QStringLiteral("-map_chapters") << QString::number(audio.coverImage.isEmpty() ? 1 : 2);
    if (!audio.coverImage.isEmpty()) {
        // Marks the picture as an attached cover instead of a video track; the comment gives its
        // picture type.
        args << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("png")
             << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic")
             << QStringLiteral("-metadata:s:v") << QStringLiteral("comment=Cover (front)");
    }
    args << QStringLiteral("-ac") << QStringLiteral("1");
    // These defaults apply only when the caller chose no codec.
    if (audio.codec.isEmpty() && path.endsWith(QStringLiteral(".mp3")))
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
             << QStringLiteral("32k");
    args << audio.codec;
    // Arguments go to ffmpeg without a shell, so spaces and quotes in tags need no escaping.
    for (auto it = audio.tags.cbegin(); it != audio.tags.cend(); ++it)
        args << QStringLiteral("-metadata") << QStringLiteral("%1=%2").arg(it.key(), it.value());
    // The output comes last because ffmpeg applies options to the file that follows them.
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Catches a failed start or a run over 60 seconds, then a crash, then an error code.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed for" << path << ffmpeg.errorString()
                             << QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}

// Makes a one-colour square; the path's suffix selects the image format.
bool makeImage(const QString &path, int side, const QString &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(colour));
    return image.save(path);
}

} // namespace AudioFixtures
