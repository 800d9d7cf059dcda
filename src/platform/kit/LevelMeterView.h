#pragma once

#include <QWidget>

// Two level bars (left and right channel) for levels from 0.0 to 1.0, lit from green through amber to red.
class LevelMeterView : public QWidget
{
    Q_OBJECT
public:
    explicit LevelMeterView(QWidget *parent = nullptr);

    // Values outside 0.0 to 1.0 are clamped. The bars are redrawn only when a bar lights a different number
    // of segments.
    void update(float left, float right);
    float leftLevel() const { return m_levels[0]; }
    float rightLevel() const { return m_levels[1]; }

    QSize sizeHint() const override { return {200, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int litSegments(float level);

    float m_levels[2] = {0.0f, 0.0f};
    int m_lit[2] = {0, 0}; // as last drawn
};
