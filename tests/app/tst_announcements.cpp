// What a screen reader is told while the player runs: every alert and sheet that shows is announced with its
// title and message, and the Download tab's spoken name follows its badge. Runs on a real X server with the
// desktop's accessibility bus, because only a platform with an accessibility bridge turns accessibility on
// (the offscreen platform has none, so events are never sent there).
#include "LibraryFixture.h"
#include "Pointer.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPushButton>
#include "TestMain.h"

namespace {

// One event as a screen reader receives it: read out when it arrives, as the reader reads it.
struct Heard
{
    QAccessible::Event type;
    QObject *object;
    QAccessible::Role role;
    QString name;
    QString description;
};

// The list sits in a function-local static because the update handler is a plain function with no
// object to write to. It grows until someone clears it: init, cleanup and each step do, so a check
// sees just the events since the last clear.
QList<Heard> &heard()
{
    static QList<Heard> list;
    return list;
}

// Role and texts are copied while the event is being delivered, so a later change to the object,
// or its deletion, cannot alter what was heard. An event without an interface is still recorded,
// with NoRole and null strings, so counts stay true.
void listen(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    heard().append({event->type(), event->object(), iface ? iface->role() : QAccessible::NoRole,
                    iface ? iface->text(QAccessible::Name) : QString(),
                    iface ? iface->text(QAccessible::Description) : QString()});
}

// Returns copies in the order of arrival, so the result stays valid after heard() is cleared.
QList<Heard> heardOf(QAccessible::Event type)
{
    QList<Heard> found;
    // as_const keeps the loop from detaching the shared list.
    for (const Heard &h : std::as_const(heard())) {
        if (h.type == type)
            found.append(h);
    }
    return found;
}

const QString appTitle = QStringLiteral("Tellaro Audiobooks HD");

} // namespace

class TestAnnouncements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so a wrong platform is
        // reported once, here.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "runs on a real X server (tests/support/on-xvfb) with QT_QPA_PLATFORM=xcb");
        // The accessibility bus starts on first request; the bridge turns accessibility on once it sees it.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        // Failing here shows the bus's own error text at once; otherwise the lack of a bus would
        // only appear as a timeout 20 seconds later.
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
                 qPrintable(QStringLiteral("no accessibility bus (at-spi2-core): ") + reply.errorMessage()));
        // The bridge switches on asynchronously, so the check is repeated while events are
        // processed.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
        QAccessible::installUpdateHandler(listen);
    }

    // A null handler puts back Qt's own delivery of accessibility events.
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

    void init()
    {
        // The book, its file and the playlist are recorded before launch, so the application
        // starts with them. The "question" step depends on book 0 being in the library already.
        m_fixture.reset();
        m_fixture.recordBook(0);
        m_fixture.recordFile(1, 0);
        m_fixture.addPlaylist(QStringLiteral("Road trip"));
        m_library = m_fixture.launch();
        QVERIFY(m_library);
        m_tabs = m_fixture.delegate()->tabBarController();
        // Building the window can send events of its own; they are dropped so each test starts
        // from an empty record.
        heard().clear();
    }

    void cleanup()
    {
        // Whatever a test left open is closed before the fixture is torn down. No button has the
        // index -1, and false asks for no animation.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        for (ActionSheet *sheet : ActionSheet::visibleActionSheets())
            sheet->dismissWithClickedButtonIndex(-1, false);
        m_fixture.tearDown();
        heard().clear();
    }

    // Each kind of alert the player shows, opened as a user opens it; the last one shown is the one checked,
    // and it must be the only one announced since the step before it.
    void everyAlertIsAnnouncedWithItsTexts_data()
    {
        // "steps" is a comma-separated list for takeStep. An empty title means only that some name
        // must be spoken; an empty message means the description must be empty.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addRow("question: download a book the library has")
            << "question" << int(QAccessible::AlertMessage) << appTitle
            << "This Audiobook already exists in your library.";
        QTest::addRow("dialog: create a playlist")
            << "create" << int(QAccessible::AlertMessage) << QString() << "Create new playlist";
        // Two alerts appear in this row. The record is cleared before "empty", so the dialog from
        // "create" is not counted and exactly one announcement is left.
        QTest::addRow("plain alert: create without a name")
            << "create,empty" << int(QAccessible::AlertMessage) << QString()
            << "Please enter all required infomation";
        QTest::addRow("action sheet: choose a playlist")
            << "chooser" << int(QAccessible::Dialog) << "Please choosen playlist" << QString();
        QTest::addRow("plain alert: added to the playlist")
            << "chooser,choose" << int(QAccessible::AlertMessage) << appTitle
            << "Add audio book to playlist sucessed.";
    }

    void everyAlertIsAnnouncedWithItsTexts()
    {
        QFETCH(QString, steps);
        QFETCH(int, role);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QWidget *shown = nullptr;
        for (const QString &step : steps.split(QLatin1Char(','))) {
            // Cleared before each step, not after it, so the events of the last step remain for
            // the checks below.
            heard().clear();
            shown = takeStep(step);
            QVERIFY2(shown, qPrintable(step));
            // A check that fails inside a helper returns only from that helper, so the test has to
            // stop itself.
            if (QTest::currentTestFailed())
                return;
        }
        const QList<Heard> alerts = heardOf(QAccessible::Alert);
        QCOMPARE(alerts.size(), 1);
        const Heard &alert = alerts.first();
        // The event must come from the alert or sheet itself, not from a label or button inside
        // it.
        QCOMPARE(alert.object, shown);
        QCOMPARE(int(alert.role), role);
        QVERIFY(!alert.name.isEmpty());
        if (!title.isEmpty())
            QCOMPARE(alert.name, title);
        // An alert without a title still needs a spoken name, which the check above covers; only a
        // given title is compared word for word.
        if (message.isEmpty())
            QVERIFY(alert.description.isEmpty());
        else
            QVERIFY2(alert.description.startsWith(message), qPrintable(alert.description));
    }

    // The count in the Download tab's badge is heard in its name, and a change of it is told.
    void downloadTabNameChangeIsTold()
    {
        // Clicks a download button and looks for a name change that already carries the new count.
        // As listen reads the name on arrival, an event sent before the name was updated would be
        // recorded with the old text and fail the test.
        m_tabs->setSelectedIndex(0);
        auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
        auto *table = online->topViewController()->view()->findChild<TableView *>();
        QVERIFY(table);
        // Row 1 and not row 0, because init put book 0 in the library and the click there would
        // bring up the question instead.
        auto *cell = qobject_cast<OnlineTableViewCell *>(LibraryFixture::cellAt(table, 1));
        QVERIFY(cell);
        heard().clear();
        // The value returned by the click must be the button, which shows that the click landed on
        // it.
        QCOMPARE(Pointer::click(cell->downloadAll()), cell->downloadAll());
        QTRY_COMPARE(m_tabs->tabBar()->badgeAt(2), QStringLiteral("1"));
        QAccessibleInterface *download = QAccessible::queryAccessibleInterface(m_tabs->tabBar())->child(2);
        // Other name changes may arrive too, so one match is enough: badge "1" has to be heard as
        // "Download, 1 waiting".
        bool told = false;
        for (const Heard &h : heardOf(QAccessible::NameChanged))
            told = told || h.name == QStringLiteral("Download, 1 waiting");
        // The name read now is used only in the failure text, to show what the tab is called at
        // that point.
        QVERIFY2(told, qPrintable(download->text(QAccessible::Name)));
    }

private:
    // One user step; returns the alert or sheet it shows.
    QWidget *takeStep(const QString &step)
    {
        // Needs a cell already marked as downloaded. Returning null otherwise makes the caller
        // fail with the step's name.
        if (step == QLatin1String("question")) {
            m_tabs->setSelectedIndex(0);
            auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
            auto *table = online->topViewController()->view()->findChild<TableView *>();
            auto *cell = table ? qobject_cast<OnlineTableViewCell *>(LibraryFixture::cellAt(table, 0)) : nullptr;
            if (!cell || !cell->isAlreadyDownloaded())
                return nullptr;
            Pointer::click(cell->downloadAll());
            return lastAlert();
        }
        if (step == QLatin1String("create")) {
            m_tabs->setSelectedIndex(3);
            auto *playlists = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(3));
            Pointer::click(playlists->navigationBar()->rightButton());
            return lastAlert();
        }
        // Follows "create": button 1 is pressed with no name typed. If the same dialog is still
        // the last alert, no new one appeared and the step counts as failed.
        if (step == QLatin1String("empty")) {
            AlertView *dialog = lastAlert();
            if (!dialog)
                return nullptr;
            Pointer::click(dialog->buttonAtIndex(1));
            AlertView *next = lastAlert();
            return next != dialog ? next : nullptr;
        }
        if (step == QLatin1String("chooser")) {
            LibraryTableViewCell *cell = LibraryFixture::cell(m_library, 0);
            if (!cell)
                return nullptr;
            Pointer::click(cell->addToPlaylist());
            const QList<ActionSheet *> sheets = ActionSheet::visibleActionSheets();
            return sheets.isEmpty() ? nullptr : sheets.last();
        }
        // Follows "chooser", whose sheet must still be open; its first button is pressed.
        if (step == QLatin1String("choose")) {
            const QList<ActionSheet *> sheets = ActionSheet::visibleActionSheets();
            if (sheets.isEmpty())
                return nullptr;
            Pointer::click(sheets.last()->buttonAtIndex(0));
            return lastAlert();
        }
        // A misspelt step ends here and fails the caller's check under its own name.
        return nullptr;
    }

    // The last alert in the list is taken as the newest, which is how a step finds the one it has
    // just opened.
    static AlertView *lastAlert()
    {
        const QList<AlertView *> alerts = AlertView::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }

    LibraryFixture m_fixture;
    // Both pointers are set again by init for each launch and are not owned here; they must not be
    // used after the fixture is torn down.
    LibraryViewController *m_library = nullptr;
    TabBarController *m_tabs = nullptr;
};

QTEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
