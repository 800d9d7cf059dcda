/*
 * Gives a test a folder that can run full or refuse writes, through a tmpfs mount as root and
 * through folder permissions otherwise. The constructor settles which: m_mounted then steers the
 * other methods, while m_readOnly holds the last state that was set.
 */
#include "ScratchDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray options(qint64 bytes)
{
    // The default size gives "size=1048576,mode=0755".
    return QByteArray("size=") + QByteArray::number(bytes) + ",mode=0755";
}

} // namespace

ScratchDisk::ScratchDisk(const QString &folder, qint64 bytes) : m_folder(folder), m_bytes(bytes)
{
    QDir().mkpath(m_folder);
    if (::geteuid() == 0) {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options(m_bytes).constData()) == 0;
    }
}

ScratchDisk::~ScratchDisk()
{
    // Without root, a folder left at 0555 would keep its files from being deleted later.
    setReadOnly(false);
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

QString ScratchDisk::fullDiskUnavailable() const
{
    if (m_mounted)
        return {};
    return ::geteuid() == 0 ? QStringLiteral("a tmpfs cannot be mounted here")
                            : QStringLiteral("a full disk needs root, to mount a small tmpfs");
}

bool ScratchDisk::fill()
{
    if (!m_mounted)
        return false;
    const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/.filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Whole blocks fill most of the space quickly; the first failed write ends the loop and its
    // errno decides the result.
    const QByteArray block(4096, 'f');
    int error = 0;
    while (error == 0) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            error = errno;
    }
    // Whatever room is left is smaller than a block: take it byte by byte.
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return error == ENOSPC;
}

void ScratchDisk::release()
{
    QFile::remove(m_folder + QStringLiteral("/.filler"));
}

bool ScratchDisk::setReadOnly(bool readOnly)
{
    // The state is already set, so it is just probed again.
    if (readOnly == m_readOnly)
        return readOnly != canCreateFile();
    const QByteArray folder = QFile::encodeName(m_folder);
    bool done = false;
    if (m_mounted) {
        // A remount replaces the mount flags, so nosuid and nodev are given again.
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        done = ::mount("tmpfs", folder.constData(), "tmpfs", flags, options(m_bytes).constData()) == 0;
    } else {
        done = ::chmod(folder.constData(), readOnly ? 0555 : 0755) == 0;
    }
    if (done)
        m_readOnly = readOnly;
    return done && readOnly != canCreateFile();
}

bool ScratchDisk::canCreateFile() const
{
    // mkstemp writes the chosen name into this buffer, which unlink then uses. Creating a real
    // file is the test because permission bits do not bind root.
    QByteArray name = QFile::encodeName(m_folder + QStringLiteral("/.probe-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.constData());
    return true;
}
