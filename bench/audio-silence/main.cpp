// bench-audio-silence: the CPU time of playing 90 s of a book with pauses with Skip Silence on
// (AudioFilePlayer, silenceremove in its decode pipeline) into a PulseAudio null sink, against
// `ffmpeg -t 90 -i FILE -af <the same silenceremove> -f pulse` on the same file at the same time. Both stop
// at the same place of the book, so both filter and play the same audio; each hears about half of it, the
// pauses being cut.
//
// The book: 90 s of MP3 (22050 Hz mono, 32 kbit/s) made here by FFmpeg, a voice-like tone for 3 s then 3 s of
// quiet, over and over. Prints the figures and "ratio audio-silence VALUE" (ours over FFmpeg's).
#include "PulseServer.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/TempoFilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr double bookSeconds = 90;
const QString ffmpeg = QStringLiteral(HARKWELL_FFMPEG);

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

struct ChildRun
{
    bool ok = false;
    double cpu = 0;
    double wall = 0;
    QString error;
};

// Runs a program to its end: the CPU time of that child alone (wait4). Blocks; meant for a thread of its own.
ChildRun runMeasured(const QStringList &arguments, const QString &log)
{
    ChildRun run;
    std::vector<QByteArray> storage;
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.error = QStringLiteral("cannot start %1").arg(arguments.first());
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        run.error = QStringLiteral("lost the child");
        return run;
    }
    run.wall = clock.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        run.error = QStringLiteral("%1 failed: %2").arg(arguments.join(QLatin1Char(' ')),
                                                        QString::fromUtf8(file.readAll().right(2000)));
    }
    return run;
}

// Plays the file (with Skip Silence on or off) until `until` seconds of it have gone by; the CPU time of this
// whole process meanwhile, from creating the player to destroying it.
std::optional<double> playFile(const QString &path, bool skipSilence, double until, QString *error, double *wall,
                               double *cut)
{
    const double before = ownCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
        std::unique_ptr<AudioFilePlayer> player = AudioFilePlayer::create(path, error);
        if (!player)
            return std::nullopt;
        player->setSkipSilence(skipSilence);
        if (!player->play()) {
            *error = player->lastError();
            return std::nullopt;
        }
        QEventLoop loop;
        bool failed = false;
        QObject::connect(player.get(), &AudioFilePlayer::decodeErrorOccurred, &loop, [&](const QString &message) {
            *error = message;
            failed = true;
            loop.quit();
        });
        // The stopping point is the first look at or past the end, ten looks a second near it as before; further
        // away the looks are fewer, since each wakes this process and counts in its CPU time. A look no nearer
        // than the distance left allows cannot pass the end: the book runs at most about 1.7 times as fast as
        // it is heard (3 s of tone, then 3 s of quiet cut to 0.5 s, a jump of 2.5 s), so a quarter of the
        // distance past the last 5 s, at most a second, stays short of it.
        QTimer poll;
        poll.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            const double left = until - 0.05 - player->currentTime();
            if (left <= 0 || !player->isPlaying()) {
                loop.quit();
                return;
            }
            poll.start(std::clamp(int((left - 5) * 1000 / 4), 100, 1000));
        });
        poll.start(100);
        QTimer::singleShot(int((until + 30) * 1000), &loop, [&] {
            *error = QStringLiteral("the player did not reach %1 s").arg(until);
            failed = true;
            loop.quit();
        });
        loop.exec();
        if (failed)
            return std::nullopt;
        *cut = player->silenceSkipped();
        player->stop();
    }
    *wall = clock.nsecsElapsed() / 1e9;
    return ownCpuSeconds() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QTextStream out(stdout);
    PulseServer pulse;
    QString error;
    if (!pulse.ensure(&error)) {
        out << "no PulseAudio server to play into: " << error << "\n";
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("pauses.mp3"));
    const QStringList make = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("aevalsrc=if(lt(mod(t\\,6)\\,3)\\,0.4*sin(2*PI*220*t)*(1+0.5*sin(2*PI*4*t))\\,0)"
                                             ":s=22050:d=%1")
                                  .arg(bookSeconds + 5),
                              QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                              QStringLiteral("-b:a"), QStringLiteral("32k"), book};
    if (!dir.isValid() || QProcess::execute(ffmpeg, make) != 0) {
        out << "cannot make the book with " << ffmpeg << "\n";
        return 1;
    }
    out << "sound server: " << pulse.description() << "\n";
    out.flush();

    const QString filter = TempoFilter::silenceDescription();
    ChildRun baseline;
    std::thread baselineThread([&] {
        baseline = runMeasured({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-t"),
                                QString::number(bookSeconds), QStringLiteral("-i"), book, QStringLiteral("-af"), filter,
                                QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-device"), pulse.sinkName(),
                                QStringLiteral("x")},
                               dir.filePath(QStringLiteral("ffmpeg.log")));
    });
    double wall = 0;
    double cut = 0;
    const std::optional<double> ours = playFile(book, true, bookSeconds, &error, &wall, &cut);
    baselineThread.join();
    if (!ours || !baseline.ok) {
        out << "playing " << book << " failed: " << (ours ? baseline.error : error) << "\n";
        return 1;
    }
    // For reference: the player alone, without the filter, for as long as it was heard with it.
    double plainWall = 0;
    double none = 0;
    const std::optional<double> plain = playFile(book, false, wall, &error, &plainWall, &none);
    const double ratio = *ours / baseline.cpu;
    out << QStringLiteral("playing %1 s of a book with pauses, Skip Silence on, into %2 (-af %3)\n")
               .arg(bookSeconds)
               .arg(pulse.sinkName(), filter);
    out << QStringLiteral("  AudioFilePlayer        %1 s CPU, %2 s heard, %3 s of pauses cut\n")
               .arg(*ours, 0, 'f', 3)
               .arg(wall, 0, 'f', 1)
               .arg(cut, 0, 'f', 1);
    out << QStringLiteral("  ffmpeg -f pulse        %1 s CPU, %2 s heard\n").arg(baseline.cpu, 0, 'f', 3).arg(baseline.wall, 0, 'f', 1);
    if (plain)
        out << QStringLiteral("  (AudioFilePlayer without the filter, %1 s heard: %2 s CPU)\n")
                   .arg(plainWall, 0, 'f', 1)
                   .arg(*plain, 0, 'f', 3);
    out << QStringLiteral("  ratio                  %1\n").arg(ratio, 0, 'f', 3);
    out << QStringLiteral("ratio audio-silence %1\n").arg(ratio, 0, 'f', 3);
    return 0;
}
