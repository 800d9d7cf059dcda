#pragma once

#include "platform/kit/TableViewCell.h"

#include <memory>

class QLabel;
class QPushButton;
namespace Ui {
class OnlineDetailTableViewCell;
}

// A track row of the book detail screen: title (tappable), time and size, play and download buttons.
class OnlineDetailTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 64;

    explicit OnlineDetailTableViewCell(QWidget *parent = nullptr);
    ~OnlineDetailTableViewCell() override;

    QLabel *nameFile() const;
    QLabel *timeFile() const;
    QLabel *sizeFile() const;
    QPushButton *tapTitle() const;
    QPushButton *playFile() const;
    QPushButton *downloadFile() const;

private:
    std::unique_ptr<Ui::OnlineDetailTableViewCell> ui;
};
