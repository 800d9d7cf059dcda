#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QObject;

// The file a download is written to: a temporary file beside the destination, moved into place only on
// commit. No symbolic link is followed below the confining folder: every folder between it and the
// destination must be a real folder, and the destination must be absent or a regular file; a link anywhere
// there is refused, naming the component, and nothing is written through it. The confining folder itself may
// be a link (a user may keep the whole download root elsewhere).
//
// Writes happen on the caller's thread, or through a Writer on a thread of the caller's choosing; everything
// else that waits for the disk runs on worker threads: the writeback of the data written so far starts every writebackStepBytes, and the
// final sync and the move into place follow the last write.
class DestinationFile
{
    struct Handles;

public:
    using CommitCallback = std::function<void(bool ok, const QString &error)>;

    static constexpr qint64 writebackStepBytes = 1 << 20;

    // Without a confining folder, the destination's own folder confines it.
    DestinationFile(const QString &destination, const QString &confinedTo = QString());
    // Removes the temporary file unless it was committed.
    ~DestinationFile();
    DestinationFile(const DestinationFile &) = delete;
    DestinationFile &operator=(const DestinationFile &) = delete;

    // Writes to the open file from whichever thread holds it, one write at a time. A write and discard() on
    // the owner's thread exclude each other: after the discard, writes fail. Commit only once no write is
    // under way.
    class Writer
    {
    public:
        Writer() = default;
        bool write(const char *data, qint64 size, QString *error) const;

    private:
        friend class DestinationFile;
        std::shared_ptr<Handles> m_handles;
        QString m_destination;
    };

    bool open(QString *error);
    bool write(const char *data, qint64 size, QString *error);
    // Empties the open file, to be written again from its start; only while no write is under way.
    bool truncate(QString *error);
    // For writes on another thread; valid after open().
    Writer writer() const;
    // Syncs the file and moves it over the destination on a worker thread; `done` then runs on the thread of
    // `context`, and not at all when `context` is gone. After commit() the object may be destroyed at once.
    void commit(QObject *context, CommitCallback done);
    // Drops the temporary file; a commit still running is stopped before its move when it can be.
    void discard();

    // Removes the temporary files that a process killed in the middle of a download left below the folder
    // (links are not followed), when they were last written more than maxAgeSeconds ago; returns their paths.
    static QStringList removeStaleTemporaryFiles(const QString &folder, qint64 maxAgeSeconds);

    QString destination() const { return m_destination; }
    // True when open() failed on a symbolic link or on something other than a file at the destination.
    bool wasRefused() const { return m_refused; }

private:
    static void startWriteback(const std::shared_ptr<Handles> &handles);

    QString m_destination;
    QString m_confinedTo;
    bool m_refused = false;
    std::shared_ptr<Handles> m_handles;
};
