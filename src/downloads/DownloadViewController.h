#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class AdBannerView;
class HttpRequest;
class NetworkQueue;
class QFrame;
class QProgressBar;
class QPushButton;
class QTimer;
namespace Ui {
class DownloadViewController;
}

// The download tab, and the engine behind it: it works through the shared download list one entry at a
// time, always the head entry, fetching every track of a book (or the one track of a single-track entry) into
// its folder under the download root; once all have arrived it shows a short completion notice, records the
// entry in the library and starts the next. A failure is announced once and leaves the entry at the head
// until the user cancels, which empties the list.
class DownloadViewController : public ViewController,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public AlertViewDelegate
{
    Q_OBJECT
public:
    // How long the completion notice stays before the entry is recorded.
    static constexpr int completionNoticeMs = 700;

    explicit DownloadViewController(QObject *parent = nullptr);
    ~DownloadViewController() override;

    TableView *tableview() const;
    QProgressBar *progresview() const;
    QFrame *viewCompleted() const;
    QPushButton *cancelButtonItem() const;
    AdBannerView *bannerView() const { return m_bannerView; }

    // The list shown and processed: the shared download list itself.
    QVariantList &listDownload() const;
    // The head entry's progress, 0.0 to 1.0; exactly 1.0 once all its tracks have arrived.
    double progressValue() const { return m_progress; }
    int rowDowloading() const { return m_rowDowloading; }
    int numberShow() const { return m_numberShow; }
    InterfaceOrientation toInterfaceOrientation() const { return m_toInterfaceOrientation; }
    NetworkQueue *networkQueue() const { return m_networkQueue; }
    // True while the completion notice waits to record the head entry.
    bool isCompletionPending() const;

    void loadDownload();
    void downloadAllContent();
    void setQueueDownloadListSong();
    void setQueueDownloadAfile();
    void makeFolder(const QString &folder);
    void setProgress(double value);
    void downloadComplete(HttpRequest *request);
    void hideViewCompleted();
    void saveDataToLibsTableWithDictionary(const QVariantMap &book);
    void saveFileToLibsTableWithDictionary(const QVariantMap &file);
    void downloadFailed(HttpRequest *request);
    // Asks whether to cancel every download; "YES" empties the list.
    void cancelDownload();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

protected:
    void loadView() override;

private:
    void cancelAllDownloads();
    void stopRequests();
    void setProgressValue(double value);
    void setCompletionNoticeVisible(bool visible);
    void setCancelEnabled(bool enabled);
    void reloadList();
    // A download that cannot even start (an unusable folder or file name) is reported as a failed one.
    void reportFailure(const QString &reason);
    HttpRequest *makeRequest(const QString &folder, const QVariantMap &track);

    std::unique_ptr<Ui::DownloadViewController> ui;
    QPointer<AdBannerView> m_bannerView;
    NetworkQueue *m_networkQueue = nullptr;
    QPointer<HttpRequest> m_fileRequest;
    QTimer *m_completionTimer;
    // The table shows the list only while it is attached to it.
    bool m_listAttached = false;
    double m_progress = 0.0;
    int m_rowDowloading = 0;
    int m_numberShow = 0;
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
};
