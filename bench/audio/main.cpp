// The audio engine and the streaming screen beside FFmpeg, in the same run:
//  1. Playback CPU: user + system CPU time of playing the first minute of the one-hour sample track through
//     AudioFilePlayer into a PulseAudio null sink, against `ffmpeg -re -i FILE -t 60 -f pulse` on the same
//     file, both playing at the same time.
//  2. First audio: wall time from a cold process start to the process ending once its first audio has gone
//     to the sink, for a paced stream from the in-process sample server: this program started again with
//     --first-audio (ends when the streamer turns to playing) against `ffmpeg -i URL -t 0.1 -f pulse`
//     (ends once it has written 0.1 s to the sink); medians of a few interleaved rounds.
//  3. Streaming screen CPU: the CPU time of a process showing StreamingPlayerViewController (offscreen) over
//     a paced stream for 60 s, against `ffmpeg -re -i URL -t 60 -f pulse` on the same URL, all at the same
//     time; the engine alone (AudioStreamer, no screen) runs beside them for reference. Each side's CPU is
//     that of its own process (wait4).
//  4. Playback CPU at 2.0x: the same first minute of book time at rate 2.0 (pitch kept, FFmpeg's atempo filter
//     in the decode pipeline) into the null sink, against `ffmpeg -t 60 -i FILE -af atempo=2 -f pulse` (-t as
//     an input option: the same minute of book time), both at the same time.
//  5. Stalls: AudioStreamer, in a process of its own, on the track served at its real-time rate with a pause
//     of the server after every two seconds of audio, until it plays again after its tenth stall: the pauses
//     it showed over the stalls the server made, and its resident size after the tenth stall over that after
//     the first.
// Prints the figures and one ratio line per measurement (ours over FFmpeg's, or over the baseline named).

#include "PulseServer.h"
#include "SampleServer.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioStreamer.h"
#include "app/Singleton.h"
#include "player/StreamingPlayerViewController.h"

#include <QApplication>
#include <QWidget>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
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
constexpr int screenSeconds = 60;
const QString ffmpeg = QStringLiteral(HARKWELL_FFMPEG);
const QString longTrack = QStringLiteral("bench/one-hour.mp3");

// The stalls: the long track (24 kbit/s, 3000 bytes a second) sent at its real-time rate, so the buffer never
// runs ahead of the sound, with a pause of 2.4 s after every 2 s of audio. The refill after a stall grows as
// it does by default (doubled after each stall up to five times the first) but at a fifth of the scale, 0.4 s
// up to 2 s: each pause of the server then outlasts what the streamer holds and empties it, ten times in
// about a minute, where stalls longer than the 10 s the default refill reaches would take minutes. A tenth of
// the scale would be too fine: the MP3 demuxer hands over 1024-byte packets, a third of a second of this
// track each, and a 0.2 s refill runs dry between two of them.
constexpr int stallsWanted = 10;
constexpr int stallBytesEvery = 6000;
constexpr int stallMs = 2400;
constexpr int trackBytesPerSecond = 3000;
constexpr double stallFirstRefill = 0.4;
constexpr double stallMostRefill = 2.0;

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
std::optional<double> playFile(const QString &path, QString *error, double rate = 1.0, double until = playSeconds)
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
            if (player->currentTime() >= until) {
                loop.quit();
            }
        });
        poll.start(100);
        QTimer::singleShot(int((until + 30) * 1000), &loop, [&] {
            *error = QStringLiteral("the player did not reach %1 s").arg(until);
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

// Child mode --first-audio URL: exits 0 as soon as the stream's first audio is heard, 1 when it is not.
int firstAudioChild(int argc, char **argv, const QUrl &url)
{
    QCoreApplication app(argc, argv);
    AudioStreamer streamer(url);
    QObject::connect(&streamer, &AudioStreamer::stateChanged, &app, [&] {
        if (streamer.isPlaying() || streamer.state() == AudioStreamer::State::Draining) {
            // The measurement ends here: no tear-down, which is not part of it (and which the sound
            // server's client library now and then trips over in a process this short).
            std::fflush(nullptr);
            _exit(0);
        } else if (streamer.isIdle()) {
            app.quit();
        }
    });
    QTimer::singleShot(15000, &app, &QCoreApplication::quit);
    streamer.start();
    app.exec();
    return 1;
}

// Child mode --stream URL [--screen]: plays the stream for screenSeconds, alone or in the streaming screen
// shown in a window of the tablet's size; exits 0 when it played throughout.
int streamChild(int argc, char **argv, const QUrl &url, bool screen)
{
    std::unique_ptr<QCoreApplication> app;
    if (screen) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::unique_ptr<AudioStreamer> streamer;
    std::unique_ptr<StreamingPlayerViewController> player;
    std::unique_ptr<QWidget> window;
    if (screen) {
        SongInfo track{{QStringLiteral("name"), QStringLiteral("One hour")},
                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
                       {QStringLiteral("lyrics"), QStringLiteral("Words of the track.")},
                       {QStringLiteral("time"), QStringLiteral("60:00")},
                       {QStringLiteral("size"), QStringLiteral("10.3")}};
        AudiobookInfo book{{QStringLiteral("name"), QStringLiteral("Benchmark book")},
                           {QStringLiteral("elements"), QVariantMap{{QStringLiteral("song0"), track}}}};
        Singleton::sharedVars()->setInfoAudioDictionary(book);
        window = std::make_unique<QWidget>();
        window->resize(768, 1004);
        player = std::make_unique<StreamingPlayerViewController>();
        QWidget *view = player->view();
        view->setParent(window.get());
        view->setGeometry(window->rect());
        window->show();
        player->viewDidAppear(false);
    } else {
        streamer = std::make_unique<AudioStreamer>(url);
        streamer->start();
    }
    AudioStreamer *watched = screen ? player->streamer() : streamer.get();
    if (!watched) {
        return 1;
    }
    bool stopped = false;
    QObject::connect(watched, &AudioStreamer::stateChanged, app.get(), [&] {
        if (watched->isIdle()) {
            stopped = true;
            app->quit();
        }
    });
    QTimer::singleShot(screenSeconds * 1000, app.get(), &QCoreApplication::quit);
    app->exec();
    const bool played = !stopped && watched->progress() > screenSeconds - 5;
    player.reset();
    window.reset();
    streamer.reset();
    return played ? 0 : 1;
}

// The resident size of this process and its parts, in kB, from /proc/self/status.
std::map<QByteArray, qint64> residentKb()
{
    std::map<QByteArray, qint64> sizes;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return sizes;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        for (const char *name : {"VmRSS", "RssAnon", "RssFile", "RssShmem"}) {
            if (line.startsWith(QByteArray(name) + ':')) {
                sizes[name] = line.mid(int(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLongLong();
            }
        }
    }
    return sizes;
}

// The index of this process's stream on the sound server, or -1 (pactl's JSON list of sink inputs).
int sinkInputOnce();
int ownSinkInput()
{
    // The stream shows on the server a moment after the first sound at the latest.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const int index = sinkInputOnce(); index >= 0) {
            return index;
        }
        QThread::msleep(50);
    }
    return -1;
}

int sinkInputOnce()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("-f"), QStringLiteral("json"),
                                          QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        return -1;
    }
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QJsonArray inputs = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    for (const QJsonValue &input : inputs) {
        const QJsonObject object = input.toObject();
        if (object.value(QStringLiteral("properties"))
                .toObject()
                .value(QStringLiteral("application.process.id"))
                .toString() == pid) {
            return object.value(QStringLiteral("index")).toInt(-1);
        }
    }
    return -1;
}

// Child mode --stalls URL: plays the stalling stream until it plays again after its tenth stall. Prints
// "tenth-refill" the moment it does (the parent then reads the server's count), then its figures, one
// "name value" a line. Exits 0 when it got that far.
int stallsChild(int argc, char **argv, const QUrl &url)
{
    QCoreApplication app(argc, argv);
    AudioStreamer streamer(url);
    streamer.setRefillThresholds(stallFirstRefill, stallMostRefill);
    QElapsedTimer clock;
    bool played = false;
    bool pausedNow = false;
    int pauses = 0;
    int firstOutput = -1;
    int lastOutput = -1;
    std::map<QByteArray, qint64> afterFirst;
    std::map<QByteArray, qint64> afterTenth;
    bool done = false;
    QObject::connect(&streamer, &AudioStreamer::stateChanged, &app, [&] {
        const AudioStreamer::State state = streamer.state();
        if (state == AudioStreamer::State::Playing) {
            pausedNow = false;
            if (!played) {
                played = true;
                // Before the first stall, so that running pactl is out of the measured window.
                firstOutput = ownSinkInput();
            } else if (streamer.stallCount() == 1 && afterFirst.empty()) {
                afterFirst = residentKb();
            } else if (streamer.stallCount() >= stallsWanted && !done) {
                afterTenth = residentKb();
                std::printf("tenth-refill\n");
                std::fflush(stdout);
                lastOutput = ownSinkInput();
                done = true;
                app.quit();
            }
        } else if (played &&
                   (state == AudioStreamer::State::Buffering || state == AudioStreamer::State::Paused)) {
            // One pause however many changes report it: only a change into the paused state counts.
            if (!pausedNow) {
                ++pauses;
            }
            pausedNow = true;
        } else if (streamer.isIdle()) {
            app.quit();
        }
    });
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    clock.start();
    streamer.start();
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int outputStalls = streamer.stallCount();
    const double threshold = streamer.refillThreshold();
    const double progress = streamer.progress();
    streamer.stop();
    if (!done || afterFirst.empty()) {
        std::fprintf(stderr, "the stream did not come back from %d stalls (%d seen)\n", stallsWanted,
                     outputStalls);
        return 1;
    }
    std::printf("pauses %d\noutput-stalls %d\nrefill-threshold %f\nplayed %f\nseconds %f\n", pauses,
                outputStalls, threshold, progress, seconds);
    std::printf("same-output %d\n", firstOutput >= 0 && firstOutput == lastOutput ? 1 : 0);
    for (const auto &[name, kb] : afterFirst) {
        std::printf("first-%s %lld\ntenth-%s %lld\n", name.constData(), static_cast<long long>(kb),
                    name.constData(), static_cast<long long>(afterTenth[name]));
    }
    std::fflush(stdout);
    return 0;
}

struct StallRun
{
    bool ok = false;
    QString error;
    int serverStalls = -1; // made by the server by the time the child played again after its tenth
    std::map<QString, double> figures;
};

// Runs the stall child to its end with this process's event loop (and the sample server in it) running.
StallRun runStalls(const QString &self, const QUrl &url, const SampleServer &server)
{
    StallRun run;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    QByteArray output;
    QByteArray errors;
    const int before = server.stallsMade();
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        output += process.readAllStandardOutput();
        if (run.serverStalls < 0 && output.contains("tenth-refill\n")) {
            run.serverStalls = server.stallsMade() - before;
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { errors += process.readAllStandardError(); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(150000, &loop, &QEventLoop::quit);
    process.start(self, {QStringLiteral("--stalls"), url.toString(QUrl::FullyEncoded)});
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        run.error = QStringLiteral("the stalling stream did not finish");
        return run;
    }
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || run.serverStalls < 0) {
        errors += process.readAllStandardError();
        run.error = QString::fromUtf8(errors.right(2000)).trimmed();
        return run;
    }
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2) {
            run.figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
        }
    }
    run.ok = run.figures.count(QStringLiteral("pauses")) && run.figures[QStringLiteral("first-VmRSS")] > 0;
    if (!run.ok) {
        run.error = QStringLiteral("the stalling stream's figures are missing");
    }
    return run;
}

// Runs the programs side by side to their ends, each measured alone (wait4), with this process's event loop
// running meanwhile (the sample server lives in it).
std::vector<ChildRun> runSideBySide(const std::vector<QStringList> &commands, const QTemporaryDir &dir)
{
    std::vector<ChildRun> runs(commands.size());
    std::vector<std::thread> threads;
    std::atomic<int> left{int(commands.size())};
    for (size_t i = 0; i < commands.size(); ++i) {
        threads.emplace_back([&, i] {
            runs[i] = runMeasured(commands[i], dir.filePath(QStringLiteral("side-%1.log").arg(i)));
            --left;
        });
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (left.load() == 0) {
            loop.quit();
        }
    });
    poll.start(50);
    loop.exec();
    for (std::thread &t : threads) {
        t.join();
    }
    return runs;
}

} // namespace

// Mode --play SECONDS RATE: plays the first SECONDS of book time of the long track at RATE alone and prints
// the CPU time it took, for a profiler to watch one playback without the rest of the run.
int playChild(int argc, char **argv, double seconds, double rate)
{
    QTextStream out(stdout);
    PulseServer pulse;
    QString error;
    if (!pulse.ensure(&error)) {
        out << "no PulseAudio server to play into: " << error << "\n";
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QString file = QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR "/") + longTrack;
    const std::optional<double> cpu = playFile(file, &error, rate, seconds);
    if (!cpu) {
        out << "playing " << file << " failed: " << error << "\n";
        return 1;
    }
    out << QStringLiteral("played %1 s of book time at %2: %3 s CPU\n").arg(seconds).arg(rate).arg(*cpu, 0, 'f', 3);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--play") == 0) {
        return playChild(argc, argv, std::atof(argv[2]), std::atof(argv[3]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--first-audio") == 0) {
        return firstAudioChild(argc, argv, QUrl(QString::fromUtf8(argv[2])));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--stalls") == 0) {
        return stallsChild(argc, argv, QUrl(QString::fromUtf8(argv[2])));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--stream") == 0) {
        return streamChild(argc, argv, QUrl(QString::fromUtf8(argv[2])),
                           argc >= 4 && std::strcmp(argv[3], "--screen") == 0);
    }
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

    // 2. First audio of a paced stream, both from a cold process start; rounds interleaved so that drift hits
    // both sides alike.
    SampleServer server(QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR));
    if (!server.listen(0)) {
        out << "the sample server cannot listen: " << server.errorString() << "\n";
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QUrl url = server.url(QStringLiteral("/stream/") + longTrack);
    const QString address = url.toString(QUrl::FullyEncoded);
    const QStringList oursCommand = {self, QStringLiteral("--first-audio"), address};
    const QStringList ffmpegCommand = {ffmpeg,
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
                                       address,
                                       QStringLiteral("-t"),
                                       QStringLiteral("0.1"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("pulse"),
                                       QStringLiteral("-device"),
                                       pulse.sinkName(),
                                       QStringLiteral("x")};
    std::vector<double> oursFirst, ffmpegFirst;
    for (int round = 0; round < streamRounds; ++round) {
        const auto theirs = timeProgram(ffmpegCommand, &error);
        const auto ours = theirs ? timeProgram(oursCommand, &error) : std::nullopt;
        if (!ours) {
            out << "first audio failed: " << error << "\n";
            return 1;
        }
        ffmpegFirst.push_back(*theirs);
        oursFirst.push_back(*ours);
    }
    const double firstRatio = median(oursFirst) / median(ffmpegFirst);
    out << QStringLiteral("first audio of %1, cold process start to exit (median of %2 rounds)\n")
               .arg(url.path())
               .arg(streamRounds);
    out << QStringLiteral("  AudioStreamer (this program, --first-audio)  %1 s\n").arg(median(oursFirst), 0, 'f', 4);
    out << QStringLiteral("  ffmpeg -t 0.1 -f pulse                       %1 s\n").arg(median(ffmpegFirst), 0, 'f', 4);
    out << QStringLiteral("  ratio                                        %1\n").arg(firstRatio, 0, 'f', 3);
    out.flush();

    // 3. The streaming screen, the engine alone and FFmpeg, each its own process, on the same stream at once.
    const std::vector<ChildRun> runs = runSideBySide(
        {{self, QStringLiteral("--stream"), address, QStringLiteral("--screen")},
         {self, QStringLiteral("--stream"), address},
         {ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
          QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-i"), address, QStringLiteral("-t"),
          QString::number(screenSeconds), QStringLiteral("-f"), QStringLiteral("pulse"),
          QStringLiteral("-device"), pulse.sinkName(), QStringLiteral("x")}},
        dir);
    for (const ChildRun &run : runs) {
        if (!run.ok) {
            out << "streaming for " << screenSeconds << " s failed: " << run.error << "\n";
            return 1;
        }
    }
    const double screenRatio = runs[0].cpu / runs[2].cpu;
    out << QStringLiteral("streaming %1 s of %2 (CPU time of each process, user + system)\n")
               .arg(screenSeconds)
               .arg(url.path());
    out << QStringLiteral("  StreamingPlayerViewController, shown   %1 s\n").arg(runs[0].cpu, 0, 'f', 3);
    out << QStringLiteral("  AudioStreamer alone                    %1 s\n").arg(runs[1].cpu, 0, 'f', 3);
    out << QStringLiteral("  ffmpeg -re -f pulse                    %1 s\n").arg(runs[2].cpu, 0, 'f', 3);
    out << QStringLiteral("  ratio                                  %1\n").arg(screenRatio, 0, 'f', 3);
    out.flush();

    // 4. The same minute of the book at 2.0x, both at the same time. FFmpeg's pulse output blocks while the
    // sink is full, so it plays at the pace of what is heard. `-t` goes before `-i`, as an input option: 60 s
    // of the book read (30 s heard); after the input, it would count output time, twice the book.
    ChildRun speedBaseline;
    const QString speedLog = dir.filePath(QStringLiteral("ffmpeg-speed.log"));
    std::thread speedThread([&] {
        speedBaseline = runMeasured({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                     QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-t"),
                                     QString::number(playSeconds), QStringLiteral("-i"), file, QStringLiteral("-af"),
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
    out << QStringLiteral("  ffmpeg -t 60 -i -af atempo=2     %1 s\n").arg(speedBaseline.cpu, 0, 'f', 3);
    out << QStringLiteral("  ratio                            %1\n").arg(speedRatio, 0, 'f', 3);
    out.flush();

    // 5. Ten stalls of the server, the streamer in a process of its own so that nothing else of this one (the
    // sample server, what the measurements before left behind) is in its resident size.
    const QUrl stallUrl = server.url(QStringLiteral("/%1?rate=%2&stallEvery=%3&stallFor=%4")
                                         .arg(longTrack)
                                         .arg(trackBytesPerSecond)
                                         .arg(stallBytesEvery)
                                         .arg(stallMs));
    const StallRun stalls = runStalls(self, stallUrl, server);
    if (!stalls.ok) {
        out << "the stalling stream failed: " << stalls.error << "\n";
        return 1;
    }
    auto figure = [&stalls](const QString &name) {
        const auto found = stalls.figures.find(name);
        return found == stalls.figures.end() ? 0.0 : found->second;
    };
    const double pausesRatio = figure(QStringLiteral("pauses")) / std::max(1, stalls.serverStalls);
    const double rssRatio = figure(QStringLiteral("tenth-VmRSS")) / figure(QStringLiteral("first-VmRSS"));
    out << QStringLiteral(
               "stalls: %1, a pause of %2 ms after every %3 bytes (%4 s of audio), refills %5 s up to "
               "%6 s\n")
               .arg(stallUrl.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority))
               .arg(stallMs)
               .arg(stallBytesEvery)
               .arg(double(stallBytesEvery) / trackBytesPerSecond)
               .arg(stallFirstRefill)
               .arg(stallMostRefill);
    out << QStringLiteral("  stalls the server made                 %1\n").arg(stalls.serverStalls);
    out << QStringLiteral("  pauses the streamer showed             %1\n")
               .arg(figure(QStringLiteral("pauses")));
    out << QStringLiteral("  times its output ran dry               %1 (refill now %2 s)\n")
               .arg(figure(QStringLiteral("output-stalls")))
               .arg(figure(QStringLiteral("refill-threshold")));
    out << QStringLiteral("  one sound-server stream throughout     %1\n")
               .arg(figure(QStringLiteral("same-output")) > 0 ? QStringLiteral("yes") : QStringLiteral("no"));
    out << QStringLiteral("  played %1 s in %2 s\n")
               .arg(figure(QStringLiteral("played")), 0, 'f', 1)
               .arg(figure(QStringLiteral("seconds")), 0, 'f', 1);
    out << QStringLiteral("  resident size (kB)  after stall 1  after stall %1\n").arg(stallsWanted);
    for (const char *name : {"VmRSS", "RssAnon", "RssFile", "RssShmem"}) {
        const QString key = QString::fromLatin1(name);
        out << QStringLiteral("    %1 %2 %3\n")
                   .arg(key, -16)
                   .arg(figure(QStringLiteral("first-") + key), 13, 'f', 0)
                   .arg(figure(QStringLiteral("tenth-") + key), 14, 'f', 0);
    }
    out << QStringLiteral("  ratio pauses / stalls                  %1\n").arg(pausesRatio, 0, 'f', 3);
    out << QStringLiteral("  ratio resident size after / before     %1\n").arg(rssRatio, 0, 'f', 3);

    out << QStringLiteral("ratio audio-playback-cpu %1\n").arg(playRatio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-first-audio %1\n").arg(firstRatio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-stream-screen-cpu %1\n").arg(screenRatio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-speed %1\n").arg(speedRatio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-stall-pauses %1\n").arg(pausesRatio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-stall-rss %1\n").arg(rssRatio, 0, 'f', 3);
    return 0;
}
