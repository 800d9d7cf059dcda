#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class ViewController;

// An advertising banner of the standard size, drawn in the frame its screen gives. This build carries no ad
// network: a request is answered with the application's own house banner.
class AdBannerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize standardBannerSize{320, 50};

    // What the house banner shows: a headline, a line below it and an image by name (Images::named); the
    // application sets it once at start-up. Empty parts are left out.
    struct HouseBanner
    {
        QString headline;
        QString tagline;
        QString imageName;
    };
    static void setHouseBanner(const HouseBanner &banner);
    static HouseBanner houseBanner();

    explicit AdBannerView(const QSize &adSize = standardBannerSize, QWidget *parent = nullptr);
    // A standard banner laid over a screen's view in the frame it gives, with one plain ad request sent.
    static AdBannerView *presentIn(ViewController *screen, const QRect &frame, const QString &adUnitID);

    QString adUnitID() const { return m_adUnitID; }
    void setAdUnitID(const QString &id) { m_adUnitID = id; }
    QSize adSize() const { return m_adSize; }
    void setRootViewController(ViewController *controller) { m_rootViewController = controller; }
    ViewController *rootViewController() const { return m_rootViewController; }

    // Asks for an ad; without an ad network the house banner stays.
    void loadRequest();
    int requestCount() const { return m_requests; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_adSize;
    QString m_adUnitID;
    QPointer<ViewController> m_rootViewController;
    int m_requests = 0;
};
