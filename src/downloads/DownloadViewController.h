#pragma once

#include "DownloadEngine.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class AdBannerView;
class DownloadRequest;
class NetworkQueue;
class QFrame;
class QProgressBar;
class QPushButton;
namespace Ui {
class DownloadViewController;
}

// The download tab: a view of the download engine (DownloadEngine) that the application made, which it starts
// when its view loads and whenever it is about to appear while the engine is idle. It shows the list with the
// head entry's progress, the completion notice and the failure alert, posts a desktop notice for each entry
// that lands while the window is not active, and asks before cancelling. The engine's operations keep their
// names here too.
class DownloadViewController : public ViewController,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public AlertViewDelegate
{
    Q_OBJECT
public:
    static constexpr int completionNoticeMs = DownloadEngine::completionNoticeMs;

    // The engine is not the screen's: it stays with its maker, and may go first as the application closes.
    explicit DownloadViewController(DownloadEngine *engine, QObject *parent = nullptr);
    ~DownloadViewController() override;

    DownloadEngine *engine() const { return m_engine; }
    TableView *tableview() const;
    QProgressBar *progresview() const;
    QFrame *viewCompleted() const;
    QPushButton *cancelButtonItem() const;
    AdBannerView *bannerView() const { return m_bannerView; }

    QVariantList &listDownload() const { return m_engine->listDownload(); }
    double progressValue() const { return m_engine->progressValue(); }
    int rowDowloading() const { return m_engine->rowDowloading(); }
    int numberShow() const { return m_engine->numberShow(); }
    InterfaceOrientation toInterfaceOrientation() const { return m_toInterfaceOrientation; }
    NetworkQueue *networkQueue() const { return m_engine->networkQueue(); }
    bool isCompletionPending() const { return m_engine->isCompletionPending(); }

    // Starts the engine and clears the Download tab's badge text.
    void loadDownload();
    void downloadAllContent() { m_engine->downloadAllContent(); }
    void setQueueDownloadListSong() { m_engine->setQueueDownloadListSong(); }
    void setQueueDownloadAfile() { m_engine->setQueueDownloadAfile(); }
    void makeFolder(const QString &folder) { m_engine->makeFolder(folder); }
    void setProgress(double value) { m_engine->setProgress(value); }
    void downloadComplete(DownloadRequest *request) { m_engine->downloadComplete(request); }
    void hideViewCompleted() { m_engine->hideViewCompleted(); }
    void saveDataToLibsTableWithDictionary(const QVariantMap &book)
    {
        m_engine->saveDataToLibsTableWithDictionary(book);
    }
    void saveFileToLibsTableWithDictionary(const QVariantMap &file)
    {
        m_engine->saveFileToLibsTableWithDictionary(file);
    }
    void downloadFailed(DownloadRequest *request) { m_engine->downloadFailed(request); }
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
    void showProgress(double value);
    void showCompletionNotice(bool visible);
    void showFailure();
    void notifyIfInactive(const QVariantMap &entry);
    void reloadList();

    std::unique_ptr<Ui::DownloadViewController> ui;
    QPointer<DownloadEngine> m_engine;
    QPointer<AdBannerView> m_bannerView;
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
};
