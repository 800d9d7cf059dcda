#include "PlayStreamASong.h"

#include "PlayerDisplayRules.h"
#include "app/AppDelegate.h"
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
    Widgets w;
    w.button = ui->button;
    w.positionLabel = ui->positionLabel;
    w.labelTongThoiGian = ui->labelTongThoiGian;
    w.progressSlider = ui->progressSlider;
    w.activity = ui->activity;
    w.volumeSlider = ui->volumeSlider;
    w.levelMeter = ui->levelMeter;
    w.metadataArtist = ui->metadataArtist;
    w.metadataTitle = ui->metadataTitle;
    w.metadataAlbum = ui->metadataAlbum;
    w.downloadSourceField = ui->downloadSourceField;
    w.textView = ui->textView;
    w.viewContainnerLyrics = ui->viewContainnerLyrics;
    w.buttonSwitchLyrics = ui->buttonSwitchLyrics;
    w.navigationBar = ui->navigationBar;
    bindWidgets(w);
    ui->textView->hide();

    ui->positionLabel->hide();
    ui->labelTongThoiGian->hide();
    ui->progressSlider->hide();

    Singleton *shared = Singleton::sharedVars();
    const QPixmap cover = Images::named(shared->largeImageSong());
    // Large covers are drawn bigger than the sheet's cover area.
    ui->imageCover->setPixmap(
        cover.isNull() ? cover : cover.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->imageCover->setScaledContents(false);
    ui->textView->setPlainText(shared->lyricsSong());

    const SongInfo track = AppDelegate::shared() ? AppDelegate::shared()->urlSong_PlayAsong() : SongInfo();
    setSourceUrl(track.value(QStringLiteral("url")).toString());
    setTitle(track.value(QStringLiteral("name")).toString());

    installVolumeView();
    setButtonImage(QStringLiteral("playbutton.png"));
    buttonPressed();
}

void PlayStreamASong::switchToLyrics()
{
    PlayerDisplayRules::switchToLyrics(ui->buttonSwitchLyrics, ui->viewContainnerLyrics, ui->imageCover,
                                       ui->textView, PlayerDisplayRules::ContainerColour::Unchanged);
}
