#include "DestinationFile.h"

#include "platform/system/ThreadHandOver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRunnable>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The threads that wait for the disk. Not the shared pool: that one has as many threads as the machine has
// cores, and a sync holds its thread while the disk works, so four syncs on two cores would run two at a
// time. Destroyed at exit after its tasks have run, so a file being committed then still reaches its place.
class DiskThreadPool : public QThreadPool
{
public:
    DiskThreadPool() { setMaxThreadCount(16); }
};
Q_GLOBAL_STATIC(DiskThreadPool, diskThreadPool)

} // namespace

struct DestinationFile::Handles
{
    int folder = -1;
    int file = -1;
    QByteArray tempName;
    QByteArray finalName;
    bool committing = false;
    bool committed = false;
    std::atomic<bool> cancelled{false};
    // Bytes written so far, and where the writeback not yet asked for begins.
    qint64 written = 0;
    qint64 writebackFrom = 0;
    std::atomic<bool> writebackRunning{false};
    // Shared by the threads that use `file` (a write, a writeback), so that neither waits for the other; held
    // alone to close it.
    std::shared_mutex fileLock;

    ~Handles()
    {
        dropTemporary();
        closeQuietly(folder);
    }

    // Closes and removes the temporary file now, even while a writeback task still holds these handles.
    void dropTemporary()
    {
        std::unique_lock<std::shared_mutex> lock(fileLock);
        closeQuietly(file);
        if (!committed && !tempName.isEmpty() && folder >= 0)
            ::unlinkat(folder, tempName.constData(), 0);
        tempName.clear();
    }
};

DestinationFile::DestinationFile(const QString &destination, const QString &confinedTo)
    : m_destination(QDir::cleanPath(QFileInfo(destination).absoluteFilePath())),
      m_confinedTo(
          QDir::cleanPath(QFileInfo(confinedTo.isEmpty() ? QFileInfo(destination).absolutePath() : confinedTo)
                              .absoluteFilePath()))
{
}

DestinationFile::~DestinationFile()
{
    if (m_handles && !m_handles->committing)
        m_handles->dropTemporary();
}

bool DestinationFile::open(QString *error)
{
    auto fail = [&](const QString &message) {
        m_refused = message.startsWith(QLatin1String("Refused"));
        if (error)
            *error = message;
        m_handles.reset();
        return false;
    };
    const QString prefix =
        m_confinedTo.endsWith(QLatin1Char('/')) ? m_confinedTo : m_confinedTo + QLatin1Char('/');
    if (!m_destination.startsWith(prefix) || m_destination.size() == prefix.size())
        return fail(QStringLiteral("%1 is not inside %2").arg(m_destination, m_confinedTo));
    const QStringList components = m_destination.mid(prefix.size()).split(QLatin1Char('/'));

    auto handles = std::make_shared<Handles>();
    handles->folder = ::open(QFile::encodeName(m_confinedTo).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handles->folder < 0)
        return fail(QStringLiteral("Cannot open folder %1: %2").arg(m_confinedTo, systemError(errno)));

    // What stands at one component, for the refusal text.
    auto refusal = [&](const QByteArray &name, const QString &path, int openError) {
        struct stat st;
        if (::fstatat(handles->folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return QStringLiteral("Refused symbolic link %1").arg(path);
        return QStringLiteral("Cannot open folder %1: %2").arg(path, systemError(openError));
    };
    QString walked = m_confinedTo;
    for (int i = 0; i + 1 < components.size(); ++i) {
        const QByteArray name = QFile::encodeName(components.at(i));
        walked += QLatin1Char('/') + components.at(i);
        const int next =
            ::openat(handles->folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(refusal(name, walked, errno));
        ::close(handles->folder);
        handles->folder = next;
    }

    handles->finalName = QFile::encodeName(components.last());
    struct stat st;
    if (::fstatat(handles->folder, handles->finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return fail(QStringLiteral("Refused symbolic link %1").arg(m_destination));
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("Refused %1: not a regular file").arg(m_destination));
    }

    for (int attempt = 0; attempt < 8 && handles->file < 0; ++attempt) {
        handles->tempName = "." + handles->finalName + ".part-" +
                            QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        handles->file = ::openat(handles->folder, handles->tempName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (handles->file < 0 && errno != EEXIST)
            break;
    }
    if (handles->file < 0) {
        const int openError = errno;
        handles->tempName.clear();
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_destination, systemError(openError)));
    }
    m_handles = std::move(handles);
    return true;
}

bool DestinationFile::write(const char *data, qint64 size, QString *error)
{
    return writer().write(data, size, error);
}

DestinationFile::Writer DestinationFile::writer() const
{
    Writer writer;
    writer.m_handles = m_handles;
    writer.m_destination = m_destination;
    return writer;
}

bool DestinationFile::truncate(QString *error)
{
    if (!m_handles) {
        if (error)
            *error = QStringLiteral("Cannot write %1: the file is not open").arg(m_destination);
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(m_handles->fileLock);
    if (m_handles->file < 0 || ::ftruncate(m_handles->file, 0) != 0 ||
        ::lseek(m_handles->file, 0, SEEK_SET) != 0) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_destination, systemError(errno));
        return false;
    }
    m_handles->written = 0;
    m_handles->writebackFrom = 0;
    return true;
}

bool DestinationFile::Writer::write(const char *data, qint64 size, QString *error) const
{
    if (!m_handles) {
        if (error)
            *error = QStringLiteral("Cannot write %1: the file is not open").arg(m_destination);
        return false;
    }
    {
        // Held so that a discard on another thread cannot close the file, and let its number be reused,
        // under the write.
        std::shared_lock<std::shared_mutex> lock(m_handles->fileLock);
        if (m_handles->file < 0 || m_handles->cancelled) {
            if (error)
                *error = QStringLiteral("Cannot write %1: the file is not open").arg(m_destination);
            return false;
        }
        while (size > 0) {
            const ssize_t written = ::write(m_handles->file, data, size_t(size));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                if (error)
                    *error = QStringLiteral("Cannot write %1: %2").arg(m_destination, systemError(errno));
                return false;
            }
            data += written;
            size -= written;
            m_handles->written += written;
        }
    }
    startWriteback(m_handles);
    return true;
}

namespace {
// The disk pool hands its tasks over under a lock of its own that the thread sanitizer cannot see.
char poolHandOver;
} // namespace

void DestinationFile::startWriteback(const std::shared_ptr<Handles> &shared)
{
    // The disk starts on the data while the rest arrives, so the sync at the end finds little left to write
    // instead of the whole file. Asked for on a worker: even starting writeback can wait for a busy disk.
    Handles &handles = *shared;
    if (handles.written - handles.writebackFrom < writebackStepBytes || handles.writebackRunning.exchange(true))
        return;
    const qint64 from = handles.writebackFrom;
    const qint64 length = handles.written - from;
    handles.writebackFrom = handles.written;
    std::function<void()> task = [shared, from, length] {
        ThreadHandOver::acquire(&poolHandOver);
        {
            std::shared_lock<std::shared_mutex> lock(shared->fileLock);
            if (shared->file >= 0 && !shared->cancelled)
                ::sync_file_range(shared->file, from, length, SYNC_FILE_RANGE_WRITE);
        }
        shared->writebackRunning = false;
    };
    ThreadHandOver::release(&poolHandOver);
    diskThreadPool()->start(std::move(task));
}

void DestinationFile::commit(QObject *context, CommitCallback done)
{
    std::shared_ptr<Handles> handles = m_handles;
    if (!handles || handles->file < 0) {
        const QString message = QStringLiteral("Cannot write %1: the file is not open").arg(m_destination);
        QMetaObject::invokeMethod(
            context, [done, message] { done(false, message); }, Qt::QueuedConnection);
        return;
    }
    handles->committing = true;
    const QString destination = m_destination;
    QPointer<QObject> receiver(context);
    std::function<void()> task = [handles, destination, receiver, done] {
        ThreadHandOver::acquire(&poolHandOver);
        bool ok = false;
        QString message;
        // The data and the size; the name is made durable by the sync of the folder after the move.
        const int synced = ::fdatasync(handles->file);
        const int syncError = errno;
        int closed = 0;
        int closeError = 0;
        {
            std::unique_lock<std::shared_mutex> lock(handles->fileLock);
            closed = ::close(std::exchange(handles->file, -1));
            closeError = errno;
        }
        if (synced != 0) {
            message = QStringLiteral("Cannot write %1: %2").arg(destination, systemError(syncError));
        } else if (closed != 0) {
            message = QStringLiteral("Cannot write %1: %2").arg(destination, systemError(closeError));
        } else if (handles->cancelled) {
            message = QStringLiteral("Cancelled before %1 was written").arg(destination);
        } else {
            struct stat st;
            // A link put at the destination while the body arrived is refused as well.
            if (::fstatat(handles->folder, handles->finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                message = QStringLiteral("Refused symbolic link %1").arg(destination);
            } else if (::renameat(handles->folder, handles->tempName.constData(), handles->folder,
                                  handles->finalName.constData()) != 0) {
                message = QStringLiteral("Cannot write %1: %2").arg(destination, systemError(errno));
            } else {
                handles->committed = true;
                ::fsync(handles->folder);
                ok = true;
            }
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Posted to the application object, which outlives the receiver; the receiver is checked there.
        ThreadHandOver::post(app, [receiver, done, ok, message] {
            if (receiver)
                done(ok, message);
        });
    };
    ThreadHandOver::release(&poolHandOver);
    diskThreadPool()->start(std::move(task));
}

void DestinationFile::discard()
{
    if (!m_handles)
        return;
    m_handles->cancelled = true;
    // A commit under way removes the file itself, unless it has already moved it into place.
    if (!m_handles->committing)
        m_handles->dropTemporary();
    m_handles.reset();
}

QStringList DestinationFile::removeStaleTemporaryFiles(const QString &folder, qint64 maxAgeSeconds)
{
    QStringList removed;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
    QDirIterator it(folder, {QStringLiteral(".*.part-*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || info.lastModified().toUTC() >= before)
            continue;
        if (QFile::remove(path))
            removed.append(path);
    }
    return removed;
}
