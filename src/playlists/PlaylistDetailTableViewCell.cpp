/*
 * Builds a playlist row from its form and hands out the three labels for the table's data source
 * to fill.
 */
#include "PlaylistDetailTableViewCell.h"

#include "ui_PlaylistDetailTableViewCell.h"

const QString PlaylistDetailTableViewCell::reuseIdentifier = QStringLiteral("PlaylistDetailTableViewCell");

PlaylistDetailTableViewCell::PlaylistDetailTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::PlaylistDetailTableViewCell>())
{
    ui->setupUi(contentView());
    setSelectionStyle(SelectionStyle::None);
    resize(768, rowHeight);
}

// Defined here because the header only forward-declares the form class, and unique_ptr needs the
// complete type to delete it.
PlaylistDetailTableViewCell::~PlaylistDetailTableViewCell() = default;

QLabel *PlaylistDetailTableViewCell::nameFile() const
{
    return ui->nameFile;
}

QLabel *PlaylistDetailTableViewCell::ownerAudio() const
{
    return ui->ownerAudio;
}

QLabel *PlaylistDetailTableViewCell::timeFile() const
{
    return ui->timeFile;
}
