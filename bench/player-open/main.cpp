// The local player screen opened on an hour of variable-rate MP3 without a frame index header, whose length
// only counting its packets tells, in the application's window on the offscreen platform. From the moment the
// screen is opened until the length is known (and 200 ms more), another thread posts an event to the
// interface thread every 10 ms, as the display server posts input; the figure is the longest any of them
// waited. Its ratio is over the 100 ms a person notices. For reference, the same wait while FFmpeg counts the
// file's packets on the interface thread itself.
#include "InputProbe.h"
#include "PulseServer.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"
#include "player/Playasonginlibs.h"
#include "player/PlayerDisplayRules.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace {

constexpr double allowedInputWaitMs = 100;
constexpr int afterLengthMs = 200;
const QString ffmpeg = QStringLiteral(HARKWELL_FFMPEG);

// An hour of a tone at the lowest variable bit rate, without the header that would give its length.
bool makeLongFile(const QString &path, QString *error)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                           QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=330:sample_rate=22050:duration=3600"),
                           QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                           QStringLiteral("libmp3lame"), QStringLiteral("-q:a"), QStringLiteral("9"),
                           QStringLiteral("-write_xing"), QStringLiteral("0"), path});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 could not make %2: %3")
                     .arg(ffmpeg, path, QString::fromUtf8(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// FFmpeg's way to the length of such a file: open it and count the packets of its audio stream. Seconds, or
// nothing when the file cannot be read.
std::optional<double> countLength(const QString &path)
{
    AVFormatContext *format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> seconds;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                           : -1;
    if (stream >= 0) {
        AVPacket *packet = av_packet_alloc();
        int64_t first = AV_NOPTS_VALUE;
        int64_t end = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) {
                if (first == AV_NOPTS_VALUE)
                    first = packet->pts;
                end = std::max(end, packet->pts + packet->duration);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (first != AV_NOPTS_VALUE)
            seconds = (end - first) * av_q2d(format->streams[stream]->time_base);
    }
    avformat_close_input(&format);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QTextStream out(stdout);
    // Before anything talks to the sound server: this may point the environment at a private server.
    PulseServer pulse;
    QString error;
    if (!pulse.ensure(&error)) {
        out << "no PulseAudio server to play into: " << error << "\n";
        return 1;
    }
    // The application's store, settings and caches go to folders of this run.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = dir.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString file = dir.filePath(QStringLiteral("hour-vbr-no-xing.mp3"));
    QElapsedTimer making;
    making.start();
    if (!makeLongFile(file, &error)) {
        out << error << "\n";
        return 1;
    }
    out << "sound server: " << pulse.description() << "\n";
    out << QStringLiteral("made %1 (%2 MB) in %3 s\n")
               .arg(QFileInfo(file).fileName())
               .arg(QFileInfo(file).size() / 1e6, 0, 'f', 1)
               .arg(making.elapsed() / 1000.0, 0, 'f', 1);
    out.flush();

    QApplication app(argc, argv);
    CatalogueReader::setCatalogueFile(QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR "/ListAlbum.plist"));
    // The network probe is not what is measured here.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    double oursWait = 0;
    double lengthKnownMs = 0;
    double openMs = 0;
    double length = 0;
    int answered = 0;
    {
        AppDelegate delegate;
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        if (!Application::shared()->launch(&delegate)) {
            out << "the application did not launch\n";
            return 1;
        }
        Application::shared()->moveToState(Application::State::Active);
        // The window has settled: its first paints are not part of the measurement.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        // A downloaded track of the first sample book, as the library's book screen hands it over.
        const QVariantMap book = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"))
                                     .value(QStringLiteral("audiobook0"))
                                     .toMap();
        const QVariantMap track =
            book.value(QStringLiteral("elements")).toMap().value(QStringLiteral("song0")).toMap();
        delegate.setUrFileAny(file);
        Singleton::sharedVars()->setDicSongPassed(nullptr);
        Singleton::sharedVars()->setDicSongPassed2(book);
        Singleton::sharedVars()->setSongPass(track);

        InputProbe probe(InputProbe::Start::WhenTold);
        QElapsedTimer clock;
        probe.start();
        clock.start();
        auto *player = new Playasonginlibs;
        PlayerDisplayRules::presentPlayer(delegate.window()->rootViewController(), player);
        openMs = clock.nsecsElapsed() / 1e6;
        while (!(player->audioPlayer() && player->audioPlayer()->isDurationKnown()) &&
               clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lengthKnownMs = clock.nsecsElapsed() / 1e6;
        probe.stop(afterLengthMs);
        if (!player->audioPlayer() || !player->audioPlayer()->isDurationKnown()) {
            out << "the player did not learn the length of " << file << " within 60 s\n";
            return 1;
        }
        length = player->audioPlayer()->duration();
        oursWait = probe.worstWait;
        answered = probe.answered;
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The bare way: the same count on the interface thread.
    InputProbe bare(InputProbe::Start::WhenTold);
    QElapsedTimer bareClock;
    bare.start();
    bareClock.start();
    const std::optional<double> bareLength = countLength(file);
    const double bareMs = bareClock.nsecsElapsed() / 1e6;
    bare.stop(afterLengthMs);
    if (!bareLength) {
        out << "FFmpeg could not read " << file << "\n";
        return 1;
    }

    out << QStringLiteral("the local player screen on %1 (length %2 s)\n")
               .arg(QFileInfo(file).fileName())
               .arg(length, 0, 'f', 1);
    out << QStringLiteral("  opened in                       %1 ms\n").arg(openMs, 0, 'f', 1);
    out << QStringLiteral("  length known after              %1 ms\n").arg(lengthKnownMs, 0, 'f', 1);
    out << QStringLiteral("  longest input wait              %1 ms (%2 probes; allowed %3 ms)\n")
               .arg(oursWait, 0, 'f', 1)
               .arg(answered)
               .arg(allowedInputWaitMs);
    out << QStringLiteral(
               "FFmpeg counting the packets on the interface thread (length %1 s), for reference\n")
               .arg(*bareLength, 0, 'f', 1);
    out << QStringLiteral("  counted in                      %1 ms\n").arg(bareMs, 0, 'f', 1);
    out << QStringLiteral("  longest input wait              %1 ms\n").arg(bare.worstWait, 0, 'f', 1);
    out << QStringLiteral("ratio player-open-input-wait %1\n").arg(oursWait / allowedInputWaitMs, 0, 'f', 3);
    return 0;
}
