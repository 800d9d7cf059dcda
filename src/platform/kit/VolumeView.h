#pragma once

#include <QWidget>

class QSlider;

// The application's output volume as a slider, kept in step with AudioSession: moving it sets the volume
// every player applies, and a change made elsewhere moves it.
class VolumeView : public QWidget
{
    Q_OBJECT
public:
    explicit VolumeView(QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    // Fits the view to its host's width at the slider's natural height.
    void sizeToFit();

private:
    QSlider *m_slider;
};
