#include "Images.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPixmapCache>

namespace Images {

// The resources do not change while the program runs: each name is looked up once.
static QString resourcePath(const QString &name)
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
    // One icon per image, shared by every button that shows it, so that its drawing is decoded once rather
    // than once per button set-up.
    static QHash<QString, QIcon> icons;
    if (auto found = icons.constFind(path); found != icons.constEnd())
        return *found;
    QIcon icon(path);
    // A double-size drawing beside the image serves high-density screens.
    const QString twice = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    if (QFile::exists(twice))
        icon.addFile(twice);
    icons.insert(path, icon);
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
