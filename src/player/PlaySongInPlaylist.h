#pragma once

#include "LocalPlayerController.h"
#include "platform/kit/TableView.h"

#include <QList>
#include <QPointer>
#include <memory>
#include <optional>

namespace Ui {
class PlaySongInPlaylist;
}

class ListsongTableViewCell;
class Song;

// Plays the local files of a list of songs one after the other: the track list (current track highlighted)
// with the current track's lyrics behind a flip, play, next and previous, seeking, volume and the times.
// Reads the list's key from AppDelegate keyPlaylistPass when its view loads, fetches the songs once and
// starts the first.
class PlaySongInPlaylist : public LocalPlayerController, public TableViewDataSource, public TableViewDelegate
{
    Q_OBJECT
public:
    explicit PlaySongInPlaylist(QObject *parent = nullptr);
    ~PlaySongInPlaylist() override;

    // The songs fetched when the view loaded; a row deleted since reads as nothing.
    QList<Song *> listSongInPlaylist() const;
    int sttSongPlay() const { return m_sttSongPlay; }

    TableView *tableview() const;
    QPushButton *btnNextSong() const;
    QPushButton *btnPreviousSong() const;

    void viewDidLoad() override;

    void loadviewDataSetView();
    void turnSong();
    void nextSong();
    void previousSong();
    void continueWithNextSong();
    void resetControl();
    void play() override;
    void updateTime() override;
    void changeTimeWhenDragSlider() override;
    void switchToLyrics() override;
    void setTableViewCell(ListsongTableViewCell *cell, int row);

    void audioPlayerDidFinishPlaying(AudioFilePlayer *player, bool successfully) override;
    void transportNext() override;
    void transportPrevious() override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    // The gray behind the current track's row.
    static QColor currentTrackColour();

protected:
    void loadView() override;
    void showSeek(double seconds) override;

private:
    int count() const { return int(m_listSongInPlaylist.size()); }
    Song *song(int index) const;
    QString lyricsOf(int index) const;
    // The common steps of every track change; loops is empty for a track that plays once.
    void changeTrack(int index, std::optional<int> loops);
    bool reachedEndOfTrack(double position, double duration);
    void publishCurrentTrack();

    std::unique_ptr<Ui::PlaySongInPlaylist> ui;
    QList<QPointer<Song>> m_listSongInPlaylist;
    int m_sttSongPlay = 0;
    // Where the previous tick (or a seek) left the current track; negative after a track change or a reset.
    double m_lastTickPosition = -1;
    QString m_coverName;
};
