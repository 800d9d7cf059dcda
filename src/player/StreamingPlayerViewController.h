#pragma once

#include "StreamPlayerController.h"
#include "catalogue/AudiobookInfo.h"
#include "platform/kit/TableView.h"

#include <memory>

namespace Ui {
class StreamingPlayerViewController;
}

class ListsongTableViewCell;

// Streams the tracks of one catalogue book, one at a time, from their URLs: the track list behind a lyrics
// flip, the play button, progress, seeking, volume, the level meter and the stream's metadata. Reads the book
// from Singleton infoAudioDictionary when its view loads and starts the first track; it never moves to
// another track by itself.
class StreamingPlayerViewController : public StreamPlayerController,
                                      public TableViewDataSource,
                                      public TableViewDelegate
{
    Q_OBJECT
public:
    explicit StreamingPlayerViewController(QObject *parent = nullptr);
    ~StreamingPlayerViewController() override;

    AudiobookInfo infoAudio() const { return m_infoAudio; }
    QVariantMap listSongs() const { return m_listSongs; }
    int sttSongPlay() const { return m_sttSongPlay; }

    TableView *tableview() const;
    QPushButton *btnNextSong() const;
    QPushButton *btnPreviousSong() const;

    void viewDidLoad() override;

    void turnSong();
    void nextSong();
    void previousSong();
    void switchToLyrics() override;
    void setTableViewCell(ListsongTableViewCell *cell, int row);

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void transportNext() override;
    void transportPrevious() override;

protected:
    void loadView() override;
    QString imageOnPress() const override;
    // With "Play On", the next track follows, as in the playlist player.
    void trackPlayedToEnd() override;

private:
    QVariantMap song(int index) const;
    void changeTrack(int index);
    void publishCurrentTrack();

    std::unique_ptr<Ui::StreamingPlayerViewController> ui;
    AudiobookInfo m_infoAudio;
    QVariantMap m_listSongs;
    int m_sttSongPlay = 0;
};
