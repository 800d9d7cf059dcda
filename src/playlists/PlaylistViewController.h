#pragma once

#include "app/ListSearch.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <memory>

class BarButtonItem;
class ManagedObjectContext;
class Playlist;

namespace Ui {
class PlaylistViewController;
}

// The playlists tab: the user's playlists with their descriptions and track counts, a dialog to create one,
// deleting in edit mode, a search by name, and a tap that opens a playlist's songs.
class PlaylistViewController : public ViewController,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public SearchBarDelegate,
                               public AlertViewDelegate
{
    Q_OBJECT
public:
    enum MessageKind
    {
        MissingInformation = 0,
        CannotCreate = 1
    };

    explicit PlaylistViewController(QObject *parent = nullptr);
    ~PlaylistViewController() override;

    TableView *tableview() const;
    SearchBar *searchBar() const;
    AdBannerView *bannerView() const { return m_bannerView; }
    const QList<Playlist *> &listPlaylist() const { return m_listPlaylist; }
    const QList<Playlist *> &searchResult() const { return m_search.results(); }
    bool isSearchOn() const { return m_search.isSearchOn(); }
    // The create dialog's fields while it is open, else nothing.
    QLineEdit *txtNamePlaylist() const { return m_txtNamePlaylist; }
    QLineEdit *txtDesPlaylist() const { return m_txtDesPlaylist; }

    ManagedObjectContext *managedObjectContext() const { return m_managedObjectContext; }
    // A context of the screen's own; without one the screen takes the application's when its view loads.
    void setManagedObjectContext(ManagedObjectContext *context) { m_managedObjectContext = context; }

    // The playlist a row stands for, search-aware; nothing for the placeholder rows of an empty search.
    Playlist *playlistAtRow(int row) const;

    void handleAddTableView();
    void handleEditTableView();
    void showCallDialogCreate();
    void showMessage(int kind);
    void searchTableView();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                     const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    void searchBarTextDidBeginEditing(SearchBar *searchBar) override;
    void searchBarTextDidChange(SearchBar *searchBar, const QString &text) override;
    void searchBarSearchButtonClicked(SearchBar *searchBar) override;
    bool searchBarShouldEndEditing(SearchBar *searchBar) override;
    void searchBarCancelButtonClicked(SearchBar *searchBar) override;

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

protected:
    void loadView() override;

private:
    bool showsNoResults() const;
    void fetchPlaylists();
    void createPlaylist(const QString &name, const QString &description);
    // The left bar button: Edit, the highlighted Cancel while editing, or none. The one it replaces goes.
    void setLeftButton(BarButtonItem *item);
    BarButtonItem *makeEditButton();
    BarButtonItem *makeEditingDoneButton();
    void showEditButtonForList();
    QLineEdit *makeDialogField(QWidget *parent, int y, const QString &placeholder);

    std::unique_ptr<Ui::PlaylistViewController> ui;
    QPointer<AdBannerView> m_bannerView;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    QList<Playlist *> m_listPlaylist;
    ListSearch<Playlist *> m_search;
    QPointer<AlertView> m_createDialog;
    QPointer<QLineEdit> m_txtNamePlaylist;
    QPointer<QLineEdit> m_txtDesPlaylist;
};
