/*
 * Builds a list row from its generated form and hands the child widgets to the caller, which fills
 * them in itself; only the progress bar gets an interface of its own, in fractions.
 */
#include "DownloadTableViewCell.h"

#include "ui_DownloadTableViewCell.h"

const QString DownloadTableViewCell::reuseIdentifier = QStringLiteral("DownloadTableViewCell");

namespace {
// The bar counts in thousandths so that a fraction shows without visible steps.
constexpr int progressSteps = 1000;
} // namespace

DownloadTableViewCell::DownloadTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::DownloadTableViewCell>())
{
    ui->setupUi(contentView());
    resize(768, rowHeight);
    setSelectionStyle(SelectionStyle::None);
    // QProgressBar ignores a value outside its range, so the range must be in place before
    // setProgressValue() passes numbers up to 1000.
    ui->progressDownload->setRange(0, progressSteps);
    ui->retryDownload->hide();
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// forward-declares that type.
DownloadTableViewCell::~DownloadTableViewCell() = default;

QLabel *DownloadTableViewCell::avatarListBook() const
{
    return ui->avatarListBook;
}
QLabel *DownloadTableViewCell::nameDownload() const
{
    return ui->nameDownload;
}
QLabel *DownloadTableViewCell::timeDownload() const
{
    return ui->timeDownload;
}
QLabel *DownloadTableViewCell::customProperties() const
{
    return ui->customProperties;
}
QLabel *DownloadTableViewCell::speedDownload() const
{
    return ui->speedDownload;
}
QProgressBar *DownloadTableViewCell::progressDownload() const
{
    return ui->progressDownload;
}
QPushButton *DownloadTableViewCell::retryDownload() const
{
    return ui->retryDownload;
}

double DownloadTableViewCell::progressValue() const
{
    return double(ui->progressDownload->value()) / progressSteps;
}

void DownloadTableViewCell::setProgressValue(double value)
{
    // Clamping comes before scaling, so 1.2 fills the bar at 1000; 0.4567 rounds to step 457 and
    // reads back as 0.457.
    ui->progressDownload->setValue(qRound(qBound(0.0, value, 1.0) * progressSteps));
}

void DownloadTableViewCell::setProgressWidthForPortrait(bool portrait)
{
    QRect frame = ui->progressDownload->geometry();
    frame.setWidth(portrait ? progressWidthPortrait : progressWidthLandscape);
    ui->progressDownload->setGeometry(frame);
}
