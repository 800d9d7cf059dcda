/*
 * Supplies the stream player tests with books and a running application. sampleBooks turns the
 * catalogue made for a running SampleServer into a list, and withTracks and bookOf derive shorter
 * or rearranged books from its entries as copies. LaunchedApp starts the application in its
 * constructor and takes it down in its destructor, alerts first, so one test's screens do not
 * reach the next.
 */
#include "PlayerTestSupport.h"

#include "CatalogueFixture.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"
#include "player/PlayerDisplayRules.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>

namespace PlayerTestSupport {

QList<AudiobookInfo> sampleBooks(const SampleServer &server)
{
    CatalogueReader::setCatalogueFile(TestSupport::sampleContentDir() + QStringLiteral("/ListAlbum.plist"));
    const QVariantMap root = TestSupport::sampleCatalogueFor(server);
    QList<AudiobookInfo> books;
    // The map sorts its keys as text, with "audiobook10" before "audiobook2", so the books are
    // fetched by number to keep index order. The keys must run from 0 without gaps; a gap would
    // give an empty book.
    for (int i = 0; i < root.size(); ++i)
        books.append(root.value(QStringLiteral("audiobook%1").arg(i)).toMap());
    return books;
}

SongInfo track(const AudiobookInfo &book, int index)
{
    return book.value(QStringLiteral("elements")).toMap().value(QStringLiteral("song%1").arg(index)).toMap();
}

AudiobookInfo withTracks(const AudiobookInfo &book, int count)
{
    const QVariantMap elements = book.value(QStringLiteral("elements")).toMap();
    QList<SongInfo> tracks;
    // For a book of five tracks, a count of 2 keeps "song0" and "song1", 0 keeps none, and 9 or -1
    // keeps all five.
    for (int i = 0; i < elements.size() && (count < 0 || i < count); ++i)
        tracks.append(track(book, i));
    return bookOf(book, tracks);
}

AudiobookInfo bookOf(const AudiobookInfo &like, const QList<SongInfo> &tracks)
{
    // Everything but the tracks is taken over from the given book, which itself stays unchanged.
    // Tracks are numbered afresh by position, so a former "song3" passed alone becomes "song0".
    AudiobookInfo book = like;
    QVariantMap elements;
    for (int i = 0; i < tracks.size(); ++i)
        elements.insert(QStringLiteral("song%1").arg(i), tracks.at(i));
    book[QStringLiteral("elements")] = elements;
    return book;
}

LaunchedApp::LaunchedApp() : m_delegate(std::make_unique<AppDelegate>())
{
    // Set before the launch, so that standard paths looked up while the application starts already
    // lead to the test folders.
    QStandardPaths::setTestModeEnabled(true);
    // The catalogue tab checks the network when it appears; the players need only the local server.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    if (!Application::shared()->launch(m_delegate.get()))
        qWarning("the application did not launch");
    Application::shared()->moveToState(Application::State::Active);
}

LaunchedApp::~LaunchedApp()
{
    dismissAlerts();
    m_delegate.reset();
    Reachability::setStatusOverrideForTesting(std::nullopt);
    // Runs the deletions still queued by deleteLater, which would otherwise wait for a later event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LaunchedApp::present(ViewController *player)
{
    PlayerDisplayRules::presentPlayer(m_delegate->window()->rootViewController(), player);
}

QStringList visibleAlertTexts()
{
    QStringList texts;
    for (AlertView *alert : AlertView::visibleAlerts())
        texts.append(alert->title() + QStringLiteral(" / ") + alert->message());
    return texts;
}

void dismissAlerts()
{
    for (AlertView *alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(-1, false);
}

} // namespace PlayerTestSupport
