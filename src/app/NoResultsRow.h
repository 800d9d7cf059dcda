#pragma once

class QLabel;
class QWidget;

// The placeholder rows of a searched list that matches nothing (the catalogue, the library, the playlists):
// two rows, the second saying "No Results". Each cell makes its label once, on first use.
namespace NoResultsRow {

QLabel *makeLabel(QWidget *contentView);
// The label as it stands in the row'th placeholder row.
void show(QLabel *label, int row);

} // namespace NoResultsRow
