#pragma once

#include <QProxyStyle>

// The look of the main tab bar (tabs on the left): every tab a 180x80 box
// with centred text; the selected and the hovered tab in red bold text.
class CustomTabStyle : public QProxyStyle
{
public:
    CustomTabStyle() = default;
    ~CustomTabStyle() override = default;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
};
