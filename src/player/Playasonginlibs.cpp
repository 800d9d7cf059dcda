/*
 * Plays a single local file, taking its details from one of two places. If Singleton holds a
 * library row, the names come from that row and the catalogue is searched for cover, lyrics and
 * chapters; otherwise Singleton's song and book records supply them. loadviewDataSetView gathers
 * the details in m_nowPlaying, and turnSong then adds the file path, publishes the track and
 * starts it, so their order matters.
 */
#include "Playasonginlibs.h"

#include "PlayerDisplayRules.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CoverImages.h"
#include "app/Singleton.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/Images.h"
#include "store/Libs.h"
#include "ui_Playasonginlibs.h"

#include <QLabel>
#include <QTextEdit>

namespace {
// Large covers are drawn bigger than the sheet's cover area.
constexpr int coverSide = 320;
} // namespace

Playasonginlibs::Playasonginlibs(QObject *parent)
    : LocalPlayerController(parent), ui(std::make_unique<Ui::Playasonginlibs>())
{
}

Playasonginlibs::~Playasonginlibs() = default;

void Playasonginlibs::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

QLabel *Playasonginlibs::imageCover() const
{
    return isViewLoaded() ? ui->imageCover : nullptr;
}

void Playasonginlibs::viewDidLoad()
{
    bindWidgets(widgetsOf(*ui));
    // With a single file there is nothing to step to, so the play button fills both the previous
    // and the next place.
    beginPlayback(PlaybackCore::Kind::LocalFile, ui->playButton, ui->playButton);
    setUpChapters({});
    discardAudioPlayer();
    loadviewDataSetView();
    turnSong();
}

void Playasonginlibs::setCover(const QString &name)
{
    const QPixmap cover = CoverImages::coverImageNamed(name);
    // A name without an image leaves the cover as it was, both on the screen and in the track to
    // be published.
    if (cover.isNull())
        return;
    m_coverImageName = name;
    m_nowPlaying.coverName = name;
    // The published image keeps its full size; only the label gets the scaled copy.
    m_nowPlaying.cover = cover.toImage();
    ui->imageCover->setPixmap(
        cover.scaled(coverSide, coverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void Playasonginlibs::loadviewDataSetView()
{
    Singleton *shared = Singleton::sharedVars();
    // Starts from an empty track so that fields not set below carry nothing over from an earlier
    // load.
    m_nowPlaying = PlaybackCore::Track{};
    if (Libs *row = shared->dicSongPassed()) {
        setTitle(row->namefile());
        m_nowPlaying.title = row->namefile();
        m_nowPlaying.bookTitle = row->namealbum();
        m_nowPlaying.album = row->namealbum();
        m_nowPlaying.author = row->author();
        const QVariantMap catalogue = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        // Every book and every track is visited: when names repeat, the last match wins.
        for (int i = 0; i < catalogue.size(); ++i) {
            // Books are looked up by number, from audiobook0 to one below the map's size. A
            // missing number gives an empty map, whose empty name does not match a named album.
            const QVariantMap book = catalogue.value(QStringLiteral("audiobook%1").arg(i)).toMap();
            if (book.value(QStringLiteral("name")).toString() != row->namealbum())
                continue;
            setCover(book.value(QStringLiteral("cover_large")).toString());
            const QVariantMap elements = book.value(QStringLiteral("elements")).toMap();
            for (int j = 0; j < elements.size(); ++j) {
                const QVariantMap song = elements.value(QStringLiteral("song%1").arg(j)).toMap();
                const QString url = song.value(QStringLiteral("url")).toString();
                // The row's key is compared with the last part of the URL: books/one/part1.mp3
                // matches the key part1.mp3. An empty URL still splits into one empty part, so
                // constLast has an element to return.
                if (url.split(QLatin1Char('/')).constLast() == row->key()) {
                    ui->textView->setPlainText(song.value(QStringLiteral("lyrics")).toString());
                    // Read back from the text view, so the published lyrics are the text shown
                    // there.
                    m_nowPlaying.lyrics = ui->textView->toPlainText();
                    m_nowPlaying.chapters = ChapterList::fromCatalogue(song.value(QStringLiteral("chapters")));
                }
            }
        }
        // The library row takes precedence even when the catalogue has no match; the records below
        // are then not consulted.
        return;
    }
    const SongInfo song = shared->songPass();
    setTitle(song.value(QStringLiteral("name")).toString());
    setCover(shared->dicSongPassed2().value(QStringLiteral("cover_large")).toString());
    ui->textView->setPlainText(song.value(QStringLiteral("lyrics")).toString());
    m_nowPlaying.title = song.value(QStringLiteral("name")).toString();
    m_nowPlaying.bookTitle = shared->dicSongPassed2().value(QStringLiteral("name")).toString();
    m_nowPlaying.album = m_nowPlaying.bookTitle;
    m_nowPlaying.author = shared->dicSongPassed2().value(QStringLiteral("author")).toString();
    m_nowPlaying.lyrics = ui->textView->toPlainText();
    m_nowPlaying.chapters = ChapterList::fromCatalogue(song.value(QStringLiteral("chapters")));
}

// Publishes the track before opening the file, so its details go out even if the open fails.
// Without an AppDelegate the path is empty. The sliders are set up in either case.
void Playasonginlibs::turnSong()
{
    const QString path = AppDelegate::shared() ? AppDelegate::shared()->urFileAny() : QString();
    m_nowPlaying.url = path;
    publishTrack(m_nowPlaying);
    const bool opened = openAudioPlayer(path);
    activateAudioSession();
    if (opened)
        startPlaying(-1);
    setUpSliders();
}

void Playasonginlibs::switchToLyrics()
{
    PlayerDisplayRules::switchToLyrics(ui->buttonSwitchLyrics, ui->viewContainnerLyrics, ui->imageCover,
                                       ui->textView, PlayerDisplayRules::ContainerColour::Unchanged);
}

void Playasonginlibs::hanldeBackScreen()
{
    // loadviewDataSetView prefers this row to the song record, so a row left behind would be shown
    // in place of the next song opened through that record.
    Singleton::sharedVars()->setDicSongPassed(nullptr);
    LocalPlayerController::hanldeBackScreen();
}
