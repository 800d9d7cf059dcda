#include "PaintCounter.h"
#include "platform/kit/BusyBar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QSet>
#include "TestMain.h"
#include <QVBoxLayout>

namespace {
// A bar in a window of its own, laid out as in a player's row.
struct BarInWindow
{
    QWidget window;
    BusyBar *bar = new BusyBar;
    BarInWindow()
    {
        (new QVBoxLayout(&window))->addWidget(bar);
        window.resize(400, 40);
    }
};
} // namespace

class TestBusyBar : public QObject
{
    Q_OBJECT

private slots:
    void animatesOnlyWhileShown()
    {
        BarInWindow shown;
        QWidget &window = shown.window;
        BusyBar *bar = shown.bar;
        QVERIFY(!bar->isAnimating());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(bar->isAnimating());
        QCOMPARE(bar->height(), bar->sizeHint().height());

        // The block moves, inside the bar, and the picture with it.
        QSet<int> places;
        QSet<QByteArray> pictures;
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                QTest::qWait(200);
            const int left = bar->blockLeft();
            QVERIFY(left >= 0 && left + bar->width() / 4 <= bar->width());
            places.insert(left);
            const QImage picture = bar->grab().toImage();
            pictures.insert(
                QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()));
        }
        QVERIFY(places.size() >= 3);
        QVERIFY(pictures.size() >= 3);

        // Hidden, by itself or with its window: no frame is drawn.
        PaintCounter counter;
        bar->installEventFilter(&counter);
        bar->hide();
        QVERIFY(!bar->isAnimating());
        QTest::qWait(200);
        QCOMPARE(counter.total(), 0);
        bar->show();
        QVERIFY(bar->isAnimating());
        window.hide();
        QVERIFY(!bar->isAnimating());
    }

    void drawsItsWholeAreaAndNothingBehindIt()
    {
        BarInWindow shown;
        QWidget &window = shown.window;
        BusyBar *bar = shown.bar;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(bar->testAttribute(Qt::WA_OpaquePaintEvent));
        PaintCounter behind;
        window.installEventFilter(&behind);
        PaintCounter frames;
        bar->installEventFilter(&frames);
        QElapsedTimer watched;
        watched.start();
        QTRY_VERIFY_WITH_TIMEOUT(frames.total() >= 2, 20000);
        QTest::qWait(std::max<int>(0, 500 - int(watched.elapsed())));
        // About 30 frames a second (at most 40 in whatever time it took), none of them repainting the window
        // under the bar.
        const int most = 2 + int(watched.elapsed() * 40 / 1000);
        QVERIFY2(frames.total() <= most, qPrintable(QStringLiteral("%1 of at most %2").arg(frames.total()).arg(most)));
        QCOMPARE(behind.total(), 0);

        // Every pixel is the groove or the block: nothing left unpainted shows through.
        const QImage picture = bar->grab().toImage();
        const QRgb groove = bar->palette().color(QPalette::Midlight).rgb();
        const QRgb block = bar->palette().color(QPalette::Highlight).rgb();
        int blockPixels = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, picture.height() / 2);
            QVERIFY2(c == groove || c == block, qPrintable(QColor(c).name()));
            blockPixels += c == block;
        }
        QCOMPARE(blockPixels, bar->width() / 4);
    }
};

QTEST_MAIN(TestBusyBar)
#include "tst_busybar.moc"
