#pragma once

#include "LibraryItem.h"
#include "app/ListSearch.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QList>
#include <QPointer>
#include <memory>

class BarButtonItem;
class LibraryTableViewCell;
class ManagedObjectContext;
class Playlist;
class SegmentedControl;
namespace Ui {
class LibraryViewController;
}

// The library tab: the downloaded books (segment 0) and single files (segment 1), a search by name, and per
// row play, add to a playlist and delete; a book row opens its detail screen.
class LibraryViewController : public ViewController,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public SearchBarDelegate,
                              public ActionSheetDelegate
{
    Q_OBJECT
public:
    explicit LibraryViewController(QObject *parent = nullptr);
    ~LibraryViewController() override;

    TableView *tableview() const;
    SearchBar *searchBar() const;
    SegmentedControl *segmentControl() const;
    const QList<LibraryItem> &listAudioBooks() const { return m_listAudioBooks; }
    const QList<Libs *> &listFile() const { return m_listFile; }
    const QList<LibraryItem> &searchResult() const { return m_search.results(); }
    const QList<Playlist *> &listPlaylist() const { return m_listPlaylist; }
    ActionSheet *actionSheet() const { return m_actionSheet; }
    bool isSearchOn() const { return m_search.isSearchOn(); }
    // The Edit (or, in edit mode, Cancel) button; null when the library was empty at load.
    BarButtonItem *editButton();

    void loadViewController();
    void switchChanged();
    void searchTableView();
    void handleEditTableView();
    void showMessage(int code);
    void playAudio(int tag);
    void presentPlayer(ViewController *player);
    void addToPlayList(int tag);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                     const IndexPath &indexPath) override;

    void searchBarTextDidBeginEditing(SearchBar *searchBar) override;
    void searchBarTextDidChange(SearchBar *searchBar, const QString &text) override;
    void searchBarSearchButtonClicked(SearchBar *searchBar) override;
    bool searchBarShouldEndEditing(SearchBar *searchBar) override;
    void searchBarCancelButtonClicked(SearchBar *searchBar) override;

    void actionSheetClickedButtonAtIndex(ActionSheet *actionSheet, int buttonIndex) override;

protected:
    void loadView() override;

private:
    // "Heard: 37%" of a downloaded book, when "Resume Playback" is on; empty otherwise.
    static QString heardText(const AudiobookInfo &book);
    bool showsFiles() const;
    bool showsNoResults() const;
    void buildBookList();
    void buildFileList();
    void rebuildShownList();
    // The record a row's buttons and taps act on: a search result while there are any, else the shown list.
    LibraryItem activeRecord(int row) const;
    void setTableWithCell(LibraryTableViewCell *cell, int row);
    void leaveEditMode();
    void fadeOutRow(const IndexPath &indexPath);

    std::unique_ptr<Ui::LibraryViewController> ui;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    QList<LibraryItem> m_listAudioBooks;
    QList<Libs *> m_listFile;
    ListSearch<LibraryItem> m_search;
    QList<Playlist *> m_listPlaylist;
    QPointer<ActionSheet> m_actionSheet;
    QPointer<BarButtonItem> m_editItem;
    QPointer<BarButtonItem> m_cancelEditItem;
};
