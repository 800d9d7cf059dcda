/*
 * Plays a fetched list of local songs in order and feeds the table that shows them. The current
 * index drives the screen: next, previous, a tap on a song row and the end of a track all go
 * through changeTrack, which moves the index, publishes the song, opens its file and redraws the
 * table. The end of a track is noticed either by updateTime comparing positions or by the player's
 * finish callback, and both call resetControl and then continueWithNextSong. When a file's
 * chapters are listed, the table shows those in place of the songs. The list has to be fetched
 * before turnSong, which starts its first entry.
 */
#include "PlaySongInPlaylist.h"

#include "ListsongTableViewCell.h"
#include "PlayerDisplayRules.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "platform/audio/AudioFilePlayer.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"
#include "platform/kit/Images.h"
#include "ui_PlaySongInPlaylist.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {
const QString playImage = QStringLiteral("playbutton.png");
// A looping track jumps back by nearly its whole length between two ticks; jitter of the reported position
// stays far below this.
constexpr double wrapTolerance = 0.5;
} // namespace

PlaySongInPlaylist::PlaySongInPlaylist(QObject *parent)
    : LocalPlayerController(parent), ui(std::make_unique<Ui::PlaySongInPlaylist>())
{
}

// Defaulted here because the unique_ptr needs the complete Ui type, which the header only
// forward-declares.
PlaySongInPlaylist::~PlaySongInPlaylist() = default;

void PlaySongInPlaylist::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

QColor PlaySongInPlaylist::currentTrackColour()
{
    return QColor(128, 128, 128);
}

// Null until the view is loaded, because setupUi is what fills the ui pointers; the two button
// getters follow the same rule.
TableView *PlaySongInPlaylist::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

QPushButton *PlaySongInPlaylist::btnNextSong() const
{
    return isViewLoaded() ? ui->btnNextSong : nullptr;
}

QPushButton *PlaySongInPlaylist::btnPreviousSong() const
{
    return isViewLoaded() ? ui->btnPreviousSong : nullptr;
}

// Songs destroyed since the fetch stay in the result as nulls, so its positions still match
// sttSongPlay.
QList<Song *> PlaySongInPlaylist::listSongInPlaylist() const
{
    QList<Song *> rows;
    rows.reserve(m_listSongInPlaylist.size());
    for (const QPointer<Song> &row : m_listSongInPlaylist)
        rows.append(row.data());
    return rows;
}

// Null both for an index out of range and for a song destroyed since the fetch, so callers have to
// test the result even when the index is valid.
Song *PlaySongInPlaylist::song(int index) const
{
    return index >= 0 && index < count() ? m_listSongInPlaylist.at(index).data() : nullptr;
}

QString PlaySongInPlaylist::lyricsOf(int index) const
{
    const Song *row = song(index);
    return row ? row->lyrics() : QString();
}

void PlaySongInPlaylist::viewDidLoad()
{
    bindWidgets(widgetsOf(*ui));
    beginPlayback(PlaybackCore::Kind::LocalList, ui->btnPreviousSong, ui->btnNextSong);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    ui->tableview->setRowHeight(ListsongTableViewCell::rowHeight);
    // Inside a file with chapters the buttons step by chapter, and by track at its ends.
    connect(ui->btnNextSong, &QPushButton::clicked, this, [this] {
        if (!chapterStep(true))
            nextSong();
    });
    connect(ui->btnPreviousSong, &QPushButton::clicked, this, [this] {
        if (!chapterStep(false))
            previousSong();
    });
    // The anchors are functions rather than values because the list is not fetched until further
    // down and the index moves with every track change.
    ChapterControls::Anchors chapters;
    chapters.nextButton = ui->btnNextSong;
    chapters.previousButton = ui->btnPreviousSong;
    chapters.hasNextTrack = [this] { return m_sttSongPlay + 1 < count(); };
    chapters.hasPreviousTrack = [this] { return m_sttSongPlay > 0; };
    chapters.trackUrls = [this] {
        QStringList urls;
        // A destroyed song contributes an empty string, which keeps each URL at its song's index.
        for (int i = 0; i < count(); ++i)
            urls << (song(i) ? song(i)->url() : QString());
        return urls;
    };
    chapters.openTrack = [this](const QString &url) {
        // The first song with this URL is taken; false tells the caller that the list has no such
        // song.
        for (int i = 0; i < count(); ++i) {
            if (song(i) && song(i)->url() == url) {
                tableViewDidSelectRowAtIndexPath(ui->tableview, IndexPath{0, i});
                return true;
            }
        }
        return false;
    };
    setUpChapters(chapters);
    // The chapters decide how many rows the table has and what they hold, so a change in them
    // needs a full reload.
    if (ChapterControls *controls = chapterControls())
        connect(controls, &ChapterControls::chapterRowsChanged, ui->tableview, &TableView::reloadData);

    discardAudioPlayer();
    loadviewDataSetView();
    m_sttSongPlay = 0;
    turnSong();

    // The edge rule changes the buttons only at the ends of the list, so both start enabled (a dimmed
    // previous button would stay dimmed until the last track); a list of one or none has nowhere to step to.
    if (count() > 1) {
        PlayerDisplayRules::restore(ui->btnNextSong);
        PlayerDisplayRules::restore(ui->btnPreviousSong);
    } else {
        PlayerDisplayRules::dim(ui->btnNextSong);
        PlayerDisplayRules::dim(ui->btnPreviousSong);
    }
    ui->tableview->reloadData();
}

// The same key selects the songs in the store and the book in the catalogue. Without a matching
// book, the key itself becomes the title and the cover name stays empty.
void PlaySongInPlaylist::loadviewDataSetView()
{
    AppDelegate *delegate = AppDelegate::shared();
    const QString key = delegate ? delegate->keyPlaylistPass() : QString();
    // The entries are QPointers, so a song destroyed later reads as null instead of leaving a
    // dangling pointer.
    m_listSongInPlaylist.clear();
    if (delegate) {
        ModelDataCenter store;
        for (Song *row : store.fetchedSongWithName(key, delegate->managedObjectContext()))
            m_listSongInPlaylist.append(row);
    }
    const std::optional<AudiobookInfo> book =
        Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), key);
    setTitle(book ? book->value(QStringLiteral("name")).toString() : key);
    m_coverName = book ? book->value(QStringLiteral("cover_large")).toString() : QString();
}

// Uses the list's title as both book and album, so loadviewDataSetView has to run first. A
// destroyed song is still published, with its own fields left empty.
void PlaySongInPlaylist::publishCurrentTrack()
{
    const Song *row = song(m_sttSongPlay);
    PlaybackCore::Track track;
    if (row) {
        track.title = row->name();
        track.author = row->author();
        track.url = row->url();
        track.lyrics = row->lyrics();
    }
    track.bookTitle = title();
    track.album = title();
    if (!m_coverName.isEmpty()) {
        track.coverName = m_coverName;
        track.cover = Images::named(m_coverName).toImage();
    }
    publishTrack(track);
    // Missing songs keep an empty title here, so that the current index passed to setList points
    // at the right entry.
    QStringList titles;
    for (int i = 0; i < count(); ++i)
        titles << (song(i) ? song(i)->name() : QString());
    if (PlaybackCore *core = playbackCore())
        core->setList(titles, m_sttSongPlay);
}

// Goes straight to the next song, without trying a chapter step first as the screen's button does;
// transportPrevious does the same backwards.
void PlaySongInPlaylist::transportNext()
{
    nextSong();
}

void PlaySongInPlaylist::transportPrevious()
{
    previousSong();
}

// Starts the first song. The sliders are set up on every path, also when the list is empty or the
// file does not open, whereas changeTrack leaves them alone after a failed open.
void PlaySongInPlaylist::turnSong()
{
    m_lastTickPosition = -1;
    if (count() == 0) {
        setUpSliders();
        return;
    }
    ui->textView->setPlainText(lyricsOf(0));
    publishCurrentTrack();
    const Song *first = song(0);
    const bool opened = openAudioPlayer(first ? first->url() : QString());
    activateAudioSession();
    if (opened)
        startPlaying(-1);
    setUpSliders();
}

// Expects an index already checked by the caller. The index is set first because
// publishCurrentTrack reads it, and the last tick position is dropped so that the old song's
// position is not compared with the new one's. If the file does not open, the index still stays on
// the new song and the table is redrawn to highlight it.
void PlaySongInPlaylist::changeTrack(int index, std::optional<int> loops)
{
    m_sttSongPlay = index;
    ui->textView->setPlainText(lyricsOf(index));
    discardAudioPlayer();
    m_lastTickPosition = -1;
    publishCurrentTrack();
    const Song *row = song(index);
    if (openAudioPlayer(row ? row->url() : QString())) {
        startPlaying(loops);
        setUpSliders();
    }
    ui->tableview->reloadData();
}

void PlaySongInPlaylist::nextSong()
{
    // The list does not wrap around: with 3 songs and index 2, 2 + 1 reaches the count and nothing
    // changes. An empty list stops here too.
    if (m_sttSongPlay + 1 >= count())
        return;
    changeTrack(m_sttSongPlay + 1, -1);
    // The edge rule is given the index that changeTrack has just set, so it has to come after it.
    PlayerDisplayRules::applyEdgeRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay, count(),
                                      PlayerDisplayRules::Step::Forward);
}

void PlaySongInPlaylist::previousSong()
{
    if (m_sttSongPlay <= 0 || count() == 0)
        return;
    changeTrack(m_sttSongPlay - 1, -1);
    PlayerDisplayRules::applyEdgeRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay, count(),
                                      PlayerDisplayRules::Step::Backward);
}

// Moves on after a track has ended. Unlike nextSong, it starts the following song without a loop
// count, so that one plays once, and at the end of the list it resets the controls instead of
// doing nothing.
void PlaySongInPlaylist::continueWithNextSong()
{
    if (m_sttSongPlay + 1 >= count()) {
        // Without this check an empty list would set the index to -1.
        if (count() > 0)
            m_sttSongPlay = count() - 1;
        resetControl();
        return;
    }
    changeTrack(m_sttSongPlay + 1, std::nullopt);
    PlayerDisplayRules::applyEdgeRule(ui->btnNextSong, ui->btnPreviousSong, m_sttSongPlay, count(),
                                      PlayerDisplayRules::Step::Forward);
}

// Stops and rewinds but keeps the player open and the index unchanged. The last tick position is
// cleared so that the jump back to 0 is not taken for a looping track starting again.
void PlaySongInPlaylist::resetControl()
{
    if (AudioFilePlayer *player = audioPlayer()) {
        player->stop();
        player->setCurrentTime(0);
    }
    m_playRequested = false;
    m_lastTickPosition = -1;
    setTimeMoveSeconds(0);
    setPlayButtonImage(playImage);
}

void PlaySongInPlaylist::play()
{
    if (count() == 0)
        return;
    LocalPlayerController::play();
}

void PlaySongInPlaylist::updateTime()
{
    LocalPlayerController::updateTime();
    if (count() == 0)
        return;
    // With no player both values are 0, which reachedEndOfTrack takes for the end, so the tick
    // moves on to the next song.
    const AudioFilePlayer *player = audioPlayer();
    const double position = player ? player->currentTime() : 0.0;
    const double duration = player ? player->duration() : 0.0;
    // A track whose length is still being measured has not reached its end.
    if ((!player || player->isDurationKnown()) && reachedEndOfTrack(position, duration)) {
        resetControl();
        continueWithNextSong();
    }
}

// Call it once per tick, since each call also records the position for the next one. A last
// position of 179.2 followed by 0.3 is a wrap, as 0.8 is below 179.2; a slip from 60.2 to 60.0 is
// not, as 60.5 is above 60.2.
bool PlaySongInPlaylist::reachedEndOfTrack(double position, double duration)
{
    // The end as the time labels show it: the same minute and second as the duration. A track without a
    // player (duration 0) is at its end at once.
    const bool atLastSecond =
        PlayerDisplayRules::timeText(position) == PlayerDisplayRules::timeText(duration);
    // A looping track whose last second fell between two ticks has started again: that is its end too, or the
    // list would repeat it until a tick happened to land in that second.
    const bool wrapped =
        isAudioPlaying() && m_lastTickPosition >= 0 && position + wrapTolerance < m_lastTickPosition;
    m_lastTickPosition = position;
    return atLastSecond || wrapped;
}

void PlaySongInPlaylist::changeTimeWhenDragSlider()
{
    LocalPlayerController::changeTimeWhenDragSlider();
    // Counted from where the handle was let go, so that a wrap before the next tick still shows.
    m_lastTickPosition = audioPlayer() ? timeMoveValue() : -1;
}

// In a seek from 90 to 30 seconds, a remembered 90 would make the next tick near 30 look like a
// wrap and skip to the next song.
void PlaySongInPlaylist::showSeek(double seconds)
{
    // Counted from where the seek went, so that a seek back is not taken for the track starting again.
    m_lastTickPosition = audioPlayer() ? seconds : -1;
    LocalPlayerController::showSeek(seconds);
}

void PlaySongInPlaylist::switchToLyrics()
{
    PlayerDisplayRules::switchToLyrics(ui->buttonSwitchLyrics, ui->viewContainnerLyrics, ui->tableview,
                                       ui->textView, PlayerDisplayRules::ContainerColour::ClearOrWhite);
}

void PlaySongInPlaylist::audioPlayerDidFinishPlaying(AudioFilePlayer *player, bool successfully)
{
    // Playback that ended with a failure moves on to the next song just like a normal end.
    Q_UNUSED(successfully);
    // A callback from a player that has since been replaced must not skip the song now playing.
    if (player != audioPlayer())
        return;
    resetControl();
    continueWithNextSong();
}

void PlaySongInPlaylist::setTableViewCell(ListsongTableViewCell *cell, int row)
{
    const Song *entry = song(row);
    cell->sttFile()->setText(QString::number(row + 1));
    cell->nameFile()->setText(entry ? entry->name() : QString());
    cell->sizeFile()->setText(QStringLiteral("Time: %1").arg(entry ? entry->time() : QString()));
    cell->timeFile()->hide();
    const bool current = row == m_sttSongPlay;
    // The colour is passed for the other rows too, because a reused cell may still carry the gray
    // of the current track.
    cell->setBackgroundViewColour(current ? currentTrackColour() : QColor());
}

// The row count, the cells and the taps all test listsChapters in the same way, so that a row
// number means a chapter or a song in all three.
int PlaySongInPlaylist::tableViewNumberOfRowsInSection(TableView *, int)
{
    // A one-file book lists its chapters.
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters())
        return controls->chapterRowCount();
    return count();
}

TableViewCell *PlaySongInPlaylist::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                  const IndexPath &indexPath)
{
    // The cast relies on this reuse identifier being used only for cells of this class.
    auto *cell = static_cast<ListsongTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(ListsongTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new ListsongTableViewCell;
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters()) {
        controls->fillChapterRow(cell, indexPath.row, currentTrackColour());
        return cell;
    }
    setTableViewCell(cell, indexPath.row);
    return cell;
}

void PlaySongInPlaylist::tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (ChapterControls *controls = chapterControls(); controls && controls->listsChapters()) {
        controls->chooseChapterRow(indexPath.row);
        return;
    }
    if (indexPath.row < 0 || indexPath.row >= count())
        return;
    // The index is not compared with the current one, so a tap on the song already playing starts
    // it again from its file.
    changeTrack(indexPath.row, -1);
    if (ChapterControls *controls = chapterControls())
        controls->showChaptersOfOpenedTrack();
    // The later check wins in a list of one.
    if (m_sttSongPlay == count() - 1) {
        PlayerDisplayRules::dim(ui->btnNextSong);
        PlayerDisplayRules::restore(ui->btnPreviousSong);
    }
    if (m_sttSongPlay == 0) {
        PlayerDisplayRules::dim(ui->btnPreviousSong);
        PlayerDisplayRules::restore(ui->btnNextSong);
    }
}

int PlaySongInPlaylist::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return ListsongTableViewCell::rowHeight;
}
