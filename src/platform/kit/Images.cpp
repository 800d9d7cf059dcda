#include "Images.h"

#include "platform/system/ThreadHandOver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmapCache>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <memory>

namespace Images {

namespace {

// The resources do not change while the program runs: each name is looked up once.
QString resourcePath(const QString &name)
{
    if (name.isEmpty())
        return {};
    static QHash<QString, QString> resolved;
    if (auto found = resolved.constFind(name); found != resolved.constEnd())
        return *found;
    QString path = QStringLiteral(":/images/") + name;
    if (!QFile::exists(path)) {
        path += QStringLiteral(".png");
        if (!QFile::exists(path))
            path.clear();
    }
    resolved.insert(name, path);
    return path;
}

// The resources' drawings are read as the PNG files they are: left to guess, Qt loads each of its other image
// plugins (and the libraries they link) to ask whether it reads the file. A file of a folder may be named
// for another format than its own, and is guessed. Safe on any thread.
QImage readImage(const QString &path)
{
    QImageReader reader(path);
    if (path.startsWith(QLatin1String(":/")) && path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
    return reader.read();
}

// A read started ahead of use. Whoever comes first does it: the worker, or the main thread when it needs the
// picture before the worker got to it (the pool may be busy with a long read of its own).
struct AheadRead
{
    explicit AheadRead(QString from) : path(std::move(from)), image(promise.get_future().share()) {}
    bool claimAndRead()
    {
        if (claimed.exchange(true))
            return false;
        QImage image = readImage(path);
        // The picture reaches the other thread under the future's lock, which the thread sanitizer may not
        // see; this read's address names the hand-over.
        ThreadHandOver::release(this);
        promise.set_value(std::move(image));
        return true;
    }
    const QString path;
    std::atomic<bool> claimed{false};
    std::promise<QImage> promise;
    std::shared_future<QImage> image;
};

// Main thread only, keyed as the pixmap cache is.
QHash<QString, std::shared_ptr<AheadRead>> &readsAhead()
{
    static QHash<QString, std::shared_ptr<AheadRead>> reads;
    return reads;
}

// One thread, taking the reads in the order asked for: the pictures of a start are few and small, and
// a thread each would cost more than it saves.
QThreadPool &aheadPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

void readAhead(const QString &key, const QString &path)
{
    QPixmap cached;
    if (readsAhead().contains(key) || QPixmapCache::find(key, &cached))
        return;
    auto read = std::make_shared<AheadRead>(path);
    readsAhead().insert(key, read);
    // The pool's queue hands the task over under a lock inside Qt: named for the thread sanitizer too, once
    // the task is made.
    static char taskHandOver;
    QRunnable *task = QRunnable::create([read] {
        ThreadHandOver::acquire(&taskHandOver);
        read->claimAndRead();
    });
    ThreadHandOver::release(&taskHandOver);
    aheadPool().start(task);
}

QPixmap cachedPixmap(const QString &key, const QString &path)
{
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    if (const auto ahead = readsAhead().take(key)) {
        if (!ahead->claimAndRead())
            ahead->image.wait();
        ThreadHandOver::acquire(ahead.get());
        pixmap = QPixmap::fromImage(ahead->image.get());
    } else {
        pixmap = QPixmap::fromImage(readImage(path));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The file `name` in `folder`, when it is a plain file name of that folder (not a path, "..", a hidden file).
QFileInfo folderFile(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    QFileInfo file(QDir(folder).filePath(name));
    return file.isFile() ? file : QFileInfo();
}

// Keyed by the file's stamp as well, so that a cover made again is read again.
QString folderKey(const QFileInfo &file)
{
    return QStringLiteral("file:%1:%2:%3")
        .arg(file.absoluteFilePath())
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(file.size());
}

} // namespace

QPixmap named(const QString &name)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    return cachedPixmap(path, path);
}

QIcon iconNamed(const QString &name)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    // One icon per image, shared by every button that shows it, so that its drawing is decoded once rather
    // than once per button set-up.
    static QHash<QString, QIcon> icons;
    if (auto found = icons.constFind(path); found != icons.constEnd())
        return *found;
    QIcon icon;
    icon.addPixmap(named(name));
    // A double-size drawing beside the image serves high-density screens (its reader gives it a device
    // pixel ratio of 2, from the name).
    const QString twice = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    if (QFile::exists(twice))
        icon.addPixmap(QPixmap::fromImage(readImage(twice)));
    icons.insert(path, icon);
    return icon;
}

bool exists(const QString &name)
{
    return !resourcePath(name).isEmpty();
}

QPixmap namedInFolder(const QString &folder, const QString &name)
{
    const QFileInfo file = folderFile(folder, name);
    if (file.filePath().isEmpty())
        return {};
    return cachedPixmap(folderKey(file), file.absoluteFilePath());
}

void prefetch(const QString &name)
{
    if (const QString path = resourcePath(name); !path.isEmpty())
        readAhead(path, path);
}

void prefetchInFolder(const QString &folder, const QString &name)
{
    const QFileInfo file = folderFile(folder, name);
    if (!file.filePath().isEmpty())
        readAhead(folderKey(file), file.absoluteFilePath());
}

} // namespace Images
