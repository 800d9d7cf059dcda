// Draws every image resource of the player into a folder (by default resources/images of the source tree).
//   draw-images [--list] [FOLDER]

#include "AppIcon.h"
#include "ImageTable.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QTextStream>

namespace {

QImage render(const ImageEntry &entry, int scale)
{
    QImage image(entry.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    entry.draw(painter, QSizeF(entry.size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing is shown: the offscreen platform lets this run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    const bool listOnly = args.removeAll(QStringLiteral("--list")) > 0;
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith('-'))) {
        err << "usage: draw-images [--list] [FOLDER]\n";
        return 2;
    }

    if (listOnly) {
        for (const ImageEntry &entry : imageTable())
            for (int scale : entry.scales)
                out << imageFileName(entry, scale) << ' ' << entry.size.width() * scale << 'x'
                    << entry.size.height() * scale << '\n';
        return 0;
    }

    const QDir folder(args.isEmpty() ? QStringLiteral(HARKWELL_IMAGES_DIR) : args.first());
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        err << "draw-images: cannot create " << folder.path() << '\n';
        return 1;
    }
    int failures = 0;
    for (const ImageEntry &entry : imageTable()) {
        for (int scale : entry.scales) {
            const QString path = folder.filePath(imageFileName(entry, scale));
            if (render(entry, scale).save(path, "PNG")) {
                out << path << '\n';
            } else {
                err << "draw-images: cannot write " << path << '\n';
                ++failures;
            }
        }
    }
    // The application icon in the desktop's hicolor sizes, drawn at each size rather than scaled, so that the
    // small ones stay crisp. Only with the default folder: they belong to resources/icons.
    if (args.isEmpty()) {
        const QDir icons(QStringLiteral(HARKWELL_ICONS_DIR));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString dir = QStringLiteral("hicolor/%1x%1").arg(size);
            icons.mkpath(dir);
            const QString path = icons.filePath(dir + QStringLiteral("/harkwell.png"));
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            drawAppIcon(painter, QSizeF(size, size));
            painter.end();
            if (image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
                out << path << '\n';
            } else {
                err << "draw-images: cannot write " << path << '\n';
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
