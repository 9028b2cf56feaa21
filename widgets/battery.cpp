/*
 * Draws an animated battery gauge. Value setters clamp a target to the range and start a 10 ms
 * timer; each tick moves the drawn value by step toward the target and repaints. Painting draws
 * the outline, then the fill, then the cap, and the fill height and its alarm colouring follow the
 * drawn value rather than the target. The style setters repaint only when something actually
 * changes.
 */
#include "widgets/battery.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>

Battery::Battery(QWidget *parent) : QWidget(parent)
{
    m_timer = new QTimer(this);
    // With the default step of 0.5, moving from 0 to 50 takes 100 ticks, about one second.
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &Battery::updateValue);
}

Battery::~Battery()
{
    if (m_timer->isActive())
        m_timer->stop();
}

bool Battery::isAnimating() const
{
    return m_timer->isActive();
}

QSize Battery::sizeHint() const
{
    return QSize(150, 80);
}

QSize Battery::minimumSizeHint() const
{
    return QSize(30, 10);
}

void Battery::updateValue()
{
    // The stop test comes after the step, so the drawn value can pass the target by less than one
    // step and stay there: from 0 toward 0.7 with step 0.5, it goes 0.5, then 1.0, and stops.
    if (m_falling) {
        m_displayValue -= m_step;
        if (m_value >= m_displayValue)
            m_timer->stop();
    } else {
        m_displayValue += m_step;
        if (m_displayValue >= m_value)
            m_timer->stop();
    }
    update();
}

void Battery::setRange(double minValue, double maxValue)
{
    // An empty or inverted range is ignored. When the current target lies outside the new range,
    // it is re-aimed at the nearest bound.
    if (minValue >= maxValue)
        return;
    m_minValue = minValue;
    m_maxValue = maxValue;
    if (m_minValue > m_value)
        startChange(m_minValue);
    else if (m_value > m_maxValue)
        startChange(m_maxValue);
    update();
}

void Battery::setRange(int minValue, int maxValue)
{
    setRange(double(minValue), double(maxValue));
}

void Battery::setMinValue(double minValue)
{
    if (minValue >= m_maxValue)
        return;
    setRange(minValue, m_maxValue);
}

void Battery::setMaxValue(double maxValue)
{
    if (m_minValue >= maxValue)
        return;
    setRange(m_minValue, maxValue);
}

void Battery::setValue(double value)
{
    // The comparison is with the target, not the drawn value, so repeating the current target
    // during an animation does nothing.
    if (value == m_value)
        return;
    startChange(value);
}

void Battery::setValue(int value)
{
    setValue(double(value));
}

// A new target: the direction is taken from where the drawn value stands now,
// so a change during a running animation re-aims it.
void Battery::startChange(double target)
{
    // When the clamped target equals the drawn value, m_value stays as it is, no signal is emitted
    // and no animation starts.
    target = std::clamp(target, m_minValue, m_maxValue);
    if (target > m_displayValue)
        m_falling = false;
    else if (target < m_displayValue)
        m_falling = true;
    else
        return;
    m_value = target;
    update();
    // The signal carries the new target when the animation starts, not when it ends.
    emit valueChanged(m_value);
    m_timer->start();
}

void Battery::setAlarmValue(double alarmValue)
{
    if (alarmValue != m_alarmValue) {
        m_alarmValue = alarmValue;
        update();
    }
}

void Battery::setAlarmValue(int alarmValue)
{
    setAlarmValue(double(alarmValue));
}

void Battery::setStep(double step)
{
    if (step != m_step) {
        m_step = step;
        update();
    }
}

void Battery::setStep(int step)
{
    setStep(double(step));
}

namespace {
template <typename T> void assignAndRepaint(QWidget *w, T &field, const T &value)
{
    if (field != value) {
        field = value;
        w->update();
    }
}
} // namespace

void Battery::setBorderRadius(int borderRadius)
{
    assignAndRepaint(this, m_borderRadius, borderRadius);
}

void Battery::setBgRadius(int bgRadius)
{
    assignAndRepaint(this, m_bgRadius, bgRadius);
}

void Battery::setHeadRadius(int headRadius)
{
    assignAndRepaint(this, m_headRadius, headRadius);
}

void Battery::setBorderColorStart(const QColor &borderColorStart)
{
    assignAndRepaint(this, m_borderColorStart, borderColorStart);
}

void Battery::setBorderColorEnd(const QColor &borderColorEnd)
{
    assignAndRepaint(this, m_borderColorEnd, borderColorEnd);
}

void Battery::setAlarmColorStart(const QColor &alarmColorStart)
{
    assignAndRepaint(this, m_alarmColorStart, alarmColorStart);
}

void Battery::setAlarmColorEnd(const QColor &alarmColorEnd)
{
    assignAndRepaint(this, m_alarmColorEnd, alarmColorEnd);
}

void Battery::setNormalColorStart(const QColor &normalColorStart)
{
    assignAndRepaint(this, m_normalColorStart, normalColorStart);
}

void Battery::setNormalColorEnd(const QColor &normalColorEnd)
{
    assignAndRepaint(this, m_normalColorEnd, normalColorEnd);
}

// The body sits below the cap: the top tenth of the height (plus the pen's
// margin) is left for the cap.
QRectF Battery::outlineRect() const
{
    const int w = width();
    const int h = height();
    // For 150x80: h / 10 is 8 (integer division), so the body starts at (5, 13) and measures 140
    // by 62.
    return QRectF(5, h / 10 + 5, w - 10, h - h / 10 - 10);
}

// The fill treats the drawn value as a percentage of the body's inner height
// whatever the range is, and is not clipped: an overshoot of the last step
// shows above the body's inner top.
QRectF Battery::fillRect() const
{
    const QRectF body = outlineRect();
    // Both sizes are ints, so the division truncates: min(150, 80) / 30 gives 2, not 2.67.
    const double m = std::min(width(), height()) / 30;
    // For 150x80 at a drawn value of 50: inner height 62 - 4 = 58, so top = 58 / 100 * 50 + 13 + 2
    // = 44, and bottom = 13 + 62 - 2 = 73.
    const double top = (body.height() - 2 * m) / 100 * (100 - m_displayValue) + body.y() + m;
    const double bottom = body.y() + body.height() - m;
    return QRectF(QPointF(body.x() + m, top), QPointF(body.x() + body.width() - m, bottom));
}

QRectF Battery::capRect() const
{
    const int w = width();
    // For a width of 150, t is 50, so the cap spans x 50 to 100 and is 13 - 5 = 8 high.
    const double t = w / 3;
    return QRectF(t, 5, (w - t) - t, outlineRect().y() - 5);
}

void Battery::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawBorder(&painter);
    drawBg(&painter);
    drawHead(&painter);
}

void Battery::drawBorder(QPainter *painter)
{
    painter->save();
    // drawBorder stores the body rectangle, and drawHead later reads it for the end of its
    // gradient, so the border must be drawn first.
    m_batteryRect = outlineRect();
    painter->setPen(QPen(m_borderColorStart, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(m_batteryRect, m_borderRadius, m_borderRadius);
    painter->restore();
}

void Battery::drawBg(QPainter *painter)
{
    painter->save();
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, width()));
    // inAlarm looks at the drawn value, so the colours switch while the animation crosses the
    // threshold; a drawn value equal to the threshold counts as alarm.
    if (inAlarm()) {
        gradient.setColorAt(0.0, m_alarmColorStart);
        gradient.setColorAt(1.0, m_alarmColorEnd);
    } else {
        gradient.setColorAt(0.0, m_normalColorStart);
        gradient.setColorAt(1.0, m_normalColorEnd);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawRoundedRect(fillRect(), m_bgRadius, m_bgRadius);
    painter->restore();
}

void Battery::drawHead(QPainter *painter)
{
    painter->save();
    const QRectF cap = capRect();
    QLinearGradient gradient(QPointF(cap.x(), 5), QPointF(cap.x(), m_batteryRect.y()));
    gradient.setColorAt(0.0, m_borderColorStart);
    gradient.setColorAt(1.0, m_borderColorEnd);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawRoundedRect(cap, m_headRadius, m_headRadius);
    painter->restore();
}
