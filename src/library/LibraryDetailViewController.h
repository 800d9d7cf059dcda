#pragma once

#include "catalogue/AudiobookInfo.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QList>
#include <QPointer>
#include <memory>

class BarButtonItem;
class LibraryBookPlaces;
class LibsDetail;
class ManagedObjectContext;
class Playlist;
class QLabel;
class QPushButton;
namespace Ui {
class LibraryDetailViewController;
}

// One downloaded book: its catalogue facts and the track files the library holds for it. A track plays on
// its own, the book plays as its play-all list, a track or the whole book goes into a playlist, and a track
// file can be removed from the library (Edit, then a row's delete control).
class LibraryDetailViewController : public ViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate,
                                    public AlertViewDelegate,
                                    public ActionSheetDelegate
{
    Q_OBJECT
public:
    explicit LibraryDetailViewController(QObject *parent = nullptr);
    ~LibraryDetailViewController() override;

    const AudiobookInfo &audioDetail() const { return m_audioDetail; }
    const QList<LibsDetail *> &listSongInPlayList() const { return m_listSongInPlayList; }
    const QList<Playlist *> &listPlaylist() const { return m_listPlaylist; }
    ActionSheet *actionSheet() const { return m_actionSheet; }
    TableView *tableview() const;
    QPushButton *coverLarge() const;
    QLabel *nameAudiobook() const;
    QLabel *authorAudioBook() const;
    QLabel *trackAudioBooks() const;
    QLabel *sizeAudiobook() const;
    QLabel *desAudioBook() const;
    QPushButton *readmoreButton() const;
    QPushButton *btnPlayAll() const;
    QPushButton *btnAddAll() const;
    QLabel *lblPlayAll() const;
    QLabel *lblDownloadAll() const;
    QWidget *viewContainerPlaylist() const;
    BarButtonItem *editButton() const;
    // The book's chapters (a one-file book) and bookmarks.
    LibraryBookPlaces *places() const;

    void setViewWhenDidload(const AudiobookInfo &book);
    void setPositionViews(InterfaceOrientation orientation);
    // A row outside the track list is ignored.
    void playasong(int row);
    void playStreamURL();
    void handleAddToPlaylist(int row);
    void callActionSheet();
    void handleHideColor();
    // Only asks for confirmation; alertViewClickedButtonAtIndex does the removal.
    void handleRemoveInLibrary(int row);
    void showReadmore();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                     const IndexPath &indexPath) override;

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;
    void actionSheetClickedButtonAtIndex(ActionSheet *actionSheet, int buttonIndex) override;

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fetchTracks();
    void flashCaption(QLabel *caption);
    void setCaptionColour(QLabel *caption, const QColor &colour);
    void toggleEditing();
    // Plays the track at row with the library file player from seconds.
    void playFrom(int row, double seconds);

    std::unique_ptr<Ui::LibraryDetailViewController> ui;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    AudiobookInfo m_audioDetail;
    QList<LibsDetail *> m_listSongInPlayList;
    QList<Playlist *> m_listPlaylist;
    QPointer<ActionSheet> m_actionSheet;
    // The single-track chooser; the whole-book one is m_actionSheet.
    QPointer<ActionSheet> m_trackSheet;
    QPointer<BarButtonItem> m_editItem;
    QPointer<LibraryBookPlaces> m_places;
};
