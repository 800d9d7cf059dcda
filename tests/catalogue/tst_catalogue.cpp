/*
 * Drives the catalogue list, its search and the book detail page through a launched application
 * and checks what shows, what is queued for download and which player opens. Each test has its own
 * application: init() clears settings, queue and library and writes the sample catalogue, launch()
 * builds the delegate, and cleanup() takes it down. Whatever a test needs on disk, such as another
 * catalogue or a library record, has to be in place before launch(). The queue, the network
 * override and the catalogue path are shared by the whole process, which is why init() sets them
 * anew for each test.
 */
#include "CatalogueFixture.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/OnlineTableViewCell.h"
#include "catalogue/ReadmoreViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/ElidedLabel.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"
#include "player/PlayStreamASong.h"
#include "player/StreamingPlayerViewController.h"
#include "store/ModelDataCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <QTextBrowser>
#include <memory>

namespace {

// A widget without an opacity effect counts as fully opaque. The tests tell a dimmed download
// button, at 0.7 in the list and 0.5 on the detail page, from a normal one at 1.0.
qreal opacityOf(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Keeps the order of the books, so comparing two lists checks the order as well as the contents.
QStringList names(const QList<AudiobookInfo> &books)
{
    QStringList list;
    for (const AudiobookInfo &book : books)
        list.append(book.value("name").toString());
    return list;
}

// An entry that is not a map, or has no key, gives an empty string and so fails the comparison
// instead of crashing.
QString keyOf(const QVariant &entry)
{
    return entry.toMap().value("key").toString();
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before a path is asked for: init() deletes the settings file and the whole
        // data folder, and in test mode those are Qt's test locations, not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        QVERIFY(m_dir.isValid());
        // The sample as it came; tests that need a variation change a copy, so this one stays good
        // for comparing.
        m_catalogue = TestSupport::sampleCatalogueFor(*m_server);
        // Row numbers and counts in the tests rest on these six books, audiobook0 to audiobook5.
        QCOMPARE(m_catalogue.size(), 6);
    }

    void init()
    {
        // The file goes first, while the present object can still name its path; then the object
        // is reset, so old values do not live on in memory.
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        // A test that stopped while on its side would otherwise hand its orientation to the next
        // one.
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        // The queue belongs to a singleton and outlives the delegate, so it has to be emptied by
        // hand.
        Singleton::sharedVars()->setAudiobookDownload({});
        // Fixes the network state, so the results do not depend on the connection of the machine
        // that runs the tests.
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
        // Done for each test, because some tests point the reader at a catalogue of their own.
        useCatalogue(m_catalogue);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    void cleanup()
    {
        // Alerts are closed while the application behind them still exists; -1 stands for none of
        // their buttons.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        m_delegate.reset();
        // Carries out the deleteLater() calls still pending from the teardown, for all receivers,
        // so that no widget of this test is around when the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An empty value lifts the override that init() or the test had set.
        Reachability::setStatusOverrideForTesting(std::nullopt);
    }

    void listShowsTheCatalogueWithTheBanner()
    {
        AudiobookViewController *screen = launch();
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
        auto *first = cell(screen, 0);
        QCOMPARE(first->titleAudio()->text(), QStringLiteral("The Lighthouse Keeper's Ledger"));
        QCOMPARE(first->author()->text(), QStringLiteral("Author: Marta Quillfeather"));
        QVERIFY(first->numberTracks()->text().startsWith(QStringLiteral("Tracks: ")));
        QVERIFY(first->size()->text().endsWith(QStringLiteral(" MB")));
        QVERIFY(!first->cover_small()->pixmap().isNull());
        // The banner's place spans the 768 pixels of the upright screen and ends at 88 + 90 = 178,
        // while the advertisement asked for is 320 by 50.
        QCOMPARE(screen->bannerView()->geometry(), QRect(0, 88, 768, 90));
        QCOMPARE(screen->bannerView()->requestCount(), 1);
        QCOMPARE(screen->bannerView()->adSize(), QSize(320, 50));
    }

    void searchWithoutMatchShowsTwoPlaceholderRows()
    {
        AudiobookViewController *screen = launch();
        type(screen, QStringLiteral("zzzz"));
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        // Both rows are blanked of book content, and just the second one carries the message; the
        // first is a spacer above it.
        for (int row : {0, 1}) {
            OnlineTableViewCell *c = cell(screen, row);
            QVERIFY(!c->titleAudio()->isVisible());
            QVERIFY(!c->cover_small()->isVisible());
            QVERIFY(!c->playAll()->isVisible());
            QVERIFY(!c->downloadAll()->isVisible());
            QCOMPARE(c->noResultsLabel()->isVisible(), row == 1);
        }
        QCOMPARE(cell(screen, 1)->noResultsLabel()->text(), QStringLiteral("No Results"));
        QCOMPARE(cell(screen, 1)->noResultsLabel()->size(), QSize(280, 37));
    }

    void searchIgnoresLetterCaseAndKeepsCatalogueOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("lower case") << QStringLiteral("the");
        QTest::addRow("upper case") << QStringLiteral("THE");
    }

    void searchIgnoresLetterCaseAndKeepsCatalogueOrder()
    {
        QFETCH(QString, text);
        AudiobookViewController *screen = launch();
        type(screen, text);
        // Five of the six books match. "Weather for Beginners" is among them because the text is
        // also found inside a word: Wea-the-r. "Tomatoes on a Windowsill" is the one left out.
        const QStringList expected{"The Lighthouse Keeper's Ledger", "A Short Walk to the Harbour",
                                   "The Clockmaker of Lindenfall", "Weather for Beginners",
                                   "Letters from the Night Train"};
        QCOMPARE(names(screen->searchResult()), expected);
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 5);
        // Row 3 of the result is row 4 of the catalogue, since the tomato book at row 2 dropped
        // out. A cell drawn from the catalogue by its row number would show the Clockmaker here.
        QCOMPARE(cell(screen, 3)->titleAudio()->text(), QStringLiteral("Weather for Beginners"));
    }

    // A tap on the search field with no text yet leaves the rows as the catalogue: a row tap opens its book
    // and leaves no highlight behind.
    void aRowTapWhileTheEmptyFieldIsEditedOpensTheBook()
    {
        AudiobookViewController *screen = launch();
        Pointer::click(screen->searchBar()->textField());
        // The cancel button is the visible sign that editing has begun; the click alone does not
        // prove it.
        QTRY_VERIFY(screen->searchBar()->showsCancelButton());
        // The search counts as on although nothing is typed, and still the six books are listed.
        // Row taps have to cope with this mixed state.
        QVERIFY(screen->isSearchOn());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
        tapRow(screen, 2);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController());
        QVERIFY(detail);
        // The tapped book reaches the detail page through the delegate, so its key there shows
        // which book the tap chose.
        QCOMPARE(AppDelegate::shared()->coverAudioBookDetail().value("key").toString(),
                 keyOf(m_catalogue.value(QStringLiteral("audiobook2"))));
        // The selection has to be cleared by the tap, or the row would still be highlighted on the
        // way back.
        QVERIFY(!screen->tableview()->indexPathForSelectedRow().has_value());
    }

    // After a cancelled search a tap on the empty field shows the catalogue again; the row buttons then act on
    // the book drawn in their row, not on the old search result with the same index.
    void rowButtonsAfterACancelledSearchActOnTheirOwnBook()
    {
        AudiobookViewController *screen = launch();
        type(screen, QStringLiteral("weather"));
        // Leaves an old result with a single book in it, the weather one, for the presses below to
        // trip over.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1);
        Pointer::click(screen->searchBar()->cancelButton());
        Pointer::click(screen->searchBar()->textField());
        QTRY_VERIFY(screen->searchBar()->showsCancelButton());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
        QCOMPARE(cell(screen, 3)->titleAudio()->text(), QStringLiteral("The Clockmaker of Lindenfall"));

        // Row 0 exists in the old result as well: looked up there it would queue the weather book.
        // Row 3 lies beyond that result's single entry.
        Pointer::click(cell(screen, 0)->downloadAll());
        Pointer::click(cell(screen, 3)->downloadAll());
        const QVariantList &list = Singleton::sharedVars()->audiobookDownload();
        QCOMPARE(list.size(), 2);
        QCOMPARE(keyOf(list.at(0)), QStringLiteral("audiobook0"));
        QCOMPARE(keyOf(list.at(1)), QStringLiteral("audiobook3"));

        // The play button has to look up its book in the same way as the download button: row 1 is
        // audiobook1, though the old result has no second entry.
        Pointer::click(cell(screen, 1)->playAll());
        QCOMPARE(Singleton::sharedVars()->infoAudioDictionary().value("key").toString(),
                 QStringLiteral("audiobook1"));
    }

    // A row's download button turns itself off when pressed; the keyboard it held must not land in the search
    // field, which would begin a search the user never asked for.
    void aDownloadPressLeavesTheSearchFieldAlone_data()
    {
        QTest::addColumn<int>("row");
        // The first and the last of the six rows.
        QTest::addRow("first row") << 0;
        QTest::addRow("last row") << 5;
    }

    void aDownloadPressLeavesTheSearchFieldAlone()
    {
        QFETCH(int, row);
        AudiobookViewController *screen = launch();
        // Keyboard focus means something only once the window is really on show, so this wait
        // comes before anything that depends on it.
        QVERIFY(QTest::qWaitForWindowExposed(screen->view()->window()));
        type(screen, QStringLiteral("weather"));
        Pointer::click(screen->searchBar()->cancelButton());
        QTRY_VERIFY(!screen->searchBar()->showsCancelButton());

        Pointer::click(cell(screen, row)->downloadAll());
        // The button is disabled while it may hold the focus, which is the moment when Qt looks
        // for another widget to give it to.
        QVERIFY(!cell(screen, row)->downloadAll()->isEnabled());
        // Lets a queued focus change arrive first; without it the three checks below could pass
        // simply by being too early.
        QCoreApplication::processEvents();
        QVERIFY(!screen->searchBar()->textField()->hasFocus());
        QVERIFY(!screen->searchBar()->showsCancelButton());
        QVERIFY(!screen->isSearchOn());
    }

    // Coming back from a book's page the search field is left alone: no search begins by itself, and the list
    // still scrolls.
    void backFromABookLeavesTheSearchFieldAlone()
    {
        AudiobookViewController *screen = launch();
        QVERIFY(QTest::qWaitForWindowExposed(screen->view()->window()));
        // Disables the row's button as in the test above, so the focus is already looking for a
        // new home when the page is opened.
        Pointer::click(cell(screen, 0)->downloadAll());
        tapRow(screen, 4);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        QVERIFY(qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController()));
        Pointer::click(screen->navigationController()->navigationBar()->backButton());
        // First the stack, then the slide: the list has to be on top again and at rest before the
        // focus is judged.
        QTRY_COMPARE(screen->navigationController()->topViewController(), screen);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        QCoreApplication::processEvents();
        QVERIFY(!screen->searchBar()->textField()->hasFocus());
        QVERIFY(!screen->searchBar()->showsCancelButton());
        QVERIFY(!screen->isSearchOn());
        QVERIFY(screen->tableview()->isScrollEnabled());
    }

    // Records of the wrong type are gaps: rows with empty texts, and the books after them stay listed and
    // searchable.
    void wrongRecordsKeepTheirRows()
    {
        // Replaces the sample catalogue that init() has just set; it has to happen before
        // launch().
        CatalogueReader::setCatalogueFile(TestSupport::fixturePath(QStringLiteral("plist/wrong-records.plist")));
        AudiobookViewController *screen = launch();
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 5);
        // A record of the wrong type still takes up its row, with an empty title, so the books
        // after it keep their row numbers.
        QCOMPARE(cell(screen, 1)->titleAudio()->text(), QString());
        // Its tracks of the wrong type leave a book its own fields.
        QCOMPARE(cell(screen, 2)->titleAudio()->text(), QStringLiteral("Book 2"));
        QCOMPARE(cell(screen, 4)->titleAudio()->text(), QStringLiteral("Book 4"));
        // Typed in lower case and found at the end of the list: the search gets past the broken
        // records without stopping at them.
        type(screen, QStringLiteral("book 4"));
        QCOMPARE(names(screen->searchResult()), QStringList{QStringLiteral("Book 4")});
    }

    // A catalogue too large to read while the window waits comes in after it: rows as soon as the books are
    // known, tracks a little later. A search typed meanwhile, a row tapped meanwhile and the rows after it
    // all end up with whole books.
    void largeCatalogueFillsTheListAfterTheWindow()
    {
        QVariantMap catalogue = m_catalogue;
        // Runs from 6 to 1499, so 1494 fillers join the six samples. With 2000 characters of
        // description each, that is close to three million characters of text, plus a set of
        // tracks per book.
        for (int b = int(m_catalogue.size()); b < 1500; ++b) {
            const QString key = QStringLiteral("audiobook%1").arg(b);
            catalogue.insert(key, QVariantMap{{"key", key},
                                              {"name", QStringLiteral("Filler volume %1").arg(b)},
                                              {"description", QString(2000, QLatin1Char('x'))},
                                              {"elements", m_catalogue.value("audiobook1").toMap().value("elements")}});
        }
        useCatalogue(catalogue);
        AudiobookViewController *screen = launch();
        // Attached right after launch() and before the event loop runs again; the next line
        // confirms that the reading has not finished, so the signal cannot have been missed.
        QSignalSpy completed(screen, &AudiobookViewController::catalogueCompleted);
        QVERIFY(!screen->isCatalogueComplete());
        type(screen, QStringLiteral("lighthouse"));
        // Rows alone prove little, since a search without hits has two placeholder rows. The wait
        // for the right title that follows is what settles it.
        QTRY_VERIFY_WITH_TIMEOUT(screen->tableview()->numberOfRowsInSection(0) > 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(names(screen->searchResult()),
                                  QStringList{QStringLiteral("The Lighthouse Keeper's Ledger")}, 20000);
        // Tapped without waiting for the signal, so the tracks may not have been read yet when the
        // page opens.
        tapRow(screen, 0);
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController());
        QVERIFY(detail);
        const QVariantMap tracks = m_catalogue.value("audiobook0").toMap().value("elements").toMap();
        // Without this, two empty maps would compare as equal below and hide the loss of the
        // tracks.
        QVERIFY(!tracks.isEmpty());
        QCOMPARE(detail->coverDetail().value("elements").toMap(), tracks);
        // Exactly one signal for the whole reading, however many steps it took.
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 20000);
        QVERIFY(screen->isCatalogueComplete());
        // The result row gives the book whole; the list holds the books' own fields and reads tracks when wanted.
        QCOMPARE(screen->bookAtRow(0).value("elements").toMap(), tracks);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        Pointer::click(screen->navigationController()->navigationBar()->backButton());
        QTRY_COMPARE(screen->navigationController()->topViewController(), screen);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        // The search text is still in the field after coming back; giving it the focus brings the
        // cancel button up again.
        screen->searchBar()->textField()->setFocus();
        QTRY_VERIFY(screen->searchBar()->showsCancelButton());
        Pointer::click(screen->searchBar()->cancelButton());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1500);
        // Books have to be ordered by the number in their key. Sorted as text, "audiobook999"
        // would come last and row 1499 would not hold volume 1499.
        QCOMPARE(screen->bookAtRow(1499).value("name").toString(), QStringLiteral("Filler volume 1499"));
        // The fillers were given the tracks of audiobook1, so the last row must give back the same
        // ones.
        QCOMPARE(screen->bookAtRow(1499).value("elements"), m_catalogue.value("audiobook1").toMap().value("elements"));
    }

    void clearingTheTextStopsScrollingUntilCancel()
    {
        AudiobookViewController *screen = launch();
        type(screen, QStringLiteral("the"));
        QVERIFY(screen->searchBar()->showsCancelButton());
        // One key press for each of the three letters; the third empties the field.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(screen->searchBar()->textField(), Qt::Key_Backspace);
        // Not the same state as a first tap on the empty field, where the search counts as on:
        // deleting the text turns it off, but the cancel button remains and the list stays locked
        // until it is pressed.
        QVERIFY(!screen->isSearchOn());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
        QVERIFY(!screen->tableview()->isScrollEnabled());
        Pointer::click(screen->searchBar()->cancelButton());
        QVERIFY(screen->tableview()->isScrollEnabled());
        QCOMPARE(screen->searchBar()->text(), QString());
        QVERIFY(!screen->searchBar()->showsCancelButton());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
    }

    void buttonsAndRowTapActOnTheSearchResult()
    {
        AudiobookViewController *screen = launch();
        type(screen, QStringLiteral("tomatoes"));
        // The single hit sits at row 0 but is audiobook2. A button that took its row number for
        // the catalogue's would act on audiobook0, and the checks below would show it.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1);
        Pointer::click(cell(screen, 0)->downloadAll());
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(keyOf(Singleton::sharedVars()->audiobookDownload().first()), QStringLiteral("audiobook2"));
        // Once queued from the result the button goes off, so the same row cannot queue the book a
        // second time.
        QVERIFY(!cell(screen, 0)->downloadAll()->isEnabled());

        Pointer::click(cell(screen, 0)->playAll());
        QCOMPARE(Singleton::sharedVars()->infoAudioDictionary().value("key").toString(),
                 QStringLiteral("audiobook2"));
        auto *player = qobject_cast<StreamingPlayerViewController *>(screen->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        // The player has to be gone before the row behind it can take the tap.
        screen->dismissModalViewControllerAnimated(false);

        tapRow(screen, 0);
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController());
        QVERIFY(detail);
        // The page holds the book itself, and the bar shows that book's title.
        QCOMPARE(detail->coverDetail().value("key").toString(), QStringLiteral("audiobook2"));
        QCOMPARE(detail->title(), QStringLiteral("Tomatoes on a Windowsill"));
    }

    void bookInTheLibraryAsksBeforeQueuingAgain()
    {
        // Recorded under the same key and the same title as the catalogue's book, which is what
        // makes the list treat it as already owned.
        recordInLibrary(QStringLiteral("audiobook3"), QStringLiteral("The Clockmaker of Lindenfall"));
        AudiobookViewController *screen = launch();
        // The row of the recorded book is dimmed but can still be pressed; its neighbour shows
        // that the dimming is not applied to the whole list.
        QCOMPARE(opacityOf(cell(screen, 3)->downloadAll()), 0.7);
        QCOMPARE(opacityOf(cell(screen, 2)->downloadAll()), 1.0);

        Pointer::click(cell(screen, 3)->downloadAll());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *question = AlertView::visibleAlerts().first();
        QCOMPARE(question->buttonTitleAtIndex(0), QStringLiteral("NO"));
        QCOMPARE(question->buttonTitleAtIndex(1), QStringLiteral("YES"));
        QVERIFY(
            question->message().startsWith(QStringLiteral("This Audiobook already exists in your library.")));
        // NO leaves the queue as it was. The button stays usable, so the same question can be
        // asked again below.
        Pointer::click(question->buttonAtIndex(0));
        QVERIFY(Singleton::sharedVars()->audiobookDownload().isEmpty());

        Pointer::click(cell(screen, 3)->downloadAll());
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(1));
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(keyOf(Singleton::sharedVars()->audiobookDownload().first()), QStringLiteral("audiobook3"));
        // The badge on the downloads tab follows the queue: one book, so "1".
        QCOMPARE(downloadBadge(), QStringLiteral("1"));
        QVERIFY(!cell(screen, 3)->downloadAll()->isEnabled());
    }

    // A book of another catalogue (or renamed) recorded under the same key is not this book: neither the list
    // nor the detail marks it, and a download asks first, naming both titles.
    void aKeyRecordedUnderAnotherTitleIsNotThisBook()
    {
        // The key of the Clockmaker with a different title, so a test by key alone would take the
        // two for the same book.
        recordInLibrary(QStringLiteral("audiobook3"), QStringLiteral("A Book of Another Catalogue"));
        AudiobookViewController *screen = launch();
        QCOMPARE(opacityOf(cell(screen, 3)->downloadAll()), 1.0);
        // Used for both the list and the detail page, whose questions must name the two titles in
        // the same words. A failed check returns from the lambda only.
        const auto asksNamingBoth = [] {
            QCOMPARE(AlertView::visibleAlerts().size(), 1);
            const QString message = AlertView::visibleAlerts().first()->message();
            QVERIFY2(
                message.contains(
                    QStringLiteral("\u201CA Book of Another Catalogue\u201D is in your library")) &&
                    message.contains(QStringLiteral("download \u201CThe Clockmaker of Lindenfall\u201D?")),
                qPrintable(message));
        };
        Pointer::click(cell(screen, 3)->downloadAll());
        asksNamingBoth();
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        QVERIFY(Singleton::sharedVars()->audiobookDownload().isEmpty());
        Pointer::click(cell(screen, 3)->downloadAll());
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(1));
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(keyOf(Singleton::sharedVars()->audiobookDownload().first()), QStringLiteral("audiobook3"));

        // Empties the queue after the list's part, so that the count of 1 at the end can come only
        // from the detail page.
        Singleton::sharedVars()->setAudiobookDownload({});
        tapRow(screen, 3);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController());
        QVERIFY(detail);
        // A book that really is in the library is drawn at 0.5 on this page; this one keeps its
        // full 1.0.
        QCOMPARE(opacityOf(detail->btnDownlaodAll()), 1.0);
        Pointer::click(detail->btnDownlaodAll());
        asksNamingBoth();
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(1));
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
    }

    // The rows follow the library as it changes while the tab is open.
    void rowsFollowTheLibraryWhileShown()
    {
        AudiobookViewController *screen = launch();
        QCOMPARE(opacityOf(cell(screen, 3)->downloadAll()), 1.0);
        // The library of the running application is written to directly, with the list on show, so
        // the change does not come through a button of the screen.
        ModelDataCenter &library = *AppDelegate::shared()->modelDataCenter();
        QVERIFY(library.insertLibsWithManagedObjectForTableLib(
            nullptr, QStringLiteral("audiobook3"), QStringLiteral("The Clockmaker of Lindenfall"),
            QStringLiteral("Someone"), QString(), QString(), QStringLiteral("3"), QStringLiteral("0"),
            QStringLiteral("4")));
        // The rows look the library up again when they are redrawn, so a reload is enough and the
        // application need not be started anew.
        screen->tableview()->reloadData();
        QCOMPARE(opacityOf(cell(screen, 3)->downloadAll()), 0.7);
        QCOMPARE(opacityOf(cell(screen, 2)->downloadAll()), 1.0);
        // The way back counts too: with the record deleted, row 3 loses its dimming.
        QVERIFY(library.deleteLibsByIdWithKey(QStringLiteral("audiobook3")));
        screen->tableview()->reloadData();
        QCOMPARE(opacityOf(cell(screen, 3)->downloadAll()), 1.0);
    }

    void twoBooksQueuedRaiseTheBadgeToTwo()
    {
        AudiobookViewController *screen = launch();
        Pointer::click(cell(screen, 0)->downloadAll());
        QCOMPARE(downloadBadge(), QStringLiteral("1"));
        Pointer::click(cell(screen, 4)->downloadAll());
        QCOMPARE(downloadBadge(), QStringLiteral("2"));
        const QVariantList &list = Singleton::sharedVars()->audiobookDownload();
        // The queue keeps the order of the presses, which is the order in which the books are
        // listed for download.
        QCOMPARE(keyOf(list.at(0)), QStringLiteral("audiobook0"));
        QCOMPARE(keyOf(list.at(1)), QStringLiteral("audiobook4"));
        // The field "isFile" marks the entry of a single track, so a whole book must not have it.
        QVERIFY2(!list.at(0).toMap().contains("isFile"), "a whole book is queued as its catalogue record");
    }

    void landscapeMovesTheRowButtons()
    {
        AudiobookViewController *screen = launch();
        // Positions are measured upright and then compared by their shift, so the test holds
        // whatever the starting place. The two buttons move by different amounts, 250 and 245
        // pixels.
        const QPoint play = cell(screen, 0)->playAll()->pos();
        const QPoint download = cell(screen, 0)->downloadAll()->pos();
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        QCOMPARE(cell(screen, 0)->playAll()->pos(), play + QPoint(250, 0));
        QCOMPARE(cell(screen, 0)->downloadAll()->pos(), download + QPoint(245, 0));
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::Portrait));
        // Turning back has to restore the first position exactly; a shift added at each turn would
        // leave the button 250 pixels too far right.
        QCOMPARE(cell(screen, 0)->playAll()->pos(), play);
    }

    // A title too long for its place ends in "…" in the row, the detail header and the navigation bar, whose
    // title starts clear of the back button; a screen reader still gets the whole title.
    void longTitlesEndInAnEllipsis()
    {
        QVariantMap catalogue = m_catalogue;
        QVariantMap book = catalogue.value("audiobook0").toMap();
        const QString title = QStringLiteral("The Uncommonly Long and Winding Chronicle of a Lighthouse Keeper "
                                             "Who Counted Every Wave of the Northern Sea");
        book.insert("name", title);
        catalogue.insert("audiobook0", book);
        useCatalogue(catalogue);
        AudiobookViewController *screen = launch();
        auto checkElided = [&title](QLabel *label) {
            auto *elided = qobject_cast<ElidedLabel *>(label);
            QVERIFY2(elided, qPrintable(label->objectName()));
            // The label's text stays whole; just what it paints is shortened.
            QCOMPARE(elided->text(), title);
            const QString shown = elided->shownText();
            QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
            // Without its last character, the ellipsis, the shown text must be the beginning of
            // the title: "The Uncommonly L…" becomes "The Uncommonly L". This rules out a cut in
            // the middle or at the front.
            QVERIFY2(title.startsWith(shown.chopped(1)), qPrintable(shown));
            // The shortened text, ellipsis included, must fit the label's inner width, or the
            // ellipsis itself would be clipped.
            QVERIFY(elided->fontMetrics().horizontalAdvance(shown) <= elided->contentsRect().width());
            QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(elided);
            QVERIFY(spoken);
            // Screen readers ask for the accessible name, which must not be the shortened text.
            QCOMPARE(spoken->text(QAccessible::Name), title);
        };
        checkElided(cell(screen, 0)->titleAudio());
        tapRow(screen, 0);
        QTRY_VERIFY(!screen->navigationController()->isAnimating());
        auto *detail =
            qobject_cast<OnlineAudioBookDetailViewController *>(screen->navigationController()->topViewController());
        QVERIFY(detail);
        checkElided(detail->view()->findChild<QLabel *>(QStringLiteral("nameAudiobook")));
        NavigationBar *bar = screen->navigationController()->navigationBar();
        auto *barTitle = bar->findChild<QLabel *>(QStringLiteral("navigationTitle"));
        QVERIFY(barTitle);
        checkElided(barTitle);
        QVERIFY(bar->backButton()->isVisible());
        // Strictly greater, because right() is the last pixel column of the button: the two do not
        // share even one column.
        QVERIFY(barTitle->geometry().left() > bar->backButton()->geometry().right());
    }

    // Every guarded action against the network states: what happens, or which alert shows.
    void guardForEveryAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("mobileSwitch");
        QTest::addColumn<QString>("outcome");
        const int none = int(NetworkStatus::NotReachable);
        const int mobile = int(NetworkStatus::ReachableViaWWAN);
        const int lan = int(NetworkStatus::ReachableViaWiFi);
        // Eight actions with four network states each make 32 rows. The first two act on the list,
        // the rest on the detail page; "row tap" and "title tap" mean a track's row and title
        // there.
        const QStringList actions{"list play",  "list download", "row tap",        "title tap",
                                  "track play", "play all",      "track download", "download all"};
        // The four actions that the switch for mobile networks refuses. The other four still play
        // over a mobile network: "play all" with the switch on gives "playing", while "track play"
        // gives "refused".
        const QStringList guarded{"list download", "track play", "track download", "download all"};
        for (const QString &action : actions) {
            // Three names contain the word: "list download", "track download" and "download all".
            // Their success shows in the queue, that of the others in a presented player.
            const bool isDownload = action.contains("download");
            const QString done = isDownload ? QStringLiteral("queued") : QStringLiteral("playing");
            QTest::addRow("%s, no network", qPrintable(action)) << action << none << false << "no network";
            QTest::addRow("%s, mobile, switch off", qPrintable(action)) << action << mobile << false << done;
            QTest::addRow("%s, mobile, switch on", qPrintable(action))
                << action << mobile << true << (guarded.contains(action) ? QStringLiteral("refused") : done);
            QTest::addRow("%s, wireless, switch on", qPrintable(action)) << action << lan << true << done;
        }
    }

    void guardForEveryAction()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(bool, mobileSwitch);
        QFETCH(QString, outcome);
        // The switch is stored as the text YES or NO, not as a boolean, and is set before
        // launch().
        UserDefaults::standardUserDefaults().setObject(mobileSwitch ? "YES" : "NO", "enableDownload3g");
        AudiobookViewController *screen = launch();
        ViewController *actor = screen;
        // The detail page is opened first for the actions that belong to it; actor is then the
        // controller expected to present the player.
        if (!action.startsWith("list")) {
            tapRow(screen, 0);
            auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(
                screen->navigationController()->topViewController());
            QVERIFY(detail);
            actor = detail;
        }
        // Changed only once the screen is open. Launched without a network, the catalogue shows a
        // warning of its own, and that alert would spoil the count of one below.
        Reachability::setStatusOverrideForTesting(NetworkStatus(status));
        perform(actor, action);

        const int queued = int(Singleton::sharedVars()->audiobookDownload().size());
        ViewController *presented = actor->modalViewController();
        if (outcome == "no network" || outcome == "refused") {
            QCOMPARE(AlertView::visibleAlerts().size(), 1);
            // Both cases show a single alert, so the title is what tells a missing network from a
            // refusal by the switch.
            QCOMPARE(AlertView::visibleAlerts().first()->title(),
                     outcome == "no network" ? QStringLiteral("Tellaro Audiobooks HD")
                                             : QStringLiteral("TellaroAudioBook"));
            QCOMPARE(queued, 0);
            QVERIFY(!presented);
        } else if (outcome == "queued") {
            QVERIFY(AlertView::visibleAlerts().isEmpty());
            QCOMPARE(queued, 1);
            QCOMPARE(downloadBadge(), QStringLiteral("1"));
        } else {
            QVERIFY(AlertView::visibleAlerts().isEmpty());
            QVERIFY(presented);
            // Two actions play a whole book in the book player; the other playing ones open the
            // player for a single track. Both casts are checked, so exactly the expected class is
            // presented.
            const bool wholeBook = action == "list play" || action == "play all";
            QCOMPARE(bool(qobject_cast<StreamingPlayerViewController *>(presented)), wholeBook);
            QCOMPARE(bool(qobject_cast<PlayStreamASong *>(presented)), !wholeBook);
            if (!wholeBook) {
                // The tap was on row 0, so the track handed to the player through the delegate
                // must be the book's song0.
                QCOMPARE(AppDelegate::shared()->urlSong_PlayAsong().value("name").toString(),
                         m_catalogue.value("audiobook0")
                             .toMap()
                             .value("elements")
                             .toMap()
                             .value("song0")
                             .toMap()
                             .value("name")
                             .toString());
                // A track has the cover of its book, passed to the player through the singleton.
                QCOMPARE(Singleton::sharedVars()->largeImageSong(),
                         m_catalogue.value("audiobook0").toMap().value("cover_large").toString());
            }
            actor->dismissModalViewControllerAnimated(false);
        }
    }

    void comingIntoViewWithoutNetworkWarnsButShowsTheList()
    {
        // Set before launch(), since the warning belongs to the screen's first appearance.
        Reachability::setStatusOverrideForTesting(NetworkStatus::NotReachable);
        AudiobookViewController *screen = launch();
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("Cannot connect to Internet."));
        // The catalogue is read from a local file, so the missing network does not cost the list
        // its rows.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 6);
        // A row tap makes no network test.
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
        // Any new alert after this tap would be the row's own doing, because the first one has
        // been dismissed.
        tapRow(screen, 1);
        QVERIFY(qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController()));
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    void readMoreFromTwoHundredCharacters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shown");
        // The two lengths on either side of the limit: 199 characters do without the button, 200
        // bring it up.
        QTest::addRow("199 characters") << 199 << false;
        QTest::addRow("200 characters") << 200 << true;
    }

    void readMoreFromTwoHundredCharacters()
    {
        QFETCH(int, length);
        QFETCH(bool, shown);
        QVariantMap catalogue = m_catalogue;
        QVariantMap book = catalogue.value("audiobook0").toMap();
        const QString description = QString(length, QLatin1Char('a'));
        book.insert("description", description);
        catalogue.insert("audiobook0", book);
        useCatalogue(catalogue);
        OnlineAudioBookDetailViewController *detail = openDetail(0);
        QCOMPARE(detail->readmoreButton()->isVisible(), shown);
        QCOMPARE(detail->readmoreButton()->isEnabled(), shown);
        // The label holds the whole description in both cases, even if it has no room to show it.
        QCOMPARE(detail->desAudioBook()->text(), description);
        if (!shown)
            return;
        Pointer::click(detail->readmoreButton());
        auto *readmore = qobject_cast<ReadmoreViewController *>(detail->modalViewController());
        QVERIFY(readmore);
        QCOMPARE(readmore->textview()->toPlainText(), description);
        QVERIFY(readmore->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
        // The guarded pointer turns null when the screen is deleted, so the wait below proves that
        // going back destroys the screen and does not merely hide it.
        QPointer<ReadmoreViewController> guard(readmore);
        readmore->handleBackScreen();
        QTRY_VERIFY(guard.isNull());
    }

    void twoTapsOnATrackQueueTwoEntries()
    {
        OnlineAudioBookDetailViewController *detail = openDetail(3);
        auto *row =
            static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 1}));
        QVERIFY(row);
        // The same track pressed twice gives two entries. Unlike the button for a whole book, this
        // one stays enabled, as the last check confirms.
        Pointer::click(row->downloadFile());
        Pointer::click(row->downloadFile());
        const QVariantList &list = Singleton::sharedVars()->audiobookDownload();
        QCOMPARE(list.size(), 2);
        QCOMPARE(downloadBadge(), QStringLiteral("2"));
        const QVariantMap book = m_catalogue.value("audiobook3").toMap();
        const QVariantMap track = book.value("elements").toMap().value("song1").toMap();
        const QVariantMap entry = list.at(0).toMap();
        // A map gives its keys in sorted order, so the expected list is sorted as well. The lambda
        // works on a copy and leaves the shared list as it is.
        QCOMPARE(QStringList(entry.keys()), [] {
            QStringList keys = OnlineAudioBookDetailViewController::downloadFileInfoKeys;
            keys.sort();
            return keys;
        }());
        QCOMPARE(entry.value("keyAlbum").toString(), QStringLiteral("audiobook3"));
        QCOMPARE(entry.value("nameAlbum"), book.value("name"));
        QCOMPARE(entry.value("authorAlbum"), book.value("author"));
        QCOMPARE(entry.value("name"), track.value("name"));
        QCOMPARE(entry.value("url"), track.value("url"));
        QCOMPARE(entry.value("folderdown").toString(), QStringLiteral("files"));
        QCOMPARE(entry.value("isFile").toString(), QStringLiteral("1"));
        // The entry looks like a small book with one track, and that track is always stored as
        // song0, although it is song1 in the book it came from.
        QCOMPARE(entry.value("elements").toMap(), (QVariantMap{{"song0", track}}));
        QCOMPARE(list.at(1).toMap(), entry);
        QVERIFY(row->downloadFile()->isEnabled());
    }

    void detailOfABookInTheLibrary()
    {
        recordInLibrary(QStringLiteral("audiobook0"), QStringLiteral("The Lighthouse Keeper's Ledger"));
        OnlineAudioBookDetailViewController *detail = openDetail(0);
        // Dimmer than in the list, where the same state is drawn at 0.7.
        QCOMPARE(opacityOf(detail->btnDownlaodAll()), 0.5);
        // A style sheet may change a label's font when the label is polished. Forcing that first
        // makes the fonts read here the final ones, fit for comparing after the flash.
        detail->lblDownloadAll()->ensurePolished();
        detail->lblPlayAll()->ensurePolished();
        const QFont downloadFont = detail->lblDownloadAll()->font();
        const QFont playFont = detail->lblPlayAll()->font();
        Pointer::click(detail->btnDownlaodAll());
        // Checked straight after the press, because the caption is green for a short time only;
        // further down the test waits for it to be black again.
        QCOMPARE(detail->lblDownloadAll()->property("captionColour").toString(), QColor(Qt::green).name());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(1));
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QVERIFY(!detail->btnDownlaodAll()->isEnabled());
        QTRY_COMPARE(detail->lblDownloadAll()->property("captionColour").toString(),
                     QColor(Qt::black).name());
        // The flash changes the captions' colour only, never their font.
        detail->lblDownloadAll()->ensurePolished();
        detail->lblPlayAll()->ensurePolished();
        QCOMPARE(detail->lblDownloadAll()->font(), downloadFont);
        QCOMPARE(detail->lblPlayAll()->font(), playFont);
        QCOMPARE(detail->lblPlayAll()->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void landscapeHeaderFrames()
    {
        OnlineAudioBookDetailViewController *detail = openDetail(2);
        // Upright the cover stands 10 pixels in from the left; on its side it moves to the very
        // edge and keeps its size.
        QCOMPARE(detail->coverLarge()->geometry(), QRect(10, 91, 180, 180));
        // The screen's width less 20: 768 - 20 = 748 upright, and 1024 - 20 = 1004 on its side.
        QCOMPARE(detail->desAudioBook()->width(), 748);
        // The button ends 5 pixels before the right edge. If it were 100 wide, it would start at
        // 663 upright and at 919 on its side.
        QCOMPARE(detail->readmoreButton()->x(), 768 - (detail->readmoreButton()->width() + 5));
        const QRect des = detail->desAudioBook()->geometry();
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeRight));
        QCOMPARE(detail->coverLarge()->geometry(), QRect(0, 91, 180, 180));
        QCOMPARE(detail->desAudioBook()->geometry(), QRect(des.x(), des.y(), 1004, des.height()));
        QCOMPARE(detail->readmoreButton()->x(), 1024 - (detail->readmoreButton()->width() + 5));
        QCOMPARE(detail->tableview()->width(), 1024);
    }

private:
    // Writes the catalogue to a file of its own and points the reader at it; an application
    // already launched is not told. If writing fails, the reader keeps its former file and the
    // test is marked as failed.
    void useCatalogue(const QVariantMap &catalogue)
    {
        // The counter is raised before use, so the files are catalogue-1, catalogue-2 and so on,
        // and no earlier one is overwritten.
        const QString path = m_dir.filePath(QStringLiteral("catalogue-%1.plist").arg(++m_catalogues));
        QVERIFY(TestSupport::writeCatalogue(path, catalogue));
        CatalogueReader::setCatalogueFile(path);
    }

    // Builds the application from whatever is on disk at this moment and returns the screen of the
    // first tab. The pointer is not the caller's to delete and is good until cleanup() drops the
    // delegate.
    AudiobookViewController *launch()
    {
        m_delegate = std::make_unique<AppDelegate>();
        Application::shared()->launch(m_delegate.get());
        auto *nav =
            qobject_cast<NavigationController *>(m_delegate->tabBarController()->viewControllers().at(0));
        return qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
    }

    OnlineAudioBookDetailViewController *openDetail(int row)
    {
        AudiobookViewController *screen = launch();
        tapRow(screen, row);
        // On failure the macro does a plain return, which does not compile in a function that
        // returns a pointer; the lambda gives it a void function to return from.
        [&] { QTRY_VERIFY(!screen->navigationController()->isAnimating()); }();
        return qobject_cast<OnlineAudioBookDetailViewController *>(
            screen->navigationController()->topViewController());
    }

    static OnlineTableViewCell *cell(AudiobookViewController *screen, int row)
    {
        TableView *table = screen->tableview();
        // The row is scrolled into view first, because callers press its buttons. The cast after
        // it trusts that the list holds just this class of cell.
        table->scrollToRowAtIndexPath({0, row});
        return static_cast<OnlineTableViewCell *>(table->cellForRowAtIndexPath({0, row}));
    }

    static void tapRow(AudiobookViewController *screen, int row)
    {
        TableView *table = screen->tableview();
        table->scrollToRowAtIndexPath({0, row});
        // Row rectangles count from the top of the content, presses from the top of the viewport,
        // so the scrolled distance is taken off. The tap lands 40 pixels in from the left.
        const QRect r = table->rectForRowAtIndexPath({0, row}).translated(0, -table->contentOffset());
        Pointer::click(table->viewport(), QPoint(r.left() + 40, r.center().y()));
    }

    static void type(AudiobookViewController *screen, const QString &text)
    {
        // The focus is set directly, without a click. Waiting for the cancel button then makes
        // sure that editing has begun before the first letter arrives.
        screen->searchBar()->textField()->setFocus();
        QTRY_VERIFY(screen->searchBar()->showsCancelButton());
        // The letters go in one by one, so the search runs on each part of the word along the way.
        // Text already in the field is not cleared first.
        QTest::keyClicks(screen->searchBar()->textField(), text);
    }

    void perform(ViewController *actor, const QString &action)
    {
        // The class of the actor decides: on the list there are two actions, so anything but "list
        // play" is the download.
        if (auto *screen = qobject_cast<AudiobookViewController *>(actor)) {
            Pointer::click(action == "list play" ? cell(screen, 0)->playAll()
                                                 : cell(screen, 0)->downloadAll());
            return;
        }
        auto *detail = static_cast<OnlineAudioBookDetailViewController *>(actor);
        auto *row =
            static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 0}));
        if (action == "row tap") {
            // The page has just been opened and its table not scrolled, so the first row's
            // rectangle needs no correction for the viewport.
            const QRect r = detail->tableview()->rectForRowAtIndexPath({0, 0});
            // Close to the bottom edge and 300 pixels in, to hit the row itself instead of its
            // title or buttons, which have actions of their own below.
            Pointer::click(detail->tableview()->viewport(), QPoint(r.left() + 300, r.bottom() - 4));
        } else if (action == "title tap") {
            Pointer::click(row->tapTitle());
        } else if (action == "track play") {
            Pointer::click(row->playFile());
        } else if (action == "track download") {
            Pointer::click(row->downloadFile());
        } else if (action == "play all") {
            Pointer::click(detail->btnPlayAll());
        } else if (action == "download all") {
            Pointer::click(detail->btnDownlaodAll());
        }
    }

    void recordInLibrary(const QString &key, const QString &name)
    {
        // A delegate just for writing the record. It is gone when the function returns, so the one
        // that launch() makes later has to find the record in the stored library. Call this before
        // launch().
        AppDelegate delegate;
        QVERIFY(delegate.modelDataCenter()->insertLibsWithManagedObjectForTableLib(
            nullptr, key, name, QStringLiteral("Someone"), QString(), QString(), QStringLiteral("3"),
            QStringLiteral("0"), QStringLiteral("4")));
    }

    // Reads the badge of the third tab, the downloads. It needs a launched application, since it
    // goes through the delegate.
    QString downloadBadge() const
    {
        return m_delegate->tabBarController()->viewControllers().at(2)->tabBarItem()->badgeValue();
    }

    std::unique_ptr<SampleServer> m_server;
    // Holds the catalogue files of all tests and is removed with them when the test object goes.
    QTemporaryDir m_dir;
    QVariantMap m_catalogue;
    int m_catalogues = 0;
    // Owns the running application of the present test; null between cleanup() and the next
    // launch().
    std::unique_ptr<AppDelegate> m_delegate;
};

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
