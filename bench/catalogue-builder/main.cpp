// harkwell-catalogue on 200 books of 20 short tagged MP3 files, beside a loop in this process that opens the
// same files with libavformat, finds their stream info and reads their tags: the least any catalogue maker
// built on FFmpeg does, without the start of a process per file. The files are made once into a cache folder
// beside this program (one ffmpeg run for the sound, the tags written here) and reused by later runs. Prints
// files per second of both and ends with "ratio catalogue-builder <our time / the loop's time>".
extern "C" {
#include <libavformat/avformat.h>
}

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

namespace {

constexpr int books = 200;
constexpr int tracksPerBook = 20;
constexpr int rounds = 3;
// Compared byte for byte with the stamp file in the cache. The counts are repeated here by hand,
// so a change to them, to the tags or to the sound must change this text too, or the old files are
// reused.
const QByteArray cacheStamp = "books=200 tracks=20 format=1\n";

// Spreads the value over four bytes of seven bits, highest first, with each top bit clear as ID3v2
// wants for the tag size. 300 gives 00 00 02 2C: 300 & 127 is 44, and 300 >> 7 is 2. Bits above
// the 28th are lost.
QByteArray syncsafe(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0x7f);
        value >>= 7;
    }
    return bytes;
}

QByteArray textFrame(const char *id, const QByteArray &text)
{
    const QByteArray body = '\0' + text; // ISO-8859-1
    QByteArray frame(id, 4);
    // Unlike the tag size, a v2.3 frame size is a plain big-endian number. It counts the encoding
    // byte but not the ten header bytes, so "Chapter 7" gives 10.
    const quint32 size = quint32(body.size());
    frame += char(size >> 24);
    frame += char(size >> 16);
    frame += char(size >> 8);
    frame += char(size);
    frame += QByteArray(2, '\0');
    return frame + body;
}

// An ID3v2.3 tag with title, album, artist and track number.
QByteArray id3Tag(int book, int track)
{
    QByteArray frames = textFrame("TIT2", QStringLiteral("Chapter %1").arg(track).toLatin1()) +
                        textFrame("TALB", QStringLiteral("Benchmark Book %1").arg(book).toLatin1()) +
                        textFrame("TPE1", QStringLiteral("Author %1").arg(book % 17).toLatin1()) +
                        textFrame("TRCK", QStringLiteral("%1/%2").arg(track).arg(tracksPerBook).toLatin1());
    // The explicit 6 keeps the zero bytes, which would otherwise end the literal. The size leaves
    // out this ten-byte header.
    return QByteArray("ID3\x03\x00\x00", 6) + syncsafe(quint32(frames.size())) + frames;
}

bool run(const QString &program, const QStringList &args, QTextStream &out)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    // There is no time limit. A program that cannot be started makes waitForFinished return false,
    // so the exit fields count only after a finished run.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        out << program << " failed: " << process.errorString() << ' ' << process.readAllStandardError() << '\n';
        out.flush();
        return false;
    }
    return true;
}

QStringList makeCollection(const QString &folder, QTextStream &out)
{
    QStringList files;
    for (int b = 1; b <= books; ++b) {
        for (int t = 1; t <= tracksPerBook; ++t)
            files.append(QStringLiteral("%1/Book %2/%3 chapter.mp3").arg(folder).arg(b, 3, 10, QLatin1Char('0')).arg(t, 2, 10, QLatin1Char('0')));
    }
    QFile stamp(folder + QStringLiteral("/.complete"));
    if (stamp.open(QIODevice::ReadOnly) && stamp.readAll() == cacheStamp)
        return files;
    stamp.close();
    out << "making " << files.size() << " files in " << folder << '\n';
    out.flush();
    // This takes the old stamp away too, so a run broken off from here on leaves a folder that the
    // next run rebuilds.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString base = folder + QStringLiteral("/.sound.mp3");
    // Both kinds of ID3 tag are turned off, so the one from id3Tag is the only tag in each
    // finished file.
    if (!run(QStringLiteral("ffmpeg"),
             {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=22050:duration=0.5", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k",
              "-id3v2_version", "0", "-write_id3v1", "0", base},
             out))
        return {};
    QFile sound(base);
    if (!sound.open(QIODevice::ReadOnly))
        return {};
    const QByteArray audio = sound.readAll();
    // The list is ordered book by book, so the index gives both numbers: 45 is book 3, track 6,
    // matching "Book 003/06 chapter.mp3".
    for (int i = 0; i < files.size(); ++i) {
        QDir().mkpath(QFileInfo(files[i]).absolutePath());
        QFile file(files[i]);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(id3Tag(i / tracksPerBook + 1, i % tracksPerBook + 1) + audio) <= 0)
            return {};
    }
    // Written last, since its presence tells later runs that all the files are there.
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(cacheStamp) != cacheStamp.size())
        return {};
    return files;
}

// Opens each file, finds its stream info and reads every tag of the container and its streams; false on the
// first file that does not open.
bool probeAll(const QStringList &files, QTextStream &out, qint64 *tagBytes)
{
    for (const QString &file : files) {
        AVFormatContext *format = nullptr;
        const QByteArray path = file.toUtf8();
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0) {
            out << "libavformat cannot open " << file << '\n';
            return false;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) {
            avformat_close_input(&format);
            out << "libavformat cannot probe " << file << '\n';
            return false;
        }
        const auto readTags = [&](const AVDictionary *tags) {
            const AVDictionaryEntry *entry = nullptr;
            while ((entry = av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX)))
                *tagBytes += qint64(qstrlen(entry->key) + qstrlen(entry->value));
        };
        readTags(format->metadata);
        for (unsigned i = 0; i < format->nb_streams; ++i)
            readTags(format->streams[i]->metadata);
        avformat_close_input(&format);
    }
    return true;
}

// Processor seconds (user and system) of this process, or of its finished children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString cache = QCoreApplication::applicationDirPath() + QStringLiteral("/collection-cache");
    const QStringList files = makeCollection(cache, out);
    if (files.isEmpty()) {
        out << "cannot make the collection in " << cache << '\n';
        return 1;
    }
    QTemporaryDir output;
    if (!output.isValid())
        return 1;

    // The best of a few rounds of each, taken in turn, so that a moment of other load on the machine does not
    // decide the figure. Each of our rounds writes into a new folder, as a first run does.
    double ours = 1e9, ourCpu = 1e9, loop = 1e9, loopCpu = 1e9;
    qint64 tagBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        timer.start();
        if (!run(QStringLiteral(HARKWELL_CATALOGUE_COMMAND),
                 {cache, "--base-url", "http://127.0.0.1:8000/", "--output",
                  output.filePath(QString::number(round))},
                 out))
            return 1;
        ours = qMin(ours, double(timer.nsecsElapsed()) / 1e9);
        ourCpu = qMin(ourCpu, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);

        cpuBefore = cpuSeconds(RUSAGE_SELF);
        timer.restart();
        tagBytes = 0;
        if (!probeAll(files, out, &tagBytes))
            return 1;
        loop = qMin(loop, double(timer.nsecsElapsed()) / 1e9);
        loopCpu = qMin(loopCpu, cpuSeconds(RUSAGE_SELF) - cpuBefore);
    }
    const auto count = double(files.size());
    out << "files " << files.size() << " in " << books << " books, best of " << rounds << " rounds\n";
    out << "harkwell-catalogue: " << QString::number(ours, 'f', 2) << " s, "
        << QString::number(count / ours, 'f', 0) << " files/s (covers drawn, catalogue written), "
        << QString::number(ourCpu, 'f', 2)
        << " s of processor time (the books read side by side on a pool of threads)\n";
    out << "libavformat loop (open, stream info, tags; " << tagBytes
        << " tag bytes): " << QString::number(loop, 'f', 2) << " s, " << QString::number(count / loop, 'f', 0)
        << " files/s, " << QString::number(loopCpu, 'f', 2) << " s of processor time\n";
    out << "ratio catalogue-builder " << QString::number(ours / loop, 'f', 4) << '\n';
    return 0;
}
