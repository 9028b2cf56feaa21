#pragma once

#include "charts/trendseries.h"

#include <QColor>
#include <QPointF>
#include <QVector>
#include <qwt_plot.h>

class GapCurve;
class QwtPlotMarker;

// One time chart of the trends: a single quantity over local time. Dragging
// the chart pans it along the time axis, the mouse wheel zooms the time axis
// about its middle; the value axis follows the points shown.
class TrendPlot : public QwtPlot
{
    Q_OBJECT

public:
    TrendPlot(TrendField field, const QString &title, const QColor &color, QWidget *parent = nullptr);

    // Points (x in ms since the epoch) drawn as a line that breaks where
    // neighbours lie more than maxGap apart.
    void setPoints(const QVector<QPointF> &points, double maxGap);
    int pointCount() const;
    // How many separate lines the points make.
    int lineCount() const;
    // What the pointer at a canvas position shows: the time and value of the
    // nearest sample drawn ("09:30:05  51.20 V"); empty without samples.
    QString valueTextAt(const QPoint &canvasPos) const;
    // The smallest rectangle holding the points drawn.
    QRectF pointBounds() const;
    // Time axis range in ms since the epoch.
    void setTimeRange(double fromMs, double toMs);
    double timeFrom() const;
    double timeTo() const;
    // Time axis labels are only needed under the last chart of a stack.
    void setTimeLabelsVisible(bool visible);
    // A dotted line at zero (the current changes sign between charge and
    // discharge).
    void setZeroLine(bool on);

public slots:
    void replot() override;

signals:
    // The user moved or zoomed the time axis.
    void timeRangeChanged(double fromMs, double toMs);

private:
    TrendField m_field;
    GapCurve *m_curve;
    QVector<QPointF> m_points;
    QwtPlotMarker *m_zeroLine = nullptr;
    double m_from = 0;
    double m_to = 0;
    int m_utcOffset = 0;
};
