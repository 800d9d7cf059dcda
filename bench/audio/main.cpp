// The audio engine beside FFmpeg, in the same run:
//  1. CPU time (user + system) of playing the first minute of the one-hour sample track through
//     AudioFilePlayer into a PulseAudio null sink, against `ffmpeg -re -i FILE -t 60 -f pulse -device SINK`
//     on the same file, both playing at the same time.
//  2. Time from AudioStreamer::start to the first audio heard of a paced stream from the in-process sample
//     server, against `ffmpeg -f mp3 -probesize 2048 -analyzeduration 0 -i URL -t 0.1 -f null -` less the
//     start-up of `ffmpeg -version`; medians of a few rounds.
//  3. CPU time of playing the same first minute at 2.0x (pitch kept, FFmpeg's atempo filter in the decode
//     pipeline) into the null sink, against `ffmpeg -i FILE -t 60 -af atempo=2 -f pulse -device SINK`, both at
//     the same time.
// Prints the figures and their ratios: "ratio audio <geometric mean of 1 and 2>" and "ratio audio-speed <3>".

#include "PulseServer.h"
#include "SampleServer.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioStreamer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr double playSeconds = 60;
constexpr int streamRounds = 5;
const QString ffmpeg = QStringLiteral(HARKWELL_FFMPEG);
const QString longTrack = QStringLiteral("bench/one-hour.mp3");

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuSeconds(const rusage &usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString tail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll().right(2000)).trimmed();
}

struct ChildRun
{
    bool ok = false;
    double cpu = 0;
    QString error;
};

// Runs a program to its end and returns the CPU time of that child alone (wait4), its output going to log.
// Blocks; meant for a thread of its own.
ChildRun runMeasured(const QStringList &arguments, const QString &log)
{
    ChildRun run;
    std::vector<QByteArray> storage;
    for (const QString &a : arguments) {
        storage.push_back(a.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.error = QStringLiteral("cannot start %1: %2")
                        .arg(arguments.first(), QString::fromLocal8Bit(strerror(spawned)));
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        run.error = QStringLiteral("lost the child %1").arg(arguments.first());
        return run;
    }
    run.cpu = cpuSeconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        run.error = QStringLiteral("%1 failed:\n%2").arg(arguments.join(QLatin1Char(' ')), tail(log));
    }
    return run;
}

// Wall time of a program run to its end, with this process's event loop running meanwhile (the sample server
// lives in it). Nothing when it fails.
std::optional<double> timeProgram(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    process.start(arguments.first(), arguments.mid(1));
    loop.exec();
    const double elapsed = timer.nsecsElapsed() / 1e9;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("%1 did not finish").arg(arguments.join(QLatin1Char(' ')));
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromUtf8(process.readAllStandardError()).trimmed());
        return std::nullopt;
    }
    return elapsed;
}

// Plays the first playSeconds of the file; the CPU time of this whole process meanwhile, from creating the
// player to destroying it.
std::optional<double> playFile(const QString &path, QString *error, double rate = 1.0)
{
    const double before = ownCpuSeconds();
    {
        std::unique_ptr<AudioFilePlayer> player = AudioFilePlayer::create(path, error);
        if (!player) {
            return std::nullopt;
        }
        player->setRate(rate);
        if (!player->play()) {
            *error = player->lastError();
            return std::nullopt;
        }
        QEventLoop loop;
        bool failed = false;
        QObject::connect(player.get(), &AudioFilePlayer::finishedPlaying, &loop, [&] {
            failed = true;
            loop.quit();
        });
        QObject::connect(player.get(), &AudioFilePlayer::decodeErrorOccurred, &loop,
                         [&](const QString &message) {
                             *error = message;
                             failed = true;
                             loop.quit();
                         });
        // The played position is what the sink has played; a coarse poll costs next to nothing.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (player->currentTime() >= playSeconds) {
                loop.quit();
            }
        });
        poll.start(100);
        QTimer::singleShot(int((playSeconds + 30) * 1000), &loop, [&] {
            *error = QStringLiteral("the player did not reach %1 s").arg(playSeconds);
            failed = true;
            loop.quit();
        });
        loop.exec();
        if (failed) {
            if (error->isEmpty()) {
                *error = QStringLiteral("the player stopped early");
            }
            return std::nullopt;
        }
        player->stop();
    }
    return ownCpuSeconds() - before;
}

// Seconds from start() to the first audio heard: the streamer turns to playing when the sink's played count
// first moves, which is also when its progress first passes 0.
std::optional<double> startStream(const QUrl &url, QString *error)
{
    AudioStreamer streamer(url);
    QEventLoop loop;
    QElapsedTimer timer;
    std::optional<double> heard;
    QObject::connect(&streamer, &AudioStreamer::stateChanged, &loop, [&] {
        if (!heard && (streamer.isPlaying() || streamer.state() == AudioStreamer::State::Draining)) {
            heard = timer.nsecsElapsed() / 1e9;
            loop.quit();
        } else if (streamer.isIdle()) {
            loop.quit();
        }
    });
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    timer.start();
    streamer.start();
    loop.exec();
    if (!heard) {
        *error = QStringLiteral("the stream %1 was not heard").arg(url.toString());
    }
    // Wind down to idle, so that the next round finds the server and the sink quiet.
    QObject::connect(&streamer, &AudioStreamer::stateChanged, &loop, [&] {
        if (streamer.isIdle()) {
            loop.quit();
        }
    });
    streamer.stop();
    if (!streamer.isIdle()) {
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return heard;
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
    QCoreApplication app(argc, argv);
    // One log line per request of the sample server would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("harkwell.sampleserver.info=false"));
    QTemporaryDir dir;
    const QString file = QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR "/") + longTrack;
    if (!dir.isValid() || !QFile::exists(file)) {
        out << "missing " << file << " (build the sample content first) or no temporary folder\n";
        return 1;
    }
    out << "sound server: " << pulse.description() << "\n";
    out.flush();

    // 1. Both play the same minute at the same time, each into the null sink.
    ChildRun baseline;
    const QString log = dir.filePath(QStringLiteral("ffmpeg-play.log"));
    std::thread baselineThread([&] {
        baseline = runMeasured({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-re"),
                                QStringLiteral("-i"), file, QStringLiteral("-t"),
                                QString::number(playSeconds), QStringLiteral("-f"), QStringLiteral("pulse"),
                                QStringLiteral("-device"), pulse.sinkName(), QStringLiteral("x")},
                               log);
    });
    const std::optional<double> ours = playFile(file, &error);
    baselineThread.join();
    if (!ours || !baseline.ok) {
        out << "playing " << file << " failed: " << (ours ? baseline.error : error) << "\n";
        return 1;
    }
    const double playRatio = *ours / baseline.cpu;
    out << QStringLiteral("playing %1 s of %2 into %3 (CPU time, user + system)\n")
               .arg(playSeconds)
               .arg(longTrack, pulse.sinkName());
    out << QStringLiteral("  AudioFilePlayer        %1 s\n").arg(*ours, 0, 'f', 3);
    out << QStringLiteral("  ffmpeg -re -f pulse    %1 s\n").arg(baseline.cpu, 0, 'f', 3);
    out << QStringLiteral("  ratio                  %1\n").arg(playRatio, 0, 'f', 3);
    out.flush();

    // 2. Start-up of a paced stream, rounds interleaved so that drift hits both sides alike.
    SampleServer server(QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR));
    if (!server.listen(0)) {
        out << "the sample server cannot listen: " << server.errorString() << "\n";
        return 1;
    }
    const QUrl url = server.url(QStringLiteral("/stream/") + longTrack);
    const QStringList versionCommand = {ffmpeg, QStringLiteral("-version")};
    const QStringList streamCommand = {ffmpeg,
                                       QStringLiteral("-nostdin"),
                                       QStringLiteral("-hide_banner"),
                                       QStringLiteral("-loglevel"),
                                       QStringLiteral("error"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("mp3"),
                                       QStringLiteral("-probesize"),
                                       QStringLiteral("2048"),
                                       QStringLiteral("-analyzeduration"),
                                       QStringLiteral("0"),
                                       QStringLiteral("-i"),
                                       url.toString(QUrl::FullyEncoded),
                                       QStringLiteral("-t"),
                                       QStringLiteral("0.1"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("null"),
                                       QStringLiteral("-")};
    std::vector<double> streamer, ffmpegStream, ffmpegVersion;
    for (int round = 0; round < streamRounds; ++round) {
        const auto version = timeProgram(versionCommand, &error);
        const auto probe = version ? timeProgram(streamCommand, &error) : std::nullopt;
        const auto heard = probe ? startStream(url, &error) : std::nullopt;
        if (!heard) {
            out << "stream start-up failed: " << error << "\n";
            return 1;
        }
        ffmpegVersion.push_back(*version);
        ffmpegStream.push_back(*probe);
        streamer.push_back(*heard);
    }
    const double oursStart = median(streamer);
    const double versionStart = median(ffmpegVersion);
    // FFmpeg's own start-up taken off; never below a millisecond, so that the ratio stays finite.
    const double ffmpegStart = std::max(median(ffmpegStream) - versionStart, 0.001);
    const double startRatio = oursStart / ffmpegStart;
    out << QStringLiteral("first audio of %1 (median of %2 rounds)\n").arg(url.path()).arg(streamRounds);
    out << QStringLiteral("  AudioStreamer, start to playing   %1 s\n").arg(oursStart, 0, 'f', 4);
    out << QStringLiteral("  ffmpeg -t 0.1 -f null, whole run  %1 s\n").arg(median(ffmpegStream), 0, 'f', 4);
    out << QStringLiteral("  ffmpeg -version                   %1 s\n").arg(versionStart, 0, 'f', 4);
    out << QStringLiteral("  ffmpeg less its start-up          %1 s\n").arg(ffmpegStart, 0, 'f', 4);
    out << QStringLiteral("  ratio                             %1\n").arg(startRatio, 0, 'f', 3);

    out << QStringLiteral("ratio audio %1\n").arg(std::sqrt(playRatio * startRatio), 0, 'f', 3);
    out.flush();

    // 3. The same minute of the book at 2.0x, both at the same time. FFmpeg's pulse output blocks while the
    // sink is full, so it plays at the pace of what is heard.
    ChildRun speedBaseline;
    const QString speedLog = dir.filePath(QStringLiteral("ffmpeg-speed.log"));
    std::thread speedThread([&] {
        speedBaseline = runMeasured({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                     QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                     QStringLiteral("-t"), QString::number(playSeconds), QStringLiteral("-af"),
                                     QStringLiteral("atempo=2"), QStringLiteral("-f"), QStringLiteral("pulse"),
                                     QStringLiteral("-device"), pulse.sinkName(), QStringLiteral("x")},
                                    speedLog);
    });
    const std::optional<double> oursFast = playFile(file, &error, 2.0);
    speedThread.join();
    if (!oursFast || !speedBaseline.ok) {
        out << "playing " << file << " at 2.0x failed: " << (oursFast ? speedBaseline.error : error) << "\n";
        return 1;
    }
    const double speedRatio = *oursFast / speedBaseline.cpu;
    out << QStringLiteral("playing %1 s of %2 at 2.0x into %3 (CPU time, user + system)\n")
               .arg(playSeconds)
               .arg(longTrack, pulse.sinkName());
    out << QStringLiteral("  AudioFilePlayer, rate 2.0        %1 s\n").arg(*oursFast, 0, 'f', 3);
    out << QStringLiteral("  ffmpeg -af atempo=2 -f pulse     %1 s\n").arg(speedBaseline.cpu, 0, 'f', 3);
    out << QStringLiteral("ratio audio-speed %1\n").arg(speedRatio, 0, 'f', 3);
    return 0;
}
