/*
 * Checks the rules and animations that the players are drawn with, then the way the streaming
 * player is presented. Each function ending in _data fills a table, and the test of the same name
 * runs once per row of it. The animation tests compare grabbed pixels and watch objects disappear,
 * so some need an exposed window, and where no event loop runs they move time or deletion along by
 * hand. The last test needs a launched app and sets the shared dictionary before it makes the
 * player.
 */
#include "PlayerTestSupport.h"
#include "app/Singleton.h"
#include "platform/kit/FlipTransition.h"
#include "platform/kit/Images.h"
#include "platform/kit/SpinAnimation.h"
#include "player/PlayerDisplayRules.h"
#include "player/StreamingPlayerViewController.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include "TestMain.h"

// The rules the players share, and the two animations they are drawn with.
class TestPlayerDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Fractions of a second are cut off, not rounded, so 599.99 gives 09:59. Minutes are not
    // folded into hours: 6005 seconds is 100 * 60 + 5 and reads 100:05.
    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("start") << 0.0 << "00:00";
        QTest::addRow("half second dropped") << 9.5 << "00:09";
        QTest::addRow("ten seconds") << 10.0 << "00:10";
        QTest::addRow("just under a minute") << 59.9 << "00:59";
        QTest::addRow("a minute and one") << 61.0 << "01:01";
        QTest::addRow("just under ten minutes") << 599.99 << "09:59";
        QTest::addRow("ten minutes") << 600.0 << "10:00";
        QTest::addRow("an hour stays minutes") << 3600.0 << "60:00";
        QTest::addRow("three digit minutes") << 6005.0 << "100:05";
        QTest::addRow("negative reads as start") << -3.0 << "00:00";
    }

    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlayerDisplayRules::timeText(seconds), text);
    }

    // The index is the one reached by the step. Going forward onto index 1 of 2 enables previous
    // and leaves next dimmed; going back onto 0 does the reverse. At index 1 of 3 the rule touches
    // neither button.
    void edgeRule_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<bool>("previousEnabled");
        // Both start dimmed, so that a step that leaves them shows as "both still dimmed".
        QTest::addRow("forward onto the last") << true << 1 << 2 << false << true;
        QTest::addRow("back onto the first") << false << 0 << 2 << true << false;
        QTest::addRow("forward in the middle leaves both") << true << 1 << 3 << false << false;
        QTest::addRow("back in the middle leaves both") << false << 1 << 3 << false << false;
    }

    void edgeRule()
    {
        QFETCH(bool, forward);
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, nextEnabled);
        QFETCH(bool, previousEnabled);
        QPushButton next, previous;
        PlayerDisplayRules::dim(&next);
        PlayerDisplayRules::dim(&previous);
        PlayerDisplayRules::applyEdgeRule(&next, &previous, index, count,
                                          forward ? PlayerDisplayRules::Step::Forward
                                                  : PlayerDisplayRules::Step::Backward);
        QCOMPARE(next.isEnabled(), nextEnabled);
        QCOMPARE(previous.isEnabled(), previousEnabled);
        // The enabled flag and the opacity have to change together: 1.0 when enabled, 0.4 when
        // dimmed.
        QCOMPARE(PlayerDisplayRules::alpha(&next), nextEnabled ? 1.0 : 0.4);
        QCOMPARE(PlayerDisplayRules::alpha(&previous), previousEnabled ? 1.0 : 0.4);
    }

    // While it runs, the transition is itself a visible widget lying exactly over the view. It
    // deletes itself at the end, so the raw pointer must not be used after the wait; the guard
    // turns null instead.
    void flipCoversTheViewForItsDurationThenGoes()
    {
        QWidget host;
        host.resize(300, 200);
        auto *view = new QWidget(&host);
        view->setGeometry(20, 20, 200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        auto *flip = new FlipTransition(view, 300);
        QPointer<FlipTransition> guard(flip);
        flip->commit();
        QCOMPARE(FlipTransition::runningOn(view), QList<FlipTransition *>{flip});
        QCOMPARE(flip->geometry(), view->geometry());
        QVERIFY(flip->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 20000);
        QVERIFY(FlipTransition::runningOn(view).isEmpty());
    }

    // The host is never shown, so there is nothing to animate: commit() finishes at once, whatever
    // the duration, and leaves no transition registered on the view.
    void hiddenViewFlipsWithoutAnOverlay()
    {
        QWidget host;
        auto *view = new QWidget(&host);
        auto *flip = new FlipTransition(view, 1000);
        QPointer<FlipTransition> guard(flip);
        flip->commit();
        QVERIFY(FlipTransition::runningOn(view).isEmpty());
        // No event loop runs between commit() and the check, so the deferred deletion has to be
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    // The first spin reaches its end and reports true; the second is removed part-way, reports
    // false and leaves the button as it looked before.
    void spinTurnsTheImageAndReportsHowItEnded()
    {
        QWidget host;
        auto *button = new QPushButton(&host);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        button->setGeometry(0, 0, 72, 72);
        button->setIconSize(QSize(72, 72));
        // An image that looks different turned a quarter.
        QPixmap arrow(72, 72);
        arrow.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is copied into the icon.
            QPainter p(&arrow);
            // The bar fills rows 30 to 41 of 72 and so lies centred. A half turn would look the
            // same as none, while a quarter turn stands it upright.
            p.fillRect(0, 30, 72, 12, Qt::red);
        }
        button->setIcon(QIcon(arrow));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage still = button->grab().toImage();

        SpinAnimation *spin =
            SpinAnimation::add(button, QStringLiteral("rotationAnimation"), 0, 6.2831855, 2000);
        QSignalSpy stopped(spin, &SpinAnimation::animationDidStop);
        QCOMPARE(SpinAnimation::animationForKey(button, QStringLiteral("rotationAnimation")), spin);
        // Paused, the spin stays where it is put: 500 of 2000 is a quarter of the full turn from 0
        // to 6.2831855 radians.
        spin->pause();
        spin->setCurrentTime(500);
        QVERIFY2(button->grab().toImage() != still, "a quarter turn shows the image turned");
        spin->resume();
        // Setting the time to the full duration ends the spin within the call, so the signal can
        // be counted without waiting. The key is then free for the second spin.
        spin->setCurrentTime(2000);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.first().first().toBool(), true);
        QVERIFY(!SpinAnimation::animationForKey(button, QStringLiteral("rotationAnimation")));

        SpinAnimation *second =
            SpinAnimation::add(button, QStringLiteral("rotationAnimation"), 0, 6.2831855, 2000);
        QSignalSpy removed(second, &SpinAnimation::animationDidStop);
        second->pause();
        second->setCurrentTime(500);
        SpinAnimation::removeAllAnimations(button);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toBool(), false);
        QVERIFY(!SpinAnimation::animationForKey(button, QStringLiteral("rotationAnimation")));
        QCOMPARE(button->grab().toImage(), still);
    }

    void playerIsAFormSheetThatTurnsEveryWay()
    {
        PlayerTestSupport::LaunchedApp app;
        // Set before the player is constructed, so that no audio entry from elsewhere is in the
        // dictionary when the player starts.
        Singleton::sharedVars()->setInfoAudioDictionary({});
        QPointer<StreamingPlayerViewController> player(new StreamingPlayerViewController);
        app.present(player);
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        QCOMPARE(player->view()->size(), QSize(540, 620));
        for (InterfaceOrientation o :
             {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
              InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight})
            QVERIFY(player->shouldAutorotateToInterfaceOrientation(o));
    }
};

QTEST_MAIN(TestPlayerDisplay)
#include "tst_playerdisplay.moc"
