/*
 * Tests the click helper itself: it must deliver a press to whatever widget lies on top at a
 * point, and report which one that was. Plain widgets are stacked, animated or left bare, and the
 * returned widget is compared with the button's own clicked signal. A helper that sent events
 * straight to its target would pass over covering widgets and hide real faults in the other tests.
 */
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "Pointer.h"

// The pointer click the screen tests rely on: it must reach what lies on top, like a real press.
class PointerTest : public QObject
{
    Q_OBJECT

private slots:
    void clickReachesWhatIsOnTop_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<bool>("pressed");
        QTest::addRow("bare button") << false << false << true;
        QTest::addRow("label over the button") << true << false << false;
        QTest::addRow("label over it, transparent for the mouse") << true << true << true;
    }

    void clickReachesWhatIsOnTop()
    {
        QFETCH(bool, cover);
        QFETCH(bool, transparent);
        QFETCH(bool, pressed);

        QWidget window;
        window.resize(200, 100);
        auto *button = new QPushButton(QStringLiteral("Play"), &window);
        button->setGeometry(10, 10, 80, 40);
        if (cover) {
            // Made after the button, so it stands above it.
            auto *label = new QLabel(QStringLiteral("over"), &window);
            // The label reaches from 0,0 to 150 x 60 and so covers the whole button, whose far
            // corner lies at 90 x 50.
            label->setGeometry(0, 0, 150, 60);
            label->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy clicked(button, &QPushButton::clicked);
        QWidget *hit = Pointer::click(button);
        QCOMPARE(clicked.count(), pressed ? 1 : 0);
        QCOMPARE(Pointer::reaches(button), pressed);
        QCOMPARE(hit == button, pressed);
    }

    // A button still sliding into the window is pressed once it has arrived, as a user waits for it.
    void clickWaitsForASlidingButton()
    {
        QWidget window;
        window.resize(200, 200);
        auto *button = new QPushButton(QStringLiteral("Play"), &window);
        // The window is only 200 high, so at y 260 the button starts wholly below its edge.
        button->setGeometry(10, 260, 80, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // No start value is set, so the slide begins where the button is now. The animation is the
        // button's child and deletes itself when it stops.
        auto *slide = new QPropertyAnimation(button, "pos", button);
        slide->setDuration(300);
        slide->setEndValue(QPoint(10, 10));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        // No events have been processed since the start, so the button is still outside; this
        // proves that the click below really has to wait.
        QVERIFY(!Pointer::reaches(button));

        QSignalSpy clicked(button, &QPushButton::clicked);
        QCOMPARE(Pointer::click(button), button);
        QCOMPARE(clicked.count(), 1);
    }

    void pointOutsideTheWindowHitsNothing()
    {
        QWidget window;
        window.resize(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // x 80 lies beyond the width of 50: there is no widget to hit, and the result is null.
        QCOMPARE(Pointer::clickAt(&window, QPoint(80, 10)), nullptr);
        QCOMPARE(Pointer::widgetAt(&window, QPoint(10, 10)), &window);
    }
};

QTEST_MAIN(PointerTest)
#include "tst_pointer.moc"
