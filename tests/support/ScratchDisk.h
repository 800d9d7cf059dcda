#pragma once

#include <QString>

// A folder on a small filesystem of its own, for the cases of a full disk and of a folder that refuses
// writes. As root (as in CI) it is a tmpfs mounted for the test, since permissions do not stop root; without
// root there is no full disk, and a read-only folder is one without write permission.
class ScratchDisk
{
public:
    // Makes the folder (and mounts the tmpfs of that many bytes on it, as root).
    explicit ScratchDisk(const QString &folder, qint64 bytes = 1024 * 1024);
    ~ScratchDisk();
    ScratchDisk(const ScratchDisk &) = delete;
    ScratchDisk &operator=(const ScratchDisk &) = delete;

    QString path() const { return m_folder; }
    bool isMounted() const { return m_mounted; }
    // Why a case cannot run here, or empty.
    QString fullDiskUnavailable() const;

    // Writes a filler file until the filesystem takes no more; false when it is not a filesystem of our own.
    bool fill();
    // Removes the filler again.
    void release();
    // Refuses (or allows again) every write in the folder; true when a write test confirms it.
    bool setReadOnly(bool readOnly);

private:
    bool canCreateFile() const;

    QString m_folder;
    qint64 m_bytes = 0;
    bool m_mounted = false;
    bool m_readOnly = false;
};
