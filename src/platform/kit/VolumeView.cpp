/*
 * Binds a slider of whole steps to the session's fractional output volume in both directions,
 * without letting a change from the session echo back.
 */
#include "VolumeView.h"

#include "platform/audio/AudioSession.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

namespace {
constexpr int steps = 100;
}

VolumeView::VolumeView(QWidget *parent) : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider);
    m_slider->setRange(0, steps);
    m_slider->setAccessibleName(tr("Volume"));
    AudioSession &session = AudioSession::sharedInstance();
    // Rounds to the nearest step: 0.567 gives 57, where truncation would give 56.
    m_slider->setValue(int(std::lround(session.outputVolume() * steps)));
    connect(m_slider, &QSlider::valueChanged, this,
            [](int value) { AudioSession::sharedInstance().setOutputVolume(float(value) / steps); });
    connect(&session, &AudioSession::outputVolumeChanged, this, [this](float volume) {
        // Without the block, setValue() would send the rounded step back and turn a volume of
        // 0.567 into 0.57.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(volume * steps)));
    });
}

void VolumeView::sizeToFit()
{
    const int width = parentWidget() ? parentWidget()->width() : sizeHint().width();
    resize(width, m_slider->sizeHint().height());
}
