// Draws the two stream players, playing books of the sample catalogue, into PNG files for the documentation:
//   player-screenshots OUTPUT_FOLDER
#include "PlayerTestSupport.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/Singleton.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/kit/LevelMeterView.h"
#include "platform/kit/Window.h"
#include "player/PlayStreamASong.h"
#include "player/PlaybackCore.h"
#include "player/PlayerDisplayRules.h"
#include "player/StreamingPlayerViewController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace PlayerTestSupport;

namespace {

// Waits until the picture would have no idle parts: sound past 3.0, a title in place and the left
// level meter moving. After 20 seconds it returns false, and the callers then skip their save.
bool waitUntilPlaying(StreamPlayerController *player)
{
    return QTest::qWaitFor(
        [player] {
            return player->streamer() && player->streamer()->isPlaying() &&
                   player->streamer()->progress() > 3.0 && !player->metadataTitle()->text().isEmpty() &&
                   player->levelMeter()->leftLevel() > 0.05f;
        },
        20000);
}

bool save(Window *window, const QString &path)
{
    // Gives the window time to lay out and paint before it is grabbed.
    QTest::qWait(300);
    const bool ok = window->grab().save(path);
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
    // The server comes first because the track URLs carry its port. Being declared before the
    // application, it is also destroyed after it, so it outlives the players' use of it.
    auto server = TestSupport::startSampleServer();
    if (!server)
        return 1;
    const QList<AudiobookInfo> books = sampleBooks(*server);
    // Books 0 and 2 are used below, so fewer than three cannot fill the pictures.
    if (books.size() < 3)
        return 1;

    LaunchedApp launched;
    Window *window = launched.delegate()->window();
    bool ok = true;

    // The book is set before the player is made, since the constructor is given nothing.
    Singleton::sharedVars()->setInfoAudioDictionary(books.at(0));
    QPointer<StreamingPlayerViewController> book(new StreamingPlayerViewController);
    launched.present(book);
    ok = waitUntilPlaying(book) && save(window, out + QStringLiteral("/player-streaming-book.png")) && ok;
    book->buttonSwitchLyrics()->click();
    // Lets the change to the lyrics settle before the next grab.
    QTest::qWait(1300);
    ok = save(window, out + QStringLiteral("/player-streaming-book-lyrics.png")) && ok;
    book->hanldeBackScreen();
    // The pointer turns null once the player is destroyed. Waiting for that keeps it from
    // overlapping the next player; one still there after 3 seconds makes the run fail.
    ok = QTest::qWaitFor([&book] { return book.isNull(); }, 3000) && ok;

    const AudiobookInfo &tomatoes = books.at(2);
    const SongInfo song = track(tomatoes, 1);
    // The single track is handed over in pieces: the song through the delegate, its cover and
    // lyrics through the Singleton. All three are set before the player is made.
    launched.delegate()->setUrlSong_PlayAsong(song);
    Singleton::sharedVars()->setLargeImageSong(tomatoes.value(QStringLiteral("cover_large")).toString());
    Singleton::sharedVars()->setLyricsSong(song.value(QStringLiteral("lyrics")).toString());
    QPointer<PlayStreamASong> single(new PlayStreamASong);
    launched.present(single);
    ok = waitUntilPlaying(single) && save(window, out + QStringLiteral("/player-single-track.png")) && ok;
    single->buttonSwitchLyrics()->click();
    QTest::qWait(1300);
    ok = save(window, out + QStringLiteral("/player-single-track-lyrics.png")) && ok;
    single->hanldeBackScreen();
    ok = QTest::qWaitFor([&single] { return single.isNull(); }, 3000) && ok;

    // The listening aids: the book at 1.5x with a 30-minute sleep timer running.
    Singleton::sharedVars()->setInfoAudioDictionary(books.at(0));
    // The playback core is reached through the application, not through a player, so the rate can
    // be set before the player exists.
    AppDelegate::shared()->playbackCore()->setRate(1.5);
    QPointer<StreamingPlayerViewController> listening(new StreamingPlayerViewController);
    launched.present(listening);
    AppDelegate::shared()->playbackCore()->setSleepTimer(30);
    ok = waitUntilPlaying(listening) && save(window, out + QStringLiteral("/player-listening.png")) && ok;
    // The timer and rate belong to the shared core, so both are put back to 0 and 1.0 instead of
    // being left to go with the player.
    AppDelegate::shared()->playbackCore()->setSleepTimer(0);
    AppDelegate::shared()->playbackCore()->setRate(1.0);
    listening->hanldeBackScreen();
    ok = QTest::qWaitFor([&listening] { return listening.isNull(); }, 3000) && ok;
    // The exit code is 0 only if every picture was saved and each player went away in time, so a
    // calling script can tell an incomplete set.
    return ok ? 0 : 1;
}
