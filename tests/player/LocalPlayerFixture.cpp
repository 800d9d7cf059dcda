/*
 * Prepares what the local players need on disk and in memory: emptied data and cache folders, a
 * catalogue file, sample audio where downloads are looked for, and a launched application. Books
 * and tracks are plain maps found by numbered keys, "audiobook0" and up, and "song0" and up inside
 * a book's "elements". The chosen catalogue is shared state in CatalogueReader and stays in force
 * until another function here replaces it.
 */
#include "LocalPlayerFixture.h"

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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace LocalPlayerFixture {

namespace {
// Created on first use and kept until the program exits, because the catalogue reader is given a
// path into it that must stay valid after useCatalogue returns.
QTemporaryDir &catalogueDir()
{
    static QTemporaryDir dir;
    return dir;
}
} // namespace

void resetFolders()
{
    // Has to come before the removals: test mode redirects the standard locations, and without it
    // the next two lines would delete the user's real data and cache folders.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    useSampleCatalogue();
}

void useSampleCatalogue()
{
    CatalogueReader::setCatalogueFile(TestSupport::sampleContentDir() + QStringLiteral("/ListAlbum.plist"));
}

void useCatalogue(const QVariantMap &root)
{
    const QString path = catalogueDir().filePath(QStringLiteral("ListAlbum.plist"));
    if (!TestSupport::writeCatalogue(path, root))
        qWarning("the test catalogue could not be written");
    CatalogueReader::setCatalogueFile(path);
}

QVariantMap sampleCatalogue()
{
    // This switches the reader back to the sample file, and sampleBook does the same through this
    // function. A test with a catalogue of its own must therefore call useCatalogue after taking
    // its sample books.
    useSampleCatalogue();
    return Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
}

AudiobookInfo sampleBook(int index)
{
    return sampleCatalogue().value(QStringLiteral("audiobook%1").arg(index)).toMap();
}

SongInfo track(const AudiobookInfo &book, int index)
{
    // An index without a track gives an empty map, not an error.
    return book.value(QStringLiteral("elements")).toMap().value(QStringLiteral("song%1").arg(index)).toMap();
}

QString installTrack(const AudiobookInfo &book, int index, const QString &folder)
{
    const QString folderdown = book.value(QStringLiteral("folderdown")).toString();
    const QString url = track(book, index).value(QStringLiteral("url")).toString();
    const QString source = QStringLiteral("%1/audio/%2/%3")
                               .arg(TestSupport::sampleContentDir(), folderdown, Common::fileNameOfURL(url));
    // An empty folder argument means the book's own "folderdown"; the source is always looked up
    // under "folderdown", whatever the target.
    const QString target = Common::localPathOfTrack(folder.isEmpty() ? folderdown : folder, url);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so a copy left by an earlier call is removed first. A
    // failed copy only warns, and the path is returned all the same.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        qWarning("could not copy %s to %s", qPrintable(source), qPrintable(target));
    return target;
}

LaunchedApp::LaunchedApp() : m_delegate(std::make_unique<AppDelegate>())
{
    // The catalogue tab checks the network when it appears; the players need none.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    if (!Application::shared()->launch(m_delegate.get()))
        qWarning("the application did not launch");
    Application::shared()->moveToState(Application::State::Active);
}

LaunchedApp::~LaunchedApp()
{
    for (AlertView *alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(-1, false);
    m_delegate.reset();
    Reachability::setStatusOverrideForTesting(std::nullopt);
    // Objects waiting in deleteLater are destroyed now, so they do not linger into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ManagedObjectContext *LaunchedApp::context() const
{
    return m_delegate->managedObjectContext();
}

void LaunchedApp::present(ViewController *player)
{
    PlayerDisplayRules::presentPlayer(m_delegate->window()->rootViewController(), player);
}

} // namespace LocalPlayerFixture
