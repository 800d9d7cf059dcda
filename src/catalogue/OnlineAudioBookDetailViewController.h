/*
 * Declares the screen for one catalogue book, which is at once data source and delegate of its
 * track table and delegate of the repeat-download alert. The book is not passed in: viewDidLoad
 * takes it from AppDelegate, so it has to be set there before the view loads. Row numbers given to
 * the track actions are positions in the book's "elements" map.
 */
#pragma once

#include "app/Connectivity.h"
#include "catalogue/AudiobookInfo.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QStringList>
#include <memory>

class ManagedObjectContext;
class QLabel;
class QPushButton;
namespace Ui {
class OnlineAudioBookDetailViewController;
}

// One catalogue book: its header and its tracks. A track can be streamed or queued; the whole book can be
// streamed or queued; the full description opens over the screen.
class OnlineAudioBookDetailViewController : public ViewController,
                                            public TableViewDataSource,
                                            public TableViewDelegate,
                                            public AlertViewDelegate
{
    Q_OBJECT
public:
    // The keys of a single-track download entry, in the order the entry is made.
    static const QStringList downloadFileInfoKeys;
    // Needs no instance; the result has exactly the keys listed above, with the track nested under
    // "elements".
    static DownloadFileInfo makeDownloadFileInfo(const AudiobookInfo &book, const SongInfo &track);

    explicit OnlineAudioBookDetailViewController(QObject *parent = nullptr);
    ~OnlineAudioBookDetailViewController() override;

    // Empty until viewDidLoad has run.
    const AudiobookInfo &coverDetail() const { return m_coverDetail; }
    InterfaceOrientation toInterfaceOrientation() const { return m_toInterfaceOrientation; }
    TableView *tableview() const;
    QLabel *coverLarge() const;
    QLabel *desAudioBook() const;
    QPushButton *readmoreButton() const;
    QPushButton *btnDownlaodAll() const;
    QPushButton *btnPlayAll() const;
    QLabel *lblDownloadAll() const;
    QLabel *lblPlayAll() const;

    // Streams like a tap on the row, with the same guard.
    void handleTapGestureTitle(int row);
    void playasong(int row);
    void downloadasong(int row);
    void playlistSong();
    // Queues the book, or asks first if the library holds it.
    void downloadAll();
    void showReadmore();
    void handleHideColor();
    void setPositionViews(InterfaceOrientation orientation);
    void setViewWhenDidload(const AudiobookInfo &book);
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

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

protected:
    void loadView() override;
    // Watches the root view for resizes to keep the track table filling it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives an empty record for a row without a track.
    SongInfo trackAtRow(int row) const;
    // The guard decides which connections are accepted before anything is shared or presented.
    void streamTrack(int row, Connectivity::Guard guard);
    void setCaptionColour(QLabel *caption, const QColor &colour);

    std::unique_ptr<Ui::OnlineAudioBookDetailViewController> ui;
    // Taken from AppDelegate in viewDidLoad and not deleted by this class.
    ManagedObjectContext *m_managedObjectContext = nullptr;
    // Assigned once, in viewDidLoad; a confirmed alert therefore queues the same book the question
    // was about.
    AudiobookInfo m_coverDetail;
    // Set at load and before each rotation.
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
};
