#include "KitStyle.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace {

// The drawings of the toolkit's own style, under the names it gives them.
QIcon drawings(const QString &stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(stem).arg(size),
                            "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.isNull())
            return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

class PngIconStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const override
    {
        const bool rightToLeft = option ? option->direction == Qt::RightToLeft
                                        : widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft();
        QIcon icon;
        switch (pixmap) {
        case SP_ToolBarHorizontalExtensionButton:
            icon = drawings(rightToLeft ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"),
                            {8, 16, 32});
            break;
        case SP_ToolBarVerticalExtensionButton:
            icon = drawings(QStringLiteral("toolbar-ext-v"), {5, 10, 20});
            break;
        case SP_LineEditClearButton:
            icon = drawings(QStringLiteral("cleartext"), {16});
            break;
        default:
            break;
        }
        // A drawing not found where it was looked for: the toolkit finds its own.
        return icon.isNull() ? QProxyStyle::standardIcon(pixmap, option, widget) : icon;
    }
};

} // namespace

namespace KitStyle {

void install()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    static QPointer<QStyle> installed;
    if (installed && QApplication::style() == installed)
        return;
    // Over a style of the kind in use: the platform's, or the one given on the command line.
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return;
    installed = new PngIconStyle(base);
    QApplication::setStyle(installed);
}

} // namespace KitStyle
