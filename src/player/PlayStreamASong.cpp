/*
 * Sets up the screen for one streamed track and starts it as soon as the view loads, leaving the
 * streaming to StreamPlayerController. The URL, name and chapters come from AppDelegate and the
 * cover and lyrics from Singleton, so both have to be filled before the view is loaded.
 */
#include "PlayStreamASong.h"

#include "PlayerDisplayRules.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CoverImages.h"
#include "app/Singleton.h"
#include "platform/kit/Images.h"
#include "ui_PlayStreamASong.h"

PlayStreamASong::PlayStreamASong(QObject *parent)
    : StreamPlayerController(parent), ui(std::make_unique<Ui::PlayStreamASong>())
{
    setModalPresentationStyle(ModalPresentationStyle::FormSheet);
}

PlayStreamASong::~PlayStreamASong()
{
    // The ui member is destroyed after this body but before the base class, so the streamer is
    // shut down while ui still exists.
    destroyStreamer();
}

void PlayStreamASong::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

QLabel *PlayStreamASong::imageCover() const
{
    return isViewLoaded() ? ui->imageCover : nullptr;
}

void PlayStreamASong::viewDidLoad()
{
    bindWidgets(widgetsOf(*ui));
    // There is only one track, so the play button stands in for both the previous and the next
    // button.
    beginPlayback(PlaybackCore::Kind::StreamTrack, ui->button, ui->button);
    setUpChapters({});
    ui->textView->hide();

    ui->positionLabel->hide();
    ui->labelTongThoiGian->hide();
    ui->progressSlider->hide();

    Singleton *shared = Singleton::sharedVars();
    const QPixmap cover = CoverImages::coverImageNamed(shared->largeImageSong());
    // Large covers are drawn bigger than the sheet's cover area.
    ui->imageCover->setPixmap(
        cover.isNull() ? cover : cover.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The pixmap is already scaled in proportion, 640 by 480 becoming 320 by 240; letting the
    // label stretch it would distort it.
    ui->imageCover->setScaledContents(false);
    ui->textView->setPlainText(shared->lyricsSong());

    const SongInfo track = AppDelegate::shared() ? AppDelegate::shared()->urlSong_PlayAsong() : SongInfo();
    setSourceUrl(track.value(QStringLiteral("url")).toString());
    setTitle(track.value(QStringLiteral("name")).toString());
    PlaybackCore::Track now;
    now.title = title();
    now.coverName = shared->largeImageSong();
    now.cover = cover.toImage();
    now.lyrics = shared->lyricsSong();
    now.url = sourceUrl();
    now.chapters = ChapterList::fromCatalogue(track.value(QStringLiteral("chapters")));
    publishTrack(now);

    installVolumeView();
    setButtonImage(QStringLiteral("playbutton.png"));
    // Starts playback the way a press of the button does, so the source URL has to be set by now.
    buttonPressed();
}

void PlayStreamASong::switchToLyrics()
{
    PlayerDisplayRules::switchToLyrics(ui->buttonSwitchLyrics, ui->viewContainnerLyrics, ui->imageCover,
                                       ui->textView, PlayerDisplayRules::ContainerColour::Unchanged);
}
