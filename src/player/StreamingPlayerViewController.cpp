/*
 * Plays one book's tracks as streams, with a table that lists the tracks or, when the chapter
 * controls ask for it, the chapters. viewDidLoad reads the book from the shared dictionary and
 * starts track 0; later changes of track go through changeTrack, whether they come from a button,
 * a transport call, a tapped row, the chapter controls or the end of a track. The table, the
 * published track and the button rules share the zero-based m_sttSongPlay, so it is set before
 * they are refreshed. Callers of changeTrack check the index first and apply the button rule
 * afterwards.
 */
#include "StreamingPlayerViewController.h"

#include "ListsongTableViewCell.h"
#include "PlayerDisplayRules.h"
#include "app/SettingKeys.h"
#include "app/Singleton.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/Images.h"
#include "ui_StreamingPlayerViewController.h"

namespace {
// The button's image doubles as its state: while a streamer exists, a press on an image other than
// the first two makes turnSong stop the stream.
const QString playImage = QStringLiteral("playbutton.png");
const QString pauseImage = QStringLiteral("pausebutton.png");
const QString loadingImage = QStringLiteral("loadingbutton.png");
} // namespace

StreamingPlayerViewController::StreamingPlayerViewController(QObject *parent)
    : StreamPlayerController(parent), ui(std::make_unique<Ui::StreamingPlayerViewController>())
{
    setModalPresentationStyle(ModalPresentationStyle::FormSheet);
}

StreamingPlayerViewController::~StreamingPlayerViewController()
{
    // Done here and not left to the base destructor, because by then the overrides of this class
    // can no longer be reached.
    destroyStreamer();
}

void StreamingPlayerViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

// The ui pointers are filled by setupUi in loadView, so before that the answer is null. The two
// button getters below follow the same rule.
TableView *StreamingPlayerViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

QPushButton *StreamingPlayerViewController::btnNextSong() const
{
    return isViewLoaded() ? ui->btnNextSong : nullptr;
}

QPushButton *StreamingPlayerViewController::btnPreviousSong() const
{
    return isViewLoaded() ? ui->btnPreviousSong : nullptr;
}

void StreamingPlayerViewController::viewDidLoad()
{
    bindWidgets(widgetsOf(*ui));
    beginPlayback(PlaybackCore::Kind::StreamBook, ui->btnPreviousSong, ui->btnNextSong);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    ui->tableview->setRowHeight(ListsongTableViewCell::rowHeight);
    ui->textView->hide();
    // Inside a file with chapters the buttons step by chapter, and by track at its ends.
    connect(ui->btnNextSong, &QPushButton::clicked, this, [this] {
        // A false result means no chapter step was made, and only then does the press change the
        // track.
        if (!chapterStep(true))
            nextSong();
    });
    connect(ui->btnPreviousSong, &QPushButton::clicked, this, [this] {
        if (!chapterStep(false))
            previousSong();
    });
    // The callbacks read m_listSongs and m_sttSongPlay when they are called, not here, so they may
    // be handed over before the book is read further down. Until then they see an empty list and
    // report no neighbouring track.
    ChapterControls::Anchors chapters;
    chapters.nextButton = ui->btnNextSong;
    chapters.previousButton = ui->btnPreviousSong;
    // With three tracks, index 1 gives 2 < 3, so a next track exists; index 2 gives 3 < 3, so it
    // does not.
    chapters.hasNextTrack = [this] { return m_sttSongPlay + 1 < m_listSongs.size(); };
    chapters.hasPreviousTrack = [this] { return m_sttSongPlay > 0; };
    chapters.trackUrls = [this] {
        QStringList urls;
        for (int i = 0; i < m_listSongs.size(); ++i)
            urls << song(i).value(QStringLiteral("url")).toString();
        return urls;
    };
    // Opens the track as if its row had been tapped. When two tracks share an address the first
    // one is taken; an address that is not in the book gives false.
    chapters.openTrack = [this](const QString &url) {
        for (int i = 0; i < m_listSongs.size(); ++i) {
            if (song(i).value(QStringLiteral("url")).toString() == url) {
                tableViewDidSelectRowAtIndexPath(ui->tableview, IndexPath{0, i});
                return true;
            }
        }
        return false;
    };
    setUpChapters(chapters);
    // Both the number of rows and their content depend on the chapter state, so a change there
    // reloads the whole table.
    if (ChapterControls *controls = chapterControls())
        connect(controls, &ChapterControls::chapterRowsChanged, ui->tableview, &TableView::reloadData);

    m_sttSongPlay = 0;
    ui->positionLabel->hide();
    ui->progressSlider->hide();
    ui->labelTongThoiGian->hide();

    m_infoAudio = Singleton::sharedVars()->infoAudioDictionary();
    // The tracks sit in a map under the keys song0, song1 and so on. Its size is used as the track
    // count, so the numbering has to start at 0 and have no gaps.
    m_listSongs = m_infoAudio.value(QStringLiteral("elements")).toMap();
    installVolumeView();
    // turnSong decides by the image on the button, so the play image has to be in place before the
    // first call below for it to start the stream.
    setButtonImage(playImage);

    // A book without tracks gives an empty map here, and so an empty address and empty lyrics.
    const QVariantMap first = song(0);
    setSourceUrl(first.value(QStringLiteral("url")).toString());
    ui->textView->setPlainText(first.value(QStringLiteral("lyrics")).toString());
    publishCurrentTrack();
    // As in the playlist player: the edge rule changes the buttons only at the ends of the list, so both
    // start enabled (a dimmed previous button would stay dimmed on the middle tracks); a book of one track
    // or none has nowhere to step to.
    if (m_listSongs.size() > 1) {
        PlayerDisplayRules::restore(ui->btnNextSong);
        PlayerDisplayRules::restore(ui->btnPreviousSong);
    } else {
        PlayerDisplayRules::dim(ui->btnNextSong);
        PlayerDisplayRules::dim(ui->btnPreviousSong);
    }
    turnSong();

    setTitle(m_infoAudio.value(QStringLiteral("name")).toString());
    ui->tableview->reloadData();
}

// Title, lyrics, address and chapters come from the track's own map, while author, cover and book
// name come from the book. The index must already be the new one, since the track and its place in
// the list are both taken from it.
void StreamingPlayerViewController::publishCurrentTrack()
{
    const QVariantMap current = song(m_sttSongPlay);
    PlaybackCore::Track track;
    track.title = current.value(QStringLiteral("name")).toString();
    track.bookTitle = m_infoAudio.value(QStringLiteral("name")).toString();
    track.album = track.bookTitle;
    track.author = m_infoAudio.value(QStringLiteral("author")).toString();
    track.coverName = m_infoAudio.value(QStringLiteral("cover_large")).toString();
    track.cover = Images::named(track.coverName).toImage();
    track.lyrics = current.value(QStringLiteral("lyrics")).toString();
    track.url = current.value(QStringLiteral("url")).toString();
    track.chapters = ChapterList::fromCatalogue(current.value(QStringLiteral("chapters")));
    publishTrack(track);
    // Going by number keeps the playing order; walking through the map itself would follow its
    // sorted keys and put song10 before song2.
    QStringList titles;
    for (int i = 0; i < m_listSongs.size(); ++i)
        titles << song(i).value(QStringLiteral("name")).toString();
    if (PlaybackCore *core = playbackCore())
        core->setList(titles, m_sttSongPlay);
}

// Steps by whole tracks, unlike the on-screen button, which tries a chapter step first.
void StreamingPlayerViewController::transportNext()
{
    nextSong();
}

void StreamingPlayerViewController::transportPrevious()
{
    previousSong();
}

// Index 3 looks up "song3". An unknown index gives an empty map, so fields read from it turn into
// empty strings.
QVariantMap StreamingPlayerViewController::song(int index) const
{
    return m_listSongs.value(QStringLiteral("song%1").arg(index)).toMap();
}

void StreamingPlayerViewController::turnSong()
{
    const QString image = PlayerDisplayRules::buttonImage(button());
    if (image != playImage && image != pauseImage && streamer()) {
        stopStream();
        return;
    }
    closeKeyboard();
    createStreamer();
    // Without a streamer nothing would replace a loading image later, so the button goes back to
    // play.
    if (!streamer()) {
        setButtonImage(playImage);
        return;
    }
    // Set before the start, so that it cannot cover an image chosen while the stream is starting.
    setButtonImage(loadingImage);
    startStream();
}

QString StreamingPlayerViewController::imageOnPress() const
{
    return playImage;
}

void StreamingPlayerViewController::trackPlayedToEnd()
{
    if (!UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(SettingKeys::playOn)))
        return;
    // A sleep timer set to the end of the track has its stop there.
    if (PlaybackCore *core = heldCore(); core && core->sleepChoice() == PlaybackCore::endOfTrack)
        return;
    // On the last track this returns without a change, so the book does not begin again.
    nextSong();
}

void StreamingPlayerViewController::changeTrack(int index)
{
    // Set first because publishCurrentTrack and the highlighted row both read it.
    m_sttSongPlay = index;
    const QVariantMap track = song(index);
    setSourceUrl(track.value(QStringLiteral("url")).toString());
    ui->textView->setPlainText(track.value(QStringLiteral("lyrics")).toString());
    // The place in the track being left is written under its own address first.
    stopAndDestroyStreamer();
    publishCurrentTrack();
    createStreamer();
    startStream();
    // No stream for a track without an address: nothing will move the button on from here.
    if (!streamer())
        setButtonImage(playImage);
    ui->tableview->reloadData();
}

// With five tracks, index 3 moves to 4, and the edge rule then gets the new index; at index 4 the
// test 5 >= 5 ends the call. An empty book stops here too.
void StreamingPlayerViewController::nextSong()
{
    const int count = int(m_listSongs.size());
    if (m_sttSongPlay + 1 >= count)
        return;
    changeTrack(m_sttSongPlay + 1);
    PlayerDisplayRules::applyEdgeRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay, count,
                                      PlayerDisplayRules::Step::Forward);
}

void StreamingPlayerViewController::previousSong()
{
    if (m_sttSongPlay <= 0)
        return;
    changeTrack(m_sttSongPlay - 1);
    PlayerDisplayRules::applyEdgeRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay,
                                      int(m_listSongs.size()), PlayerDisplayRules::Step::Backward);
}

void StreamingPlayerViewController::switchToLyrics()
{
    PlayerDisplayRules::switchToLyrics(ui->buttonSwitchLyrics, ui->viewContainnerLyrics, ui->tableview,
                                       ui->textView, PlayerDisplayRules::ContainerColour::ClearOrWhite);
}

void StreamingPlayerViewController::setTableViewCell(ListsongTableViewCell *cell, int row)
{
    const QVariantMap track = song(row);
    cell->sttFile()->setText(QString::number(row + 1));
    cell->nameFile()->setText(track.value(QStringLiteral("name")).toString());
    cell->timeFile()->setText(QStringLiteral("Time: %1").arg(track.value(QStringLiteral("time")).toString()));
    cell->sizeFile()->setText(
        QStringLiteral("Size: %1MB").arg(track.value(QStringLiteral("size")).toString()));
    // A reused cell keeps its last colour, so the other rows are given an invalid QColor instead
    // of being passed over.
    cell->setBackgroundViewColour(row == m_sttSongPlay ? ListsongTableViewCell::currentTrackColour()
                                                       : QColor());
}

int StreamingPlayerViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    // A one-file book lists its chapters.
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters())
        return controls->chapterRowCount();
    return int(m_listSongs.size());
}

TableViewCell *StreamingPlayerViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                             const IndexPath &indexPath)
{
    auto *cell = static_cast<ListsongTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(ListsongTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new ListsongTableViewCell;
    // This must be the same test as in the row count; otherwise rows counted as chapters would be
    // filled from tracks.
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters()) {
        controls->fillChapterRow(cell, indexPath.row, ListsongTableViewCell::currentTrackColour());
        return cell;
    }
    setTableViewCell(cell, indexPath.row);
    return cell;
}

void StreamingPlayerViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView,
                                                                     const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters()) {
        controls->chooseChapterRow(indexPath.row);
        return;
    }
    const int count = int(m_listSongs.size());
    if (indexPath.row < 0 || indexPath.row >= count)
        return;
    changeTrack(indexPath.row);
    PlayerDisplayRules::applyRowSelectionRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay, count);
    // Asked last, once changeTrack has published the new track together with its chapters.
    if (ChapterControls *controls = chapterControls())
        controls->showChaptersOfOpenedTrack();
}

int StreamingPlayerViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return ListsongTableViewCell::rowHeight;
}
