#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A thin bar with a block sliding to and fro: busy, with no progress to tell. Drawn with plain rectangles
// over its whole area (nothing behind it is redrawn with it) and animated only while it is shown, at about
// 30 frames a second. A style's busy progress bar draws rounded, striped, anti-aliased shapes at the
// display's rate, which cost a tenth of a core for as long as it shows.
class BusyBar : public QWidget
{
    Q_OBJECT
public:
    explicit BusyBar(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {120, 8}; }
    QSize minimumSizeHint() const override { return {24, 4}; }
    bool isAnimating() const { return m_frames.isActive(); }
    // Where the block starts, in pixels from the left, at this moment of its cycle.
    int blockLeft() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void nextFrame();
    int blockWidth() const;

    QTimer m_frames;
    QElapsedTimer m_clock;
    int m_drawnLeft = -1;
};
