#include "Images.h"

#include <QFile>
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

} // namespace Images
