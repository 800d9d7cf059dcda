// Draws the playlist screens for the documentation:
//   playlist-screenshots OUTPUT_FOLDER
// the playlists with their counts, the create dialog, edit mode, and a playlist's songs with a swiped row.
#include "PlaylistTestSupport.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "playlists/PlaylistDetailViewController.h"
#include "playlists/PlaylistViewController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace PlaylistTestSupport;

namespace {

// Returns whether the image was written and reports the outcome either way, so one failed picture
// does not keep the later ones from being drawn.
bool save(Window *window, const QString &path)
{
    // Runs the event loop for 400 ms so that pending layout and drawing can settle before the
    // grab.
    QTest::qWait(400);
    const bool ok = window->screenArea()->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-screenshots"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Has to come before the launch: the store file lies in the folder cleared here, and the
    // pictures should show just the playlists added below.
    resetHome();
    CatalogueReader::setCatalogueFile(TestSupport::sampleContentDir() + QStringLiteral("/ListAlbum.plist"));

    LaunchedApp launched;
    ManagedObjectContext *context = launched.context();
    addPlaylist(context, QStringLiteral("Morning walk"),
                QStringLiteral("Short chapters for the harbour path"));
    addPlaylist(context, QStringLiteral("Bedtime"), QStringLiteral("Quiet voices, slow stories"));
    addPlaylist(context, QStringLiteral("Road trip"), QStringLiteral("The long drive north"));
    // Titles of catalogue tracks show their book; the last one is not in the catalogue and shows its author.
    const QVariantMap catalogue = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
    const QVariantMap elements =
        catalogue.value(QStringLiteral("audiobook2")).toMap().value("elements").toMap();
    // Takes at most four tracks, so with a full set the recording added next is the fifth song of
    // "Morning walk".
    for (int i = 0; i < elements.size() && i < 4; ++i) {
        const QVariantMap track = elements.value(QStringLiteral("song%1").arg(i)).toMap();
        addSong(context, QStringLiteral("Morning walk"), track.value("name").toString(),
                QStringLiteral("/tracks/%1.mp3").arg(i), QStringLiteral("Someone"),
                track.value("time").toString());
    }
    addSong(context, QStringLiteral("Morning walk"), QStringLiteral("A recording of my own"),
            QStringLiteral("/tracks/own.mp3"), QStringLiteral("Me"), QStringLiteral("2:10"));
    addSong(context, QStringLiteral("Bedtime"), QStringLiteral("A recording of my own"),
            QStringLiteral("/tracks/own.mp3"), QStringLiteral("Me"), QStringLiteral("2:10"));

    PlaylistViewController *screen = launched.showPlaylistTab();
    NavigationController *nav = launched.playlistTab();
    Window *window = launched.delegate()->window();
    bool ok = save(window, out + QStringLiteral("/playlists.png"));

    QTest::mouseClick(nav->navigationBar()->rightButton(), Qt::LeftButton);
    QTest::keyClicks(screen->txtNamePlaylist(), QStringLiteral("Sunday"));
    // The call to save stands before "&& ok" on purpose: the other way round, an earlier failure
    // would short-circuit and skip this picture.
    ok = save(window, out + QStringLiteral("/playlists-create.png")) && ok;
    // The dialog has to be gone before the click on the Edit button below.
    dismissAlerts();

    QTest::mouseClick(nav->navigationBar()->leftButton(), Qt::LeftButton);
    ok = save(window, out + QStringLiteral("/playlists-edit.png")) && ok;
    // The same button leaves edit mode again, so that the tap below opens the playlist.
    QTest::mouseClick(nav->navigationBar()->leftButton(), Qt::LeftButton);

    tapRow(screen->tableview(), 0);
    // Lets the slide to the songs screen finish, or the picture would catch it halfway; a timeout
    // makes the run fail but does not stop it.
    ok = QTest::qWaitFor([nav] { return !nav->isAnimating(); }, 3000) && ok;
    auto *detail = qobject_cast<PlaylistDetailViewController *>(nav->topViewController());
    if (detail) {
        // Row 4 is the fifth song, the recording outside the catalogue, given that four catalogue
        // tracks were added before it.
        swipeRow(detail->tableview(), 4);
        ok = save(window, out + QStringLiteral("/playlist-detail.png")) && ok;
    }
    // Reads as (ok && detail) ? 0 : 1, so the exit code is 0 when all pictures were written and
    // the songs screen really opened.
    return ok && detail ? 0 : 1;
}
