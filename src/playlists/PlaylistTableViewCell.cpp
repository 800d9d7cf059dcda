/*
 * Builds a row that shows either a playlist's four parts or a single no-results label, both placed
 * in the same content view. A reused cell may last have had the other form, so the user of the
 * cell sets both: setPlaylistPartsVisible for the four parts, and the label on its own.
 */
#include "PlaylistTableViewCell.h"

#include "platform/kit/Images.h"
#include "app/NoResultsRow.h"
#include "ui_PlaylistTableViewCell.h"

#include <QFont>

const QString PlaylistTableViewCell::reuseIdentifier = QStringLiteral("PlaylistTableViewCell");

PlaylistTableViewCell::PlaylistTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::PlaylistTableViewCell>())
{
    ui->setupUi(contentView());
    setSelectionStyle(SelectionStyle::Gray);
    resize(768, rowHeight);
    ui->avatar->setPixmap(Images::named(QStringLiteral("playlist")));
}

PlaylistTableViewCell::~PlaylistTableViewCell() = default;

QLabel *PlaylistTableViewCell::namePlaylist() const
{
    return ui->namePlaylist;
}

QLabel *PlaylistTableViewCell::descriptionPlaylist() const
{
    return ui->descriptionPlaylist;
}

QLabel *PlaylistTableViewCell::numberSongInPlaylist() const
{
    return ui->numberSongInPlaylist;
}

QLabel *PlaylistTableViewCell::avatar() const
{
    return ui->avatar;
}

QLabel *PlaylistTableViewCell::noResultsLabel()
{
    // Later calls return the same label, so a reused cell does not gather a second one.
    if (!m_noResults)
        m_noResults = NoResultsRow::makeLabel(contentView());
    return m_noResults;
}

void PlaylistTableViewCell::setPlaylistPartsVisible(bool visible)
{
    for (QLabel *part : {ui->namePlaylist, ui->descriptionPlaylist, ui->numberSongInPlaylist, ui->avatar})
        part->setVisible(visible);
}
