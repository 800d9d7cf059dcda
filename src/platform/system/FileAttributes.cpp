/*
 * Reads and writes extended attributes through the Linux xattr calls; the backup pair wraps the
 * generic getter and setter, so an item counts as excluded only when its stored bytes are exactly
 * "false".
 */
#include "FileAttributes.h"

#include <QFile>

#include <cerrno>
#include <sys/types.h>
#include <sys/xattr.h>

bool FileAttributes::setExcludedFromBackup(const QString &path)
{
    return setAttribute(path, backupAttribute, QByteArrayLiteral("false"));
}

bool FileAttributes::isExcludedFromBackup(const QString &path)
{
    return attribute(path, backupAttribute) == QByteArrayLiteral("false");
}

std::optional<QByteArray> FileAttributes::attribute(const QString &path, const char *name)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray file = QFile::encodeName(path);
    // The value may change between asking its size and reading it; retry until both agree.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(file.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t read = ::getxattr(file.constData(), name, value.data(), size_t(value.size()));
        if (read >= 0) {
            // If the value shrank in between, say from 9 bytes to 5, this cuts off the
            // uninitialized tail.
            value.truncate(qsizetype(read));
            return value;
        }
        // ERANGE means the value outgrew the buffer, so it is measured again; other errors end the
        // read.
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

bool FileAttributes::setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    if (path.isEmpty())
        return false;
    const QByteArray file = QFile::encodeName(path);
    return ::setxattr(file.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}
