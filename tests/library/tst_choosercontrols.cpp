/*
 * Exercises the action sheet and the segmented control on their own, with simulated pointer and
 * key input against one window shared by the whole run. A recorder acts as the sheet's delegate
 * and writes each answer down as a number, so a button press, a tap outside and Escape fit one
 * table of cases. Sheets are shown without animation from a plain anchor button that the tests
 * move about the screen area. After each test, sheets still open are closed and deferred deletes
 * delivered, so that the next test starts with none visible.
 */
#include "Pointer.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/Application.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/Window.h"

#include <QPushButton>
#include <QSignalSpy>
#include "TestMain.h"

namespace {

// Folds both delegate callbacks into one list: a button index from 0 up, or -1 for no choice. A
// list, unlike a last value, also shows a sheet that answers twice.
class Recorder : public QObject, public ActionSheetDelegate
{
public:
    void actionSheetClickedButtonAtIndex(ActionSheet *, int index) override { answers.append(index); }
    void actionSheetDismissedWithoutChoice(ActionSheet *) override { answers.append(-1); }
    QList<int> answers;
};

} // namespace

class TestChooserControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<Window>();
        m_window->makeKeyAndVisible();
        m_anchor = new QPushButton(QStringLiteral("anchor"), m_window->screenArea());
    }

    void cleanup()
    {
        // A test may end with its sheet still open, as sheetPlacement does.
        for (ActionSheet *sheet : ActionSheet::visibleActionSheets())
            sheet->dismissWithClickedButtonIndex(-1, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // How the sheet answers: the button pressed, or no choice at all.
    void sheetAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addRow("first choice") << "button 0" << 0;
        QTest::addRow("cancel button") << "button 2" << 2;
        QTest::addRow("tap outside") << "outside" << -1;
        QTest::addRow("escape") << "escape" << -1;
    }

    void sheetAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        Recorder recorder;
        auto *sheet = new ActionSheet(QStringLiteral("Pick"), &recorder);
        QCOMPARE(sheet->addButtonWithTitle("One"), 0);
        QCOMPARE(sheet->addButtonWithTitle("Two"), 1);
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
        m_anchor->setGeometry(100, 200, 40, 40);
        sheet->showFromRect(m_anchor->rect(), m_anchor, false);
        QCOMPARE(ActionSheet::visibleActionSheets(), QList<ActionSheet *>{sheet});
        // Becomes null when the sheet is destroyed, which shows below that an answered sheet
        // deletes itself.
        QPointer<ActionSheet> guard(sheet);
        // Only the last character is read as the index, so "button 2" presses button 2 and a
        // two-digit index would not work.
        if (how.startsWith("button"))
            Pointer::click(sheet->buttonAtIndex(how.back().digitValue()));
        else if (how == "outside")
            Pointer::click(sheet, QPoint(700, 900));
        else
            QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(recorder.answers, QList<int>{answer});
        QVERIFY(ActionSheet::visibleActionSheets().isEmpty());
        // Deletion may wait for the event loop, so this polls, while the answer above must be
        // there at once.
        QTRY_VERIFY(guard.isNull());
    }

    // The panel sits below its anchor when there is room, above it otherwise, always on the screen.
    void sheetPlacement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<bool>("below");
        QTest::addRow("near the top") << QRect(300, 100, 40, 40) << true;
        QTest::addRow("near the bottom") << QRect(300, 900, 40, 40) << false;
        QTest::addRow("at the right edge") << QRect(740, 100, 22, 22) << true;
    }

    void sheetPlacement()
    {
        QFETCH(QRect, anchor);
        QFETCH(bool, below);
        m_anchor->setGeometry(anchor);
        auto *sheet = new ActionSheet(QStringLiteral("Pick"), nullptr);
        for (int i = 0; i < 4; ++i)
            sheet->addButtonWithTitle(QStringLiteral("Choice %1").arg(i));
        sheet->showFromRect(m_anchor->rect(), m_anchor, false);
        const QRect panel = sheet->panelGeometry();
        QVERIFY(m_window->screenArea()->rect().contains(panel));
        if (below)
            QVERIFY(panel.top() > anchor.bottom());
        else
            QVERIFY(panel.bottom() < anchor.top());
        QVERIFY(!panel.intersects(anchor));
    }

    void segmentsReportOnlyTheUsersChanges()
    {
        SegmentedControl control(QStringList{"Books", "Files", "Other"});
        control.resize(300, 30);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QSignalSpy changed(&control, &SegmentedControl::valueChanged);
        QCOMPARE(control.numberOfSegments(), 3);
        QCOMPARE(control.selectedSegmentIndex(), 0);
        Pointer::click(control.buttonForSegmentAtIndex(0));
        QCOMPARE(changed.size(), 0);
        Pointer::click(control.buttonForSegmentAtIndex(2));
        QCOMPARE(changed.size(), 1);
        // Taking the signal out empties the spy, so the next count covers only the change made by
        // code.
        QCOMPARE(changed.takeFirst().at(0).toInt(), 2);
        QCOMPARE(control.selectedSegmentIndex(), 2);
        control.setSelectedSegmentIndex(1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(control.selectedSegmentIndex(), 1);
        // With -1 no segment is selected. Segment 1 was selected just before, so the click on it
        // below reports a change only if the selection was really cleared.
        control.setSelectedSegmentIndex(-1);
        QCOMPARE(control.selectedSegmentIndex(), -1);
        Pointer::click(control.buttonForSegmentAtIndex(1));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(control.titleForSegmentAtIndex(1), QStringLiteral("Files"));
    }

private:
    std::unique_ptr<Window> m_window;
    // Owned by the window's screen area, its parent, so it is not deleted here.
    QPushButton *m_anchor = nullptr;
};

QTEST_MAIN(TestChooserControls)
#include "tst_choosercontrols.moc"
