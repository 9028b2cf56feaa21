#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QTimer;

// An upright battery that shows a state of charge: rounded outline, a cap on
// top and a coloured fill whose height follows the value. The fill turns to
// the alarm colours at or below the alarm threshold. A change of value is
// never drawn as a jump: the drawn value walks toward the target by `step`
// on every 10 ms tick.
class Battery : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double alarmValue READ alarmValue WRITE setAlarmValue)
    Q_PROPERTY(double step READ step WRITE setStep)
    Q_PROPERTY(int borderRadius READ borderRadius WRITE setBorderRadius)
    Q_PROPERTY(int bgRadius READ bgRadius WRITE setBgRadius)
    Q_PROPERTY(int headRadius READ headRadius WRITE setHeadRadius)
    Q_PROPERTY(QColor borderColorStart READ borderColorStart WRITE setBorderColorStart)
    Q_PROPERTY(QColor borderColorEnd READ borderColorEnd WRITE setBorderColorEnd)
    Q_PROPERTY(QColor alarmColorStart READ alarmColorStart WRITE setAlarmColorStart)
    Q_PROPERTY(QColor alarmColorEnd READ alarmColorEnd WRITE setAlarmColorEnd)
    Q_PROPERTY(QColor normalColorStart READ normalColorStart WRITE setNormalColorStart)
    Q_PROPERTY(QColor normalColorEnd READ normalColorEnd WRITE setNormalColorEnd)

public:
    explicit Battery(QWidget *parent = nullptr);
    ~Battery() override;

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double value() const { return m_value; }
    double alarmValue() const { return m_alarmValue; }
    double step() const { return m_step; }
    int borderRadius() const { return m_borderRadius; }
    int bgRadius() const { return m_bgRadius; }
    int headRadius() const { return m_headRadius; }
    QColor borderColorStart() const { return m_borderColorStart; }
    QColor borderColorEnd() const { return m_borderColorEnd; }
    QColor alarmColorStart() const { return m_alarmColorStart; }
    QColor alarmColorEnd() const { return m_alarmColorEnd; }
    QColor normalColorStart() const { return m_normalColorStart; }
    QColor normalColorEnd() const { return m_normalColorEnd; }

    // The value that is drawn; it moves toward value() while animating.
    double displayValue() const { return m_displayValue; }
    bool isFalling() const { return m_falling; }
    bool isAnimating() const;
    // The body rectangle of the last paint.
    QRectF batteryRect() const { return m_batteryRect; }
    // The fill and cap rectangles for the current size and drawn value.
    QRectF fillRect() const;
    QRectF capRect() const;
    // True when the fill is drawn in the alarm colours.
    bool inAlarm() const { return m_alarmValue >= m_displayValue; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void updateValue();

    void setRange(double minValue, double maxValue);
    void setRange(int minValue, int maxValue);
    void setMinValue(double minValue);
    void setMaxValue(double maxValue);

    void setValue(double value);
    void setValue(int value);

    void setAlarmValue(double alarmValue);
    void setAlarmValue(int alarmValue);
    void setStep(double step);
    void setStep(int step);

    void setBorderRadius(int borderRadius);
    void setBgRadius(int bgRadius);
    void setHeadRadius(int headRadius);

    void setBorderColorStart(const QColor &borderColorStart);
    void setBorderColorEnd(const QColor &borderColorEnd);
    void setAlarmColorStart(const QColor &alarmColorStart);
    void setAlarmColorEnd(const QColor &alarmColorEnd);
    void setNormalColorStart(const QColor &normalColorStart);
    void setNormalColorEnd(const QColor &normalColorEnd);

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startChange(double target);
    QRectF outlineRect() const;
    void drawBorder(QPainter *painter);
    void drawBg(QPainter *painter);
    void drawHead(QPainter *painter);

    double m_minValue = 0;
    double m_maxValue = 100;
    double m_value = 0;
    double m_alarmValue = 30;
    double m_step = 0.5;
    int m_borderRadius = 8;
    int m_bgRadius = 5;
    int m_headRadius = 3;
    QColor m_borderColorStart{100, 100, 100};
    QColor m_borderColorEnd{80, 80, 80};
    QColor m_alarmColorStart{250, 230, 80};
    QColor m_alarmColorEnd{250, 230, 80};
    QColor m_normalColorStart{50, 205, 51};
    QColor m_normalColorEnd{60, 179, 133};
    bool m_falling = false;
    double m_displayValue = 0;
    QRectF m_batteryRect{0, 0, 0, 0};
    QTimer *m_timer = nullptr;
};
