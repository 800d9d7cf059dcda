#pragma once

#include "platform/kit/TableViewCell.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
namespace Ui {
class DownloadTableViewCell;
}

// A row of the download list: the entry's cover and name, its status text and its progress bar.
class DownloadTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 100;
    static constexpr int progressWidthPortrait = 670;
    static constexpr int progressWidthLandscape = 925;

    explicit DownloadTableViewCell(QWidget *parent = nullptr);
    ~DownloadTableViewCell() override;

    QLabel *avatarListBook() const;
    QLabel *nameDownload() const;
    QLabel *timeDownload() const;
    QLabel *customProperties() const;
    QLabel *speedDownload() const;
    QProgressBar *progressDownload() const;
    QPushButton *retryDownload() const;

    // The bar's value as a fraction, 0.0 to 1.0.
    double progressValue() const;
    void setProgressValue(double value);
    // Keeps the bar's position and height; only its width follows the orientation.
    void setProgressWidthForPortrait(bool portrait);

private:
    std::unique_ptr<Ui::DownloadTableViewCell> ui;
};
