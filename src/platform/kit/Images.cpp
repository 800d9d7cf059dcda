#include "Images.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>

namespace Images {

static QString resourcePath(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString direct = QStringLiteral(":/images/") + name;
    if (QFile::exists(direct))
        return direct;
    const QString png = direct + QStringLiteral(".png");
    if (QFile::exists(png))
        return png;
    return {};
}

QPixmap named(const QString &name)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QIcon iconNamed(const QString &name)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    QIcon icon(path);
    // A double-size drawing beside the image serves high-density screens.
    const QString twice = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    if (QFile::exists(twice))
        icon.addFile(twice);
    return icon;
}

bool exists(const QString &name)
{
    return !resourcePath(name).isEmpty();
}

QPixmap namedInFolder(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    const QFileInfo file(QDir(folder).filePath(name));
    if (!file.isFile())
        return {};
    // Keyed by the file's stamp as well, so that a cover made again is read again.
    const QString key = QStringLiteral("file:%1:%2:%3")
                            .arg(file.absoluteFilePath())
                            .arg(file.lastModified().toMSecsSinceEpoch())
                            .arg(file.size());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap.load(file.absoluteFilePath());
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

} // namespace Images
