/*
 * Checks that a stereo level meter repaints when the number of lit segments changes and otherwise
 * stays still, while it still stores the clamped levels. Each row starts from a drawn meter at
 * half scale, empties the event queue, clears the paint counter and then applies one change.
 */
#include "PaintCounter.h"
#include "platform/kit/LevelMeterView.h"

#include <QEvent>
#include "TestMain.h"

class TestLevelMeterView : public QObject
{
    Q_OBJECT

private slots:
    void redrawsOnlyWhenABarChanges_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<bool>("redrawn");
        // Starting from 0.5 and 0.5: ten of the twenty segments lit on each bar.
        QTest::addRow("the same levels") << 0.5f << 0.5f << false;
        // With twenty segments, 0.51 gives 10.2 and 0.49 gives 9.8, both ten when rounded, so
        // nothing changes; cutting off the fraction would darken a segment on the right. The next
        // row's 0.56 gives 11.2, hence eleven.
        QTest::addRow("a level within the same segment") << 0.51f << 0.49f << false;
        QTest::addRow("left lights one more segment") << 0.56f << 0.5f << true;
        QTest::addRow("right goes dark") << 0.5f << 0.0f << true;
        QTest::addRow("clamped above full scale") << 1.5f << 0.5f << true;
    }
    void redrawsOnlyWhenABarChanges()
    {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(bool, redrawn);
        LevelMeterView meter;
        meter.resize(200, 24);
        meter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meter));
        meter.update(0.5f, 0.5f);
        PaintCounter counter;
        meter.installEventFilter(&counter);
        // Whatever the first update scheduled is drawn before counting starts.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        counter.clear();

        meter.update(left, right);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.total() > 0, redrawn);
        // The levels are kept exactly, whether drawn or not.
        QCOMPARE(meter.leftLevel(), std::clamp(left, 0.0f, 1.0f));
        QCOMPARE(meter.rightLevel(), std::clamp(right, 0.0f, 1.0f));
    }
};

QTEST_MAIN(TestLevelMeterView)
#include "tst_levelmeterview.moc"
