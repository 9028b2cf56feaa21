#include "charts/trendplot.h"

#include "charts/chartstyle.h"

#include <QDateTime>
#include <QPainter>
#include <QPen>
#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>

namespace {

class TimeScaleDraw : public QwtDateScaleDraw
{
public:
    TimeScaleDraw() : QwtDateScaleDraw(Qt::OffsetFromUTC)
    {
        setDateFormat(QwtDate::Millisecond, QStringLiteral("hh:mm:ss"));
        setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
        setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
        setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
        setDateFormat(QwtDate::Day, QStringLiteral("MM-dd"));
        setDateFormat(QwtDate::Week, QStringLiteral("MM-dd"));
    }
};

} // namespace

// The line of one quantity, broken where the session has a gap.
class GapCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    void setRuns(QVector<QPair<int, int>> runs) { m_runs = std::move(runs); }
    int runCount() const { return m_runs.size(); }

protected:
    void drawCurve(QPainter *painter, int style, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                   const QRectF &canvasRect, int from, int to) const override
    {
        for (const auto &run : m_runs) {
            const int a = std::max(from, run.first);
            const int b = std::min(to, run.second);
            if (a < b) {
                QwtPlotCurve::drawCurve(painter, style, xMap, yMap, canvasRect, a, b);
            } else if (a == b) {
                // A lone sample between two gaps: a dot, as a line needs two.
                const QPointF p = sample(a);
                painter->save();
                QPen dot = pen();
                dot.setWidthF(3);
                dot.setCapStyle(Qt::RoundCap);
                painter->setPen(dot);
                painter->drawPoint(QPointF(xMap.transform(p.x()), yMap.transform(p.y())));
                painter->restore();
            }
        }
    }

private:
    QVector<QPair<int, int>> m_runs;
};

// Shows, beside the pointer, the time and value of the sample under it.
class ValueTracker : public QwtPlotPicker
{
public:
    explicit ValueTracker(TrendPlot *plot)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand, QwtPicker::AlwaysOn,
                        plot->canvas()),
          m_plot(plot)
    {
    }

protected:
    QwtText trackerText(const QPoint &pos) const override
    {
        QwtText text(m_plot->valueTextAt(pos));
        text.setBackgroundBrush(QColor(255, 255, 255, 220));
        return text;
    }

private:
    TrendPlot *m_plot;
};

TrendPlot::TrendPlot(TrendField field, const QString &title, const QColor &color, QWidget *parent)
    : QwtPlot(parent), m_field(field), m_curve(new GapCurve(title))
{
    ChartStyle::setUp(this);
    QwtText yTitle(title);
    yTitle.setFont(ChartStyle::font(font(), 9, true));
    yTitle.setColor(color.darker(120));
    setAxisTitle(QwtPlot::yLeft, yTitle);

    setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw);
    setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::OffsetFromUTC));
    setAxisMaxMajor(QwtPlot::xBottom, 8);
    setAxisMaxMajor(QwtPlot::yLeft, 4);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(0xE2, 0xE5, 0xEA), 0, Qt::SolidLine);
    grid->attach(this);

    // A cosmetic pen one pixel wide takes the painter's fast line path.
    QPen pen(color, 0);
    pen.setCosmetic(true);
    m_curve->setPen(pen);
    m_curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    m_curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
    m_curve->attach(this);

    // Pan and zoom the time axis only.
    auto *panner = new QwtPlotPanner(this->canvas());
    panner->setOrientations(Qt::Horizontal);
    panner->setAxisEnabled(QwtPlot::yLeft, false);
    auto *magnifier = new QwtPlotMagnifier(this->canvas());
    magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    magnifier->setAxisEnabled(QwtPlot::yRight, false);
    // Wheel away from the user zooms in, towards the user zooms out.
    magnifier->setWheelFactor(1.25);
    new ValueTracker(this);
}

void TrendPlot::setPoints(const QVector<QPointF> &points, double maxGap)
{
    m_curve->setRuns(Trend::segments(points, maxGap));
    // Smoothed edges pay off where a line has room between its points; a
    // line thinned to every pixel column is as dense as the screen anyway
    // and draws several times faster without.
    m_curve->setRenderHint(QwtPlotItem::RenderAntialiased, points.size() < canvas()->width());
    m_curve->setSamples(points);
    m_points = points;
}

QString TrendPlot::valueTextAt(const QPoint &canvasPos) const
{
    const double x = canvasMap(QwtPlot::xBottom).invTransform(canvasPos.x());
    const int i = Trend::nearest(m_points, x);
    if (i < 0)
        return QString();
    const QString time =
        QDateTime::fromMSecsSinceEpoch(qint64(m_points[i].x())).toString(QStringLiteral("HH:mm:ss"));
    return time + QStringLiteral("  ") + Trend::valueText(m_field, m_points[i].y());
}

int TrendPlot::lineCount() const
{
    return m_curve->runCount();
}

int TrendPlot::pointCount() const
{
    return int(m_curve->dataSize());
}

void TrendPlot::setTimeRange(double fromMs, double toMs)
{
    // The time axis is in the PC's local time, taken as its offset from UTC
    // at the newest time shown: local time conversions of the C library read
    // the zone files again and again, far too slow for a redraw, and a fixed
    // offset only mislabels the part of a range before a daylight saving
    // change.
    const int offset = QDateTime::fromMSecsSinceEpoch(qint64(toMs)).offsetFromUtc();
    if (offset != m_utcOffset) {
        m_utcOffset = offset;
        static_cast<QwtDateScaleDraw *>(axisScaleDraw(QwtPlot::xBottom))->setUtcOffset(offset);
        static_cast<QwtDateScaleEngine *>(axisScaleEngine(QwtPlot::xBottom))->setUtcOffset(offset);
    }
    m_from = fromMs;
    m_to = toMs;
    setAxisScale(QwtPlot::xBottom, fromMs, toMs);
}

QRectF TrendPlot::pointBounds() const
{
    return m_curve->boundingRect();
}

double TrendPlot::timeFrom() const
{
    return axisScaleDiv(QwtPlot::xBottom).lowerBound();
}

double TrendPlot::timeTo() const
{
    return axisScaleDiv(QwtPlot::xBottom).upperBound();
}

void TrendPlot::setTimeLabelsVisible(bool visible)
{
    enableAxis(QwtPlot::xBottom, visible);
}

void TrendPlot::setZeroLine(bool on)
{
    if (on && !m_zeroLine) {
        m_zeroLine = new QwtPlotMarker;
        m_zeroLine->setLineStyle(QwtPlotMarker::HLine);
        m_zeroLine->setYValue(0);
        m_zeroLine->setLinePen(QColor(0x70, 0x78, 0x80), 1, Qt::DotLine);
        m_zeroLine->attach(this);
    } else if (!on && m_zeroLine) {
        m_zeroLine->detach();
        delete m_zeroLine;
        m_zeroLine = nullptr;
    }
}

void TrendPlot::replot()
{
    QwtPlot::replot();
    // The panner and the magnifier set the time axis themselves and replot:
    // tell the stack when the range is no longer the one it set.
    const double from = timeFrom();
    const double to = timeTo();
    if (from != m_from || to != m_to) {
        m_from = from;
        m_to = to;
        emit timeRangeChanged(from, to);
    }
}
