#pragma once

#include "platform/kit/TableViewCell.h"

#include <memory>

class QLabel;
class QPushButton;
namespace Ui {
class LibraryTableViewCell;
}

// A library row: cover, title, two lines of facts, size, and the play and add-to-playlist buttons.
class LibraryTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 110;
    // Opacity of the row buttons while the list is in edit mode.
    static constexpr double editingButtonOpacity = 0.3;

    explicit LibraryTableViewCell(QWidget *parent = nullptr);
    ~LibraryTableViewCell() override;

    QLabel *cover_small() const;
    QLabel *titleAudio() const;
    QLabel *author() const;
    QLabel *numberTracks() const;
    QLabel *size() const;
    QPushButton *addToPlaylist() const;
    QPushButton *playFile() const;
    // The "No Results" text of an empty search, made on first use.
    QLabel *noResultsLabel();

    // A row of an empty search: no record, every part hidden and both buttons off; the second row (row 1)
    // reads "No Results".
    void showAsNoResults(int row);
    void showAsRecord();
    bool isNoResultsRow() const { return m_noResultsRow; }

    // "Heard: 37%", in the free space right of the size; hidden unless set.
    QLabel *heard();
    void setHeardText(const QString &text);

    // Fades both buttons to the edit-mode opacity over the duration, or puts them back at once.
    void fadeButtonsForEditing(bool editing, int durationMs);
    double buttonOpacity() const;

    // Makes the label's text fit its width by lowering the font size, down to a floor.
    static void shrinkFontToFit(QLabel *label, double basePointSize);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setRecordPartsVisible(bool visible);

    std::unique_ptr<Ui::LibraryTableViewCell> ui;
    QLabel *m_noResults = nullptr;
    QLabel *m_heard = nullptr;
    bool m_noResultsRow = false;
};
