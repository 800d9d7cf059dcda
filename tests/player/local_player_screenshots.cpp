// Draws the two local players, playing downloaded copies of the sample tracks, into PNG files for the
// documentation:
//   local-player-screenshots OUTPUT_FOLDER
#include "LocalPlayerFixture.h"
#include "app/AppDelegate.h"
#include "app/Singleton.h"
#include "player/PlaybackCore.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/Window.h"
#include "player/ChapterControls.h"
#include "player/PlaceListPanel.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "store/ModelDataCenter.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace LocalPlayerFixture;

namespace {

// Playing, and a display tick has filled the time labels.
bool waitUntilShowing(LocalPlayerController *player)
{
    // A position past 2.0 shows that playback is really advancing. After 10 seconds the wait gives
    // up with false, and a caller that chains save behind it then writes no picture.
    return QTest::qWaitFor(
        [player] {
            return player->audioPlayer() && player->audioPlayer()->currentTime() > 2.0 &&
                   player->labelTime()->text() != QStringLiteral("00:00");
        },
        10000);
}

bool save(Window *window, const QString &path)
{
    // Runs the event loop briefly so that pending layout and painting are done before the window
    // is grabbed.
    QTest::qWait(300);
    const bool ok = window->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Leaves the player by its back action and waits up to 3 seconds for it to be destroyed, which
// turns the QPointer null. The result is false if the player is still there.
bool close(QPointer<LocalPlayerController> player)
{
    player->hanldeBackScreen();
    return QTest::qWaitFor([&player] { return player.isNull(); }, 3000);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The name is part of the standard data and cache paths, so it is set before resetFolders
    // clears them, and this program gets folders of its own.
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-local-screenshots"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Comes before the launch, so that the application starts on an empty store.
    resetFolders();

    LaunchedApp launched;
    Window *window = launched.delegate()->window();
    bool ok = true;

    const AudiobookInfo tomatoes = sampleBook(2);
    // The file, its book and its track are handed over through shared objects, so they are set
    // before the player is made and presented.
    launched.delegate()->setUrFileAny(installTrack(tomatoes, 1));
    Singleton::sharedVars()->setDicSongPassed2(tomatoes);
    Singleton::sharedVars()->setSongPass(track(tomatoes, 1));
    QPointer<LocalPlayerController> file(new Playasonginlibs);
    launched.present(file);
    // The earlier result stands last in the chain, so this picture is attempted even after a
    // failure, yet the failure is kept.
    ok = waitUntilShowing(file) && save(window, out + QStringLiteral("/local-player-file.png")) && ok;
    file->buttonSwitchLyrics()->click();
    QTest::qWait(1300);
    ok = save(window, out + QStringLiteral("/local-player-file-lyrics.png")) && ok;
    ok = close(file) && ok;

    ModelDataCenter store;
    const QString key = QStringLiteral("Evening listening");
    // Pairs of book and track index, both from 0: {2, 1} is "song1" of "audiobook2".
    for (const auto &[bookIndex, trackIndex] : QList<QPair<int, int>>{{0, 0}, {2, 1}, {4, 0}, {5, 2}}) {
        const AudiobookInfo book = sampleBook(bookIndex);
        const SongInfo song = track(book, trackIndex);
        // installTrack runs as an argument here, so each entry's audio is copied into place and
        // its path stored in one step.
        store.insertSongToPlaylist(
            launched.context(), key, song.value(QStringLiteral("name")).toString(),
            installTrack(book, trackIndex), song.value(QStringLiteral("time")).toString(),
            book.value(QStringLiteral("author")).toString(), song.value(QStringLiteral("lyrics")).toString());
    }
    // The player is told which playlist to play by this key, the same one the entries were stored
    // under.
    launched.delegate()->setKeyPlaylistPass(key);
    QPointer<PlaySongInPlaylist> list(new PlaySongInPlaylist);
    launched.present(list);
    list->nextSong();
    ok = waitUntilShowing(list) && save(window, out + QStringLiteral("/local-player-playlist.png")) && ok;
    // close takes a QPointer to the base class, so the raw pointer is passed and wrapped anew.
    ok = close(list.data()) && ok;

    // A one-file book with chapters, its chapter list open on the third chapter.
    launched.delegate()->setUrFileAny(QStringLiteral(CORE_FIXTURES_DIR "/five-chapters.m4b"));
    // Only the name is replaced; the lyrics and other fields remain those of the sample track.
    SongInfo longTrack = track(tomatoes, 0);
    longTrack.insert(QStringLiteral("name"), QStringLiteral("The Whole Book"));
    Singleton::sharedVars()->setSongPass(longTrack);
    QPointer<LocalPlayerController> book(new Playasonginlibs);
    launched.present(book);
    ok = waitUntilShowing(book) && ok;
    if (ChapterControls *chapters = book->chapterControls()) {
        // Chapters count from 0 here, so 2 is the third.
        AppDelegate::shared()->playbackCore()->seekToChapter(2);
        QTest::qWait(1200);
        chapters->chaptersButton()->click();
        ok = save(window, out + QStringLiteral("/local-player-chapters.png")) && ok;
    } else {
        // Without chapter controls there is nothing to draw, and the whole run counts as failed.
        ok = false;
    }
    ok = close(book) && ok;
    return ok ? 0 : 1;
}
