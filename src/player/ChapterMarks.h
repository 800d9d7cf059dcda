#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QSlider;

// Ticks at chapter starts along a seek slider's groove, drawn over the slider without taking its clicks.
class ChapterMarks : public QWidget
{
    Q_OBJECT
public:
    explicit ChapterMarks(QSlider *slider);

    // Each start as a share (0 to 1) of the length; none hides the marks.
    void setMarks(const QList<double> &fractions);
    QList<double> marks() const { return m_fractions; }
    // Where a mark is drawn, in the slider's coordinates.
    int markX(int index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QSlider> m_slider;
    QList<double> m_fractions;
};
