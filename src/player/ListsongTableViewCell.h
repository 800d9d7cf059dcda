#pragma once

#include "platform/kit/TableViewCell.h"

#include <QColor>
#include <memory>

namespace Ui {
class ListsongTableViewCell;
}

// A track row of the players' lists: number, title, time and size over a background view that marks the
// track being played.
class ListsongTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    static const QString reuseIdentifier;
    static constexpr int rowHeight = 64;

    explicit ListsongTableViewCell(QWidget *parent = nullptr);
    ~ListsongTableViewCell() override;

    // The very light gray behind the current track.
    static QColor currentTrackColour() { return QColor::fromRgbF(0.93359375f, 0.9296875f, 0.9296875f, 1.0f); }

    QLabel *sttFile() const;
    QLabel *nameFile() const;
    QLabel *timeFile() const;
    QLabel *sizeFile() const;
    QWidget *backgroundColor() const;

    // Paints the background view in the colour; an invalid colour gives the normal background back. On a
    // colour the row's texts turn black or white, whichever reads better on it.
    void setBackgroundViewColour(const QColor &colour);
    static QColor readableTextOn(const QColor &background);
    QColor backgroundViewColour() const { return m_colour; }

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::ListsongTableViewCell> ui;
    QWidget *m_form;
    QColor m_colour;
};
