#include "SliderTaps.h"

#include <QAbstractSlider>
#include <QProxyStyle>

namespace {

class JumpStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace SliderTaps {

void jumpToPressedPoint(QAbstractSlider *slider)
{
    if (!slider)
        return;
    // The proxy follows the application's style; it lives as long as the slider.
    auto *style = new JumpStyle;
    style->setParent(slider);
    slider->setStyle(style);
}

} // namespace SliderTaps
