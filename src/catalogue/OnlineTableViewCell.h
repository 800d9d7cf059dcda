#pragma once

#include "platform/kit/TableViewCell.h"

#include <QPoint>
#include <memory>

class QLabel;
class QPushButton;
namespace Ui {
class OnlineTableViewCell;
}

// A catalogue row: the small cover, title, author, track count and size, and the play and download buttons.
class OnlineTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 110;

    explicit OnlineTableViewCell(QWidget *parent = nullptr);
    ~OnlineTableViewCell() override;

    QLabel *cover_small() const;
    QLabel *titleAudio() const;
    QLabel *author() const;
    QLabel *numberTracks() const;
    QLabel *size() const;
    QPushButton *playAll() const;
    QPushButton *downloadAll() const;
    // The "No Results" text of an empty search, made on first use.
    QLabel *noResultsLabel();
    // Hides the "No Results" text, where the cell has made one.
    void hideNoResults();

    // Shows or hides the book's parts all together.
    void setBookPartsVisible(bool visible);
    // In landscape the buttons sit further right than the layout places them.
    void layoutForLandscape(bool landscape);
    // Marks the download button as already downloaded (drawn at 0.7 opacity) or not.
    void setAlreadyDownloaded(bool downloaded);
    bool isAlreadyDownloaded() const { return m_alreadyDownloaded; }

private:
    std::unique_ptr<Ui::OnlineTableViewCell> ui;
    QLabel *m_noResults = nullptr;
    QPoint m_playAllPortrait;
    QPoint m_downloadAllPortrait;
    bool m_alreadyDownloaded = false;
};
