/*
 * Paints a fixed-size banner from one process-wide record of headline, tagline and image name. The
 * record is read afresh at each paint, so all banners show the same content and a later change
 * appears at their next repaint. presentIn places a banner over a screen's view and sends its
 * request, which only counts and logs.
 */
#include "AdBannerView.h"

#include "Images.h"
#include "ViewController.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>

namespace {

AdBannerView::HouseBanner &houseBannerStore()
{
    static AdBannerView::HouseBanner banner;
    return banner;
}

} // namespace

void AdBannerView::setHouseBanner(const HouseBanner &banner)
{
    houseBannerStore() = banner;
    // Decoded while the screens are made, rather than at the banner's first paint.
    if (!banner.imageName.isEmpty())
        Images::prefetch(banner.imageName);
}

AdBannerView::HouseBanner AdBannerView::houseBanner()
{
    return houseBannerStore();
}

AdBannerView::AdBannerView(const QSize &adSize, QWidget *parent) : QWidget(parent), m_adSize(adSize)
{
    setObjectName(QStringLiteral("adBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(adSize);
}

// The screen's view becomes the parent, so the banner is deleted together with that view.
AdBannerView *AdBannerView::presentIn(ViewController *screen, const QRect &frame, const QString &adUnitID)
{
    auto *banner = new AdBannerView(standardBannerSize, screen->view());
    banner->setAdUnitID(adUnitID);
    banner->setRootViewController(screen);
    banner->setGeometry(frame);
    banner->raise();
    banner->loadRequest();
    return banner;
}

void AdBannerView::loadRequest()
{
    // The count belongs to this banner, while the log line is written once per process and names
    // the ad unit of the first request only.
    ++m_requests;
    static bool told = false;
    if (!told) {
        told = true;
        qInfo().noquote()
            << QStringLiteral("Ad banner: no ad network in this build (ad unit %1); showing the house banner")
                   .arg(m_adUnitID);
    }
}

void AdBannerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // In a frame 768 wide the 320 wide banner starts at (768 - 320) / 2 = 224. A frame smaller
    // than the banner gives negative offsets, which crop it evenly on both sides.
    p.setRenderHint(QPainter::Antialiasing);
    // The banner keeps its standard size, centred in the frame the screen gives it.
    const QRectF banner(QPointF((width() - m_adSize.width()) / 2.0, (height() - m_adSize.height()) / 2.0),
                        QSizeF(m_adSize));
    QPainterPath shape;
    shape.addRoundedRect(banner, 6, 6);
    QLinearGradient g(banner.topLeft(), banner.bottomLeft());
    g.setColorAt(0, QColor(32, 122, 132));
    g.setColorAt(1, QColor(14, 70, 82));
    p.fillPath(shape, g);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.drawPath(shape);

    const HouseBanner &house = houseBannerStore();
    const QPixmap icon = house.imageName.isEmpty() ? QPixmap() : Images::named(house.imageName);
    // For a 50 high banner the icon is 38 square and the text starts at 6 + 38 + 8 = 52; without
    // an icon it starts at 10. The headline box covers 4 to 29 and the tagline box, moved down by
    // 19, covers 23 to 48.
    const qreal side = banner.height() - 12;
    if (!icon.isNull())
        p.drawPixmap(QRectF(banner.left() + 6, banner.top() + 6, side, side), icon, QRectF(icon.rect()));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(Qt::white);
    const qreal textLeft = icon.isNull() ? 10 : side + 14;
    const QRectF text(banner.left() + textLeft, banner.top() + 4, banner.width() - textLeft - 6,
                      banner.height() / 2);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, house.headline);
    f.setBold(false);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(QColor(210, 235, 238));
    p.drawText(text.translated(0, banner.height() / 2 - 6), Qt::AlignLeft | Qt::AlignVCenter, house.tagline);
}
