#pragma once

#include "platform/kit/TableViewCell.h"

#include <memory>

class QLabel;
namespace Ui {
class PlaylistDetailTableViewCell;
}

// A song row of a playlist: the title, where the song comes from, and its duration.
class PlaylistDetailTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 70;

    explicit PlaylistDetailTableViewCell(QWidget *parent = nullptr);
    ~PlaylistDetailTableViewCell() override;

    QLabel *nameFile() const;
    QLabel *ownerAudio() const;
    QLabel *timeFile() const;

private:
    std::unique_ptr<Ui::PlaylistDetailTableViewCell> ui;
};
