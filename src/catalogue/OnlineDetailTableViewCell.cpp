/*
 * Builds a reusable track row from its form and exposes the labels and buttons, leaving texts,
 * click handlers and row tags to the table's data source. The cell itself keeps no track data, so
 * its user must refill it for each row.
 */
#include "OnlineDetailTableViewCell.h"

#include "platform/kit/Images.h"
#include "ui_OnlineDetailTableViewCell.h"

const QString OnlineDetailTableViewCell::reuseIdentifier = QStringLiteral("OnlineDetailTableViewCell");

OnlineDetailTableViewCell::OnlineDetailTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::OnlineDetailTableViewCell>())
{
    // The form is built into the content view, and must exist before the icons below are set.
    ui->setupUi(contentView());
    setSelectionStyle(SelectionStyle::Gray);
    resize(768, rowHeight);
    ui->playFile->setIcon(Images::iconNamed(QStringLiteral("play_button_small.png")));
    ui->downloadFile->setIcon(Images::iconNamed(QStringLiteral("download_button.png")));
}

OnlineDetailTableViewCell::~OnlineDetailTableViewCell() = default;

QLabel *OnlineDetailTableViewCell::nameFile() const
{
    return ui->nameFile;
}
QLabel *OnlineDetailTableViewCell::timeFile() const
{
    return ui->timeFile;
}
QLabel *OnlineDetailTableViewCell::sizeFile() const
{
    return ui->sizeFile;
}
QPushButton *OnlineDetailTableViewCell::tapTitle() const
{
    return ui->tapTitle;
}
QPushButton *OnlineDetailTableViewCell::playFile() const
{
    return ui->playFile;
}
QPushButton *OnlineDetailTableViewCell::downloadFile() const
{
    return ui->downloadFile;
}
