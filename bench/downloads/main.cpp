// The download engine against curl. A 12-track book of 10 MiB files, then a one-file book of 500 MiB, is served on loopback by a real static
// web server started here with its own configuration and port (lighttpd, else nginx, else python3 -m
// http.server); the engine fetches it into a temporary download root (four at a time, each file synced and
// moved into place), and `curl --parallel --parallel-max 4` fetches the same files to disk, in alternating
// order, three runs each. Prints the medians of throughput and CPU seconds per GB for both, the engine's peak
// RSS during its runs, and "ratio downloads <engine wall time / curl wall time>". Since the engine syncs each
// file to disk before it reports it done and curl does not, it also prints curl followed by a sync of its
// files.
//
// The engine's time runs from its start to the moment the last file is in place (the completion notice); the
// 0.7 s notice and the recording in the library come after and are not counted.
#include "app/Common.h"
#include "downloads/DownloadEngine.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/ModelDataCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A book measured: how many files of what size, in which folder of the server.
struct Shape
{
    const char *folder;
    int trackCount;
    qint64 trackBytes;
};
constexpr Shape shapes[] = {{"book", 12, qint64(10) << 20}, {"big", 1, qint64(500) << 20}};
constexpr int runs = 3;

struct Figures
{
    double wall = 0;
    // curl's wall time with a sync of its files after it, for a like-for-like comparison with the engine,
    // which syncs every file before it reports it done.
    double wallWithSync = 0;
    double cpu = 0;
    double peakRssMiB = 0;
};

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resets the process's peak resident size, so that VmHWM tells the peak of one run.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForPort(quint16 port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Starts the first web server found; returns its name, or an empty text.
QString startServer(QProcess &server, const QString &work, const QString &www, quint16 port)
{
    const QString lighttpd =
        QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {"/usr/sbin", "/usr/bin"});
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"});
    QString name;
    if (!lighttpd.isEmpty()) {
        const QString conf = work + QStringLiteral("/lighttpd.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(
            QStringLiteral("server.document-root = \"%1\"\nserver.bind = \"127.0.0.1\"\nserver.port = %2\n"
                           "server.errorlog = \"%3/lighttpd-error.log\"\n"
                           "mimetype.assign = (\".mp3\" => \"audio/mpeg\")\n")
                .arg(www)
                .arg(port)
                .arg(work)
                .toUtf8());
        file.close();
        server.start(lighttpd, {"-D", "-f", conf});
        name = QStringLiteral("lighttpd");
    } else if (!nginx.isEmpty()) {
        const QString conf = work + QStringLiteral("/nginx.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral(
                       "daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/nginx-error.log;\n"
                       "events {}\nhttp {\n access_log off;\n sendfile on;\n types { audio/mpeg mp3; }\n"
                       " client_body_temp_path %1/t1; proxy_temp_path %1/t2; fastcgi_temp_path %1/t3;\n"
                       " uwsgi_temp_path %1/t4; scgi_temp_path %1/t5;\n"
                       " server { listen 127.0.0.1:%2; root %3; }\n}\n")
                       .arg(work)
                       .arg(port)
                       .arg(www)
                       .toUtf8());
        file.close();
        server.start(nginx, {"-p", work, "-e", work + "/nginx-error.log", "-c", conf});
        name = QStringLiteral("nginx");
    } else {
        server.setWorkingDirectory(www);
        server.start(QStringLiteral("python3"),
                     {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
        name = QStringLiteral("python3 -m http.server (neither lighttpd nor nginx is installed)");
    }
    return server.waitForStarted(5000) && waitForPort(port) ? name : QString();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

Figures runEngine(const Shape &shape, const QString &baseUrl, ManagedObjectContext *store)
{
    const int trackCount = shape.trackCount;
    QVariantMap elements;
    for (int i = 0; i < trackCount; ++i) {
        const QString file = QStringLiteral("track_%1.mp3").arg(i + 1, 2, 10, QChar('0'));
        elements.insert(
            QStringLiteral("song%1").arg(i),
            QVariantMap{{"name", file}, {"time", "10:00"}, {"size", "10"}, {"url", baseUrl + file}});
    }
    const QVariantMap book{{"key", "audiobook0"}, {"name", "Bench Book"},
                           {"author", "Bench"},   {"number", QString::number(trackCount)},
                           {"size", "120"},       {"folderdown", "bench_book"},
                           {"elements", elements}};
    QDir(Common::getDocumentsDirectory() + QStringLiteral("/bench_book")).removeRecursively();

    DownloadEngine engine;
    engine.setManagedObjectContext(store);
    engine.setListDownload({book});
    QEventLoop loop;
    bool failed = false;
    QObject::connect(&engine, &DownloadEngine::entryCompleted, &loop, &QEventLoop::quit);
    QObject::connect(&engine, &DownloadEngine::failureAnnounced, &loop, [&] {
        failed = true;
        loop.quit();
    });
    resetPeakRss();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    engine.loadDownload();
    loop.exec();
    Figures figures;
    figures.wall = double(clock.nsecsElapsed()) / 1e9;
    figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    figures.peakRssMiB = peakRssMiB();
    if (failed) {
        std::fprintf(stderr, "the engine failed\n");
        std::exit(1);
    }
    QEventLoop recorded;
    QObject::connect(&engine, &DownloadEngine::entryRecorded, &recorded, &QEventLoop::quit);
    QTimer::singleShot(5000, &recorded, &QEventLoop::quit);
    recorded.exec();
    return figures;
}

Figures runCurl(const Shape &shape, const QString &baseUrl, const QString &target)
{
    const int trackCount = shape.trackCount;
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QStringList arguments = {
        "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "4"};
    for (int i = 0; i < trackCount; ++i) {
        const QString file = QStringLiteral("track_%1.mp3").arg(i + 1, 2, 10, QChar('0'));
        arguments << "-o" << target + "/" + file << baseUrl + file;
    }
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    Figures figures;
    figures.wall = double(clock.nsecsElapsed()) / 1e9;
    figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    QStringList files;
    for (int i = 0; i < trackCount; ++i)
        files << target + QStringLiteral("/track_%1.mp3").arg(i + 1, 2, 10, QChar('0'));
    QProcess sync;
    sync.start(QStringLiteral("sync"), files);
    sync.waitForFinished(60000);
    figures.wallWithSync = double(clock.nsecsElapsed()) / 1e9;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // Every folder of the player inside the run's own folder.
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(variable, (work.path() + "/" + variable).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell"));

    const QString www = work.path() + QStringLiteral("/www");
    for (const Shape &shape : shapes) {
        const QString folder = www + QStringLiteral("/") + QLatin1String(shape.folder);
        QDir().mkpath(folder);
        QByteArray block(shape.trackBytes, Qt::Uninitialized);
        for (int i = 0; i < shape.trackCount; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QFile file(folder + QStringLiteral("/track_%1.mp3").arg(i + 1, 2, 10, QChar('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
                return 1;
        }
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    const quint16 port = freePort();
    const QString serverName = startServer(server, work.path(), www, port);
    if (serverName.isEmpty()) {
        std::fprintf(stderr, "no web server could be started\n");
        return 1;
    }

    // The library the engine records each run in, as the application opens it.
    ModelDataCenter::registerEntityClasses();
    ManagedObjectModel model;
    if (!model.loadFromFile(
            ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))))
        return 1;
    PersistentStoreCoordinator coordinator(&model);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(data) || !coordinator.addPersistentStore(data + QStringLiteral("/Harkwell.sqlite")))
        return 1;
    ManagedObjectContext store;
    store.setPersistentStoreCoordinator(&coordinator);

    for (const Shape &shape : shapes) {
        const int trackCount = shape.trackCount;
        const qint64 trackBytes = shape.trackBytes;
        const QString baseUrl = QStringLiteral("http://127.0.0.1:%1/%2/").arg(port).arg(QLatin1String(shape.folder));
        // One untimed round first, so that both sides meet a warm server and page cache.
        runEngine(shape, baseUrl, &store);
        runCurl(shape, baseUrl, work.path() + QStringLiteral("/curl"));
        QList<double> ourWall, ourCpu, ourRss, curlWall, curlCpu, curlSyncedWall;
        for (int run = 0; run < runs; ++run) {
            const Figures ours = runEngine(shape, baseUrl, &store);
            const Figures theirs = runCurl(shape, baseUrl, work.path() + QStringLiteral("/curl"));
            ourWall << ours.wall;
            ourCpu << ours.cpu;
            ourRss << ours.peakRssMiB;
            curlWall << theirs.wall;
            curlCpu << theirs.cpu;
            curlSyncedWall << theirs.wallWithSync;
            std::printf("run %d: engine %.3f s, %.3f CPU s, peak RSS %.1f MiB; curl %.3f s, %.3f CPU s, with "
                        "sync %.3f s\n",
                        run + 1, ours.wall, ours.cpu, ours.peakRssMiB, theirs.wall, theirs.cpu,
                        theirs.wallWithSync);
        }
        const double gigabytes = double(trackCount) * double(trackBytes) / 1e9;
        const double megabytes = double(trackCount) * double(trackBytes) / 1e6;
        std::printf("server: %s; %d files of %lld MiB, medians of %d runs\n", qPrintable(serverName), trackCount,
                    trackBytes >> 20, runs);
        std::printf("throughput: engine %.0f MB/s, curl %.0f MB/s (engine/curl %.2f, goal >= 0.9)\n",
                    megabytes / median(ourWall), megabytes / median(curlWall),
                    median(curlWall) / median(ourWall));
        std::printf(
            "throughput with the files synced: engine %.0f MB/s, curl then sync %.0f MB/s (engine/curl %.2f)\n",
            megabytes / median(ourWall), megabytes / median(curlSyncedWall),
            median(curlSyncedWall) / median(ourWall));
        std::printf("CPU per GB: engine %.3f s, curl %.3f s (engine/curl %.2f, goal <= 1.5)\n",
                    median(ourCpu) / gigabytes, median(curlCpu) / gigabytes, median(ourCpu) / median(curlCpu));
        std::printf("engine peak RSS: %.1f MiB (largest of the runs %.1f MiB)\n", median(ourRss),
                    *std::max_element(ourRss.cbegin(), ourRss.cend()));
        std::printf("ratio downloads%s %.3f\n", shape.trackCount == 1 ? "-one-file" : "", median(ourWall) / median(curlWall));
    }
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return 0;
}
