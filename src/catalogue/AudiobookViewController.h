#pragma once

#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/ListSearch.h"
#include "catalogue/AudiobookInfo.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class ManagedObjectContext;
namespace Ui {
class AudiobookViewController;
}

// The catalogue tab: every book with its cover and details, a search by title, and per book a tap for its
// details, a play button that streams it and a download button that queues it.
class AudiobookViewController : public ViewController,
                                public TableViewDataSource,
                                public TableViewDelegate,
                                public SearchBarDelegate,
                                public AlertViewDelegate
{
    Q_OBJECT
public:
    explicit AudiobookViewController(QObject *parent = nullptr);
    ~AudiobookViewController() override;

    TableView *tableview() const;
    SearchBar *searchBar() const;
    AdBannerView *bannerView() const { return m_bannerView; }
    const QList<AudiobookInfo> &searchResult() const { return m_search.results(); }
    bool isSearchOn() const { return m_search.isSearchOn(); }
    InterfaceOrientation toInterfaceOrientation() const { return m_toInterfaceOrientation; }

    // False while a large catalogue is still being read: the rows show the books, but not yet their tracks.
    bool isCatalogueComplete() const { return m_catalogueComplete; }
    // The book a row stands for, search-aware, whole (its tracks included).
    AudiobookInfo bookAtRow(int row) const;

    void playStreamURL(int row);
    void downloadAll(int row);
    void searchTableView();
    bool checkNetWork() const;
    bool is3GNetWork() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    void searchBarTextDidBeginEditing(SearchBar *searchBar) override;
    void searchBarTextDidChange(SearchBar *searchBar, const QString &text) override;
    void searchBarSearchButtonClicked(SearchBar *searchBar) override;
    bool searchBarShouldEndEditing(SearchBar *searchBar) override;
    void searchBarCancelButtonClicked(SearchBar *searchBar) override;

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

signals:
    // A catalogue read on a worker thread has arrived whole.
    void catalogueCompleted();

protected:
    void loadView() override;

private:
    bool showsNoResults() const;
    // The list index of the book a row stands for, search-aware; -1 for none.
    qsizetype bookIndexAtRow(int row) const;
    void showCatalogue(const CatalogueBooks &books, bool complete);
    // Waits for the tracks of a catalogue still being read, for an action that needs them.
    void completeCatalogue();
    void queueBookAtRow(int row);
    // Whether the library holds the book, from the library's book keys and names, read again after each save
    // of the store rather than asked for each row drawn.
    bool isInLibrary(const QString &key, const QString &name);

    std::unique_ptr<Ui::AudiobookViewController> ui;
    QPointer<AdBannerView> m_bannerView;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    // The catalogue's books in list order, so that rows and searches need no look-up, with their names
    // case-folded for the search to scan. A large catalogue's records hold the books' own fields; a book's
    // tracks are read when an action wants it whole.
    CatalogueBooks m_catalogue;
    ListSearch<AudiobookInfo> m_search;
    // The list index of each search result.
    QList<qsizetype> m_resultIndexes;
    bool m_catalogueComplete = false;
    bool m_showingCatalogue = false;
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
    std::optional<QSet<QString>> m_libraryKeys;
    QPointer<ManagedObjectContext> m_libraryKeysContext;
    QMetaObject::Connection m_libraryKeysConnection;
};
