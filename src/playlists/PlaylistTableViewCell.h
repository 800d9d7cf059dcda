#pragma once

#include "platform/kit/TableViewCell.h"

#include <memory>

class QLabel;
namespace Ui {
class PlaylistTableViewCell;
}

// A playlist row: a picture, the name, the description and the track count.
class PlaylistTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 80;

    explicit PlaylistTableViewCell(QWidget *parent = nullptr);
    ~PlaylistTableViewCell() override;

    QLabel *namePlaylist() const;
    QLabel *descriptionPlaylist() const;
    QLabel *numberSongInPlaylist() const;
    QLabel *avatar() const;
    // The "No Results" text of an empty search, made on first use.
    QLabel *noResultsLabel();

    // Shows or hides the four playlist parts together.
    void setPlaylistPartsVisible(bool visible);

private:
    std::unique_ptr<Ui::PlaylistTableViewCell> ui;
    QLabel *m_noResults = nullptr;
};
