#pragma once

#include "charts/trendsample.h"

#include <QPointF>
#include <QString>
#include <QVector>

// The quantities drawn as time charts.
enum class TrendField
{
    Soc,
    BatteryVoltage,
    Current,
    Power,
    CellSpread
};

// A span of time in ms since the epoch, both ends included.
struct TimeWindow
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qint64 spanMs() const { return toMs - fromMs; }
    bool operator==(const TimeWindow &o) const { return fromMs == o.fromMs && toMs == o.toMs; }
};

// The samples of one monitoring session, oldest first, bounded so that a
// whole day's session fits: at the capacity the oldest sample gives way to
// the newest. Samples come in time order; a sample older than the newest one
// kept (the PC's clock set back) is refused, as the time axis must not turn
// back on itself. The CSV recording keeps every sample regardless.
class TrendSeries
{
public:
    // 24 hours of samples every 5 s.
    static constexpr int DefaultCapacity = 24 * 3600 / 5;
    static constexpr qint64 DefaultWindowMs = 10 * 60 * 1000;

    explicit TrendSeries(int capacity = DefaultCapacity);

    int capacity() const { return m_capacity; }
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Sample i, 0 the oldest kept.
    const TrendSample &at(int i) const;
    qint64 timeMsAt(int i) const;
    const TrendSample &last() const { return at(m_size - 1); }

    bool append(const TrendSample &sample);
    void clear();

    // The last windowMs up to the newest sample; a session shorter than that
    // starts at its first sample, so the chart fills from the left.
    TimeWindow latestWindow(qint64 windowMs = DefaultWindowMs) const;
    // First to newest sample (at least one second wide).
    TimeWindow fullWindow() const;

    // Indices [first, last) of the samples to draw for a window: those inside
    // it and one on each side, so the line runs on to the chart's edges.
    QPair<int, int> indexRange(const TimeWindow &window) const;

    // The points (x in ms since the epoch) of one quantity inside a window.
    QVector<QPointF> points(TrendField field, const TimeWindow &window) const;

    static double value(const TrendSample &sample, TrendField field);

    // The usual time between samples: the median of the last intervals, so
    // a pause of the monitor does not count. 0 with fewer than two samples.
    qint64 typicalIntervalMs() const;

private:
    int slot(int i) const { return (m_head + i) % m_capacity; }

    int m_capacity;
    int m_head = 0;
    int m_size = 0;
    QVector<TrendSample> m_samples;
    QVector<qint64> m_times;
};

namespace Trend {

// Thins a run of points, sorted by x, for a chart that is `buckets` pixels
// wide: each of `buckets` equal slices of the x range keeps its lowest and
// its highest point, in x order, so every peak and dip still shows; the first
// and the last point stay. Runs of no more than 2 * buckets + 2 points come
// back as they are.
QVector<QPointF> decimate(const QVector<QPointF> &points, int buckets);

// Where a line must break: the runs [first, last] of points (sorted by x)
// whose neighbours lie no more than maxGap apart. A monitor stopped for a
// while leaves a gap in the chart instead of a straight line across it.
QVector<QPair<int, int>> segments(const QVector<QPointF> &points, double maxGap);

// The largest step between points that is still drawn as one line: four
// usual sample intervals (a dropped reply or a pause for another command
// stays joined), and never less than three pixel columns of a window of
// spanMs drawn `pixels` wide (thinned points lie up to two columns apart).
double gapLimit(qint64 typicalIntervalMs, qint64 spanMs, int pixels);

// The index of the point (sorted by x) nearest to x; -1 without points.
int nearest(const QVector<QPointF> &points, double x);

// A value with its unit as the trend charts show it: "85.0 %", "51.20 V",
// "-10.0 A", "512 W", "12 mV". A full stop whatever the locale.
QString valueText(TrendField field, double value);

} // namespace Trend
