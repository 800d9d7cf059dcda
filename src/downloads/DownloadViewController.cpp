/*
 * Shows the state of a download engine as a table, a progress bar and a completion notice, and
 * passes the user's wish to cancel back to it. The engine's signals, wired up in the constructor,
 * drive the display, and they can arrive before the view exists, so code that touches the widgets
 * from a signal tests isViewLoaded() first. The engine is held through a QPointer that turns null
 * if the engine goes first. The table then reports no rows, and the cell code relies on that.
 */
#include "DownloadViewController.h"

#include "DownloadTableViewCell.h"
#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/Common.h"
#include "app/RotationRule.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/TabBarController.h"
#include "platform/system/LocalNotification.h"
#include "ui_DownloadViewController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString alertTitle = QStringLiteral("Tellaro Audiobooks HD");
// The bar moves in whole steps, so a progress of 0.256 becomes step 256 of 1000.
constexpr int progressSteps = 1000;

// The whole-number part a size text begins with (leading blanks and a sign allowed), or 0.
int leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed.at(i) == QLatin1Char('-') || trimmed.at(i) == QLatin1Char('+')))
        negative = trimmed.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    // Reading stops at the first character that is no ASCII digit, so "12.7 MB" gives 12 and "MB"
    // gives 0. The sum is kept in 64 bits and capped after each digit, so a very long number stays
    // at the largest int instead of overflowing.
    for (; i < trimmed.size() && trimmed.at(i).isDigit() && trimmed.at(i).unicode() < 128; ++i)
        value = qMin<qint64>(value * 10 + trimmed.at(i).digitValue(), std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

} // namespace

DownloadViewController::DownloadViewController(DownloadEngine *engine, QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::DownloadViewController>()), m_engine(engine)
{
    setTitle(QStringLiteral("Download"));
    tabBarItem()->setImage(Images::named(QStringLiteral("download")));
    connect(m_engine, &DownloadEngine::listChanged, this, &DownloadViewController::reloadList);
    connect(m_engine, &DownloadEngine::progressChanged, this, &DownloadViewController::showProgress);
    connect(m_engine, &DownloadEngine::completionNoticeChanged, this,
            &DownloadViewController::showCompletionNotice);
    // A change that comes before the view is loaded is dropped here; loadDownload() reads the
    // button's state from the engine once there is a view.
    connect(m_engine, &DownloadEngine::cancelEnabledChanged, this, [this](bool enabled) {
        if (isViewLoaded())
            ui->cancelButtonItem->setEnabled(enabled);
    });
    connect(m_engine, &DownloadEngine::failureAnnounced, this, &DownloadViewController::showFailure);
    connect(m_engine, &DownloadEngine::entryRecorded, this, &DownloadViewController::notifyIfInactive);
}

DownloadViewController::~DownloadViewController() = default;

void DownloadViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

TableView *DownloadViewController::tableview() const
{
    // The widget pointers in ui are set by setupUi() in loadView(), so callers get null from this
    // getter and the next three until then.
    return isViewLoaded() ? ui->tableview : nullptr;
}

QProgressBar *DownloadViewController::progresview() const
{
    return isViewLoaded() ? ui->progresview : nullptr;
}

QFrame *DownloadViewController::viewCompleted() const
{
    return isViewLoaded() ? ui->viewCompleted : nullptr;
}

QPushButton *DownloadViewController::cancelButtonItem() const
{
    return isViewLoaded() ? ui->cancelButtonItem : nullptr;
}

void DownloadViewController::viewDidLoad()
{
    m_bannerView =
        AdBannerView::presentIn(this, QRect(0, 44, 768, 90), QString::fromLatin1(BuildSettings::adUnitId));

    // The range has to be set before showProgress() runs below, because QProgressBar ignores a
    // value outside its range.
    ui->progresview->setRange(0, progressSteps);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    connect(ui->cancelButtonItem, &QPushButton::clicked, this, &DownloadViewController::cancelDownload);

    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    if (m_engine) {
        m_engine->resetProgressDisplay();
        // The bar is set directly after the reset, so it is right even if the reset sends no
        // progressChanged.
        showProgress(m_engine->progressValue());
    }
    // The notice is hidden before the engine starts, so one announced during loadDownload() is not
    // hidden again.
    showCompletionNotice(false);
    loadDownload();
}

void DownloadViewController::viewWillAppear(bool)
{
    // A running download keeps its progress; the reset and restart are for an idle engine. The
    // table is reloaded in either case.
    if (m_engine && !m_engine->isDownloading()) {
        m_engine->resetProgressDisplay();
        loadDownload();
    }
    reloadList();
}

bool DownloadViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void DownloadViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    // Stored before the reload, because the cells read it to choose the width of their progress
    // bar.
    m_toInterfaceOrientation = orientation;
    reloadList();
}

void DownloadViewController::loadDownload()
{
    if (m_engine) {
        m_engine->loadDownload();
        // Read after the engine's own call, so the button matches the state that call left behind.
        if (isViewLoaded())
            ui->cancelButtonItem->setEnabled(m_engine->isCancelEnabled());
    }
    if (AppDelegate *delegate = AppDelegate::shared(); delegate && delegate->tabBarController()) {
        const QList<ViewController *> tabs = delegate->tabBarController()->viewControllers();
        // QList::at() needs a valid index, so a tab bar with fewer than three tabs is left alone.
        if (tabs.size() > 2)
            tabs.at(2)->tabBarItem()->setBadgeValue(QString());
    }
}

// The alert gets no delegate, so its OK button never reaches alertViewClickedButtonAtIndex(),
// which could take it for a wish to cancel the downloads.
void DownloadViewController::showFailure()
{
    (new AlertView(alertTitle, QStringLiteral("Please try again. Cannot download file."), nullptr,
                   QStringLiteral("OK")))
        ->show();
}

void DownloadViewController::notifyIfInactive(const QVariantMap &entry)
{
    AppDelegate *delegate = AppDelegate::shared();
    if (!delegate || delegate->uiIsVisible())
        return;
    LocalNotification notification;
    notification.alertBody =
        QStringLiteral("Downloaded: %1").arg(entry.value(QStringLiteral("name")).toString());
    notification.alertAction = tr("Open");
    LocalNotification::presentLocalNotificationNow(notification);
}

void DownloadViewController::cancelDownload()
{
    (new AlertView(alertTitle, QStringLiteral("Do you want cancel download?"), this, QStringLiteral("NO"),
                   {QStringLiteral("YES")}))
        ->show();
}

void DownloadViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    // A negative index counts as no answer. The engine is tested again because it may have gone
    // while the question was open.
    if (buttonIndex != alertView->cancelButtonIndex() && buttonIndex >= 0 && m_engine)
        m_engine->cancelAllDownloads();
}

void DownloadViewController::showProgress(double value)
{
    // Values outside 0 to 1 are clamped first: 1.2 shows as a full bar and -0.1 as an empty one.
    if (isViewLoaded())
        ui->progresview->setValue(qRound(qBound(0.0, value, 1.0) * progressSteps));
}

void DownloadViewController::showCompletionNotice(bool visible)
{
    if (!isViewLoaded())
        return;
    if (visible) {
        // The place is worked out at each showing from the view's current size, which may have
        // changed since the last one. A notice 200 wide in a view 768 wide starts at x = 284.
        const QSize size = ui->viewCompleted->size();
        ui->viewCompleted->move((view()->width() - size.width()) / 2, (view()->height() - size.height()) / 2);
        ui->viewCompleted->raise();
    }
    ui->viewCompleted->setVisible(visible);
}

void DownloadViewController::reloadList()
{
    if (isViewLoaded())
        ui->tableview->reloadData();
}

int DownloadViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return m_engine && m_engine->isListAttached() ? int(listDownload().size()) : 0;
}

int DownloadViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return DownloadTableViewCell::rowHeight;
}

TableViewCell *DownloadViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                      const IndexPath &indexPath)
{
    auto *cell = static_cast<DownloadTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(DownloadTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new DownloadTableViewCell;
    const int row = indexPath.row;
    // A row past the end of the list gives an empty map, and so blank texts, instead of a failed
    // access.
    const QVariantMap entry = listDownload().value(row).toMap();

    // Cells are reused, so each branch below sets both the status text and the progress; otherwise
    // a row could keep the figures of the entry shown before.
    cell->nameDownload()->setText(entry.value(QStringLiteral("name")).toString());
    if (row == m_engine->rowDowloading()) {
        const double p = m_engine->rowProgress();
        if (p > 0) {
            // The megabytes are the fraction done times the whole part of the size. With a size of
            // "40 MB" and p = 0.25 the text reads "Size downloaded: 10.00 MB(25%)"; a size of
            // "40.9 MB" would count as 40 too.
            const int size = leadingInteger(entry.value(QStringLiteral("size")).toString());
            cell->speedDownload()->setText(
                QString::asprintf("Size downloaded: %.2f MB(%.0f%s)", p * size, p * 100, "%"));
            cell->setProgressValue(p);
        } else if (entry.value(QStringLiteral("elements")).toMap().isEmpty()) {
            // Such an entry never starts; the row says why it waits.
            cell->speedDownload()->setText(tr("No tracks to download"));
            cell->setProgressValue(0.0);
        } else {
            cell->speedDownload()->setText(QStringLiteral("Starting..."));
            cell->setProgressValue(0.0);
        }
    } else {
        cell->speedDownload()->setText(QStringLiteral("Wating..."));
        cell->setProgressValue(0.0);
    }
    cell->retryDownload()->hide();
    cell->avatarListBook()->setPixmap(Images::named(entry.value(QStringLiteral("cover")).toString()));
    cell->avatarListBook()->setAccessibleName(tr("Cover of %1").arg(entry.value(QStringLiteral("name")).toString()));
    cell->setProgressWidthForPortrait(isPortrait(m_toInterfaceOrientation));
    return cell;
}
