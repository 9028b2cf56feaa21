/*
 * Keeps the session's samples in a ring of fixed capacity, with a parallel vector of their times
 * in ms so that time searches read plain integers. Logical index 0 is the oldest sample, and
 * slot() maps it onto the ring through m_head. append feeds the ring, and indexRange and points
 * cut out one chart's window. The Trend helpers then shape those points: decimate thins them,
 * segments and gapLimit decide where the line breaks, and nearest and valueText serve the pointer
 * readout.
 */
#include "charts/trendseries.h"

#include <algorithm>
#include <vector>

TrendSeries::TrendSeries(int capacity) : m_capacity(std::max(1, capacity)) {}

const TrendSample &TrendSeries::at(int i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    return m_samples[slot(i)];
}

qint64 TrendSeries::timeMsAt(int i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    return m_times[slot(i)];
}

bool TrendSeries::append(const TrendSample &sample)
{
    if (!sample.time.isValid())
        return false;
    const qint64 t = sample.time.toMSecsSinceEpoch();
    // Equal times are accepted; only a step back is refused, which keeps m_times sorted for the
    // binary searches.
    if (m_size > 0 && t < timeMsAt(m_size - 1))
        return false;
    if (m_samples.size() < m_capacity) {
        // Still growing: the ring has not wrapped yet, head is 0.
        m_samples.append(sample);
        m_times.append(t);
        ++m_size;
        return true;
    }
    // Full: the newest overwrites the oldest.
    m_samples[m_head] = sample;
    m_times[m_head] = t;
    m_head = (m_head + 1) % m_capacity;
    return true;
}

void TrendSeries::clear()
{
    m_samples.clear();
    m_times.clear();
    m_head = 0;
    m_size = 0;
}

TimeWindow TrendSeries::latestWindow(qint64 windowMs) const
{
    if (m_size == 0)
        return {0, windowMs};
    // Example: first sample at 1000, newest at 301000, window 600000 gives from = max(1000,
    // -299000) = 1000, so {1000, 601000}; with the newest at 1000000 it is {400000, 1000000}.
    const qint64 from = std::max(timeMsAt(0), timeMsAt(m_size - 1) - windowMs);
    return {from, from + windowMs};
}

TimeWindow TrendSeries::fullWindow() const
{
    if (m_size == 0)
        return {0, 1000};
    const qint64 from = timeMsAt(0);
    // A single sample at t gives {t, t + 1000}, so the axis never has zero width.
    return {from, std::max(timeMsAt(m_size - 1), from + 1000)};
}

QPair<int, int> TrendSeries::indexRange(const TimeWindow &window) const
{
    // Binary search over the ring by logical index.
    const auto firstNotBefore = [this](qint64 t) {
        int lo = 0, hi = m_size;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (timeMsAt(mid) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const auto firstAfter = [this](qint64 t) {
        int lo = 0, hi = m_size;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (timeMsAt(mid) <= t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // Example with times 0, 5, 10, 15, 20 and window [7, 12]: first is 2 and last is 3, widened to
    // 1 and 4, so the samples at 5, 10 and 15 are drawn. A window wholly after the newest sample
    // still yields that one sample.
    int first = firstNotBefore(window.fromMs);
    int last = firstAfter(window.toMs);
    if (first > 0)
        --first;
    if (last < m_size)
        ++last;
    if (first >= last)
        return {0, 0};
    return {first, last};
}

double TrendSeries::value(const TrendSample &sample, TrendField field)
{
    switch (field) {
    case TrendField::Soc:
        return sample.soc;
    case TrendField::BatteryVoltage:
        return sample.batteryVoltage;
    case TrendField::Current:
        return sample.current;
    case TrendField::Power:
        return sample.power;
    case TrendField::CellSpread:
        return sample.cellSpreadMilliVolts();
    }
    return 0;
}

QVector<QPointF> TrendSeries::points(TrendField field, const TimeWindow &window) const
{
    const auto range = indexRange(window);
    QVector<QPointF> pts;
    pts.reserve(range.second - range.first);
    for (int i = range.first; i < range.second; ++i)
        pts.append(QPointF(double(timeMsAt(i)), value(at(i), field)));
    return pts;
}

qint64 TrendSeries::typicalIntervalMs() const
{
    constexpr int Recent = 64;
    if (m_size < 2)
        return 0;
    std::vector<qint64> steps;
    // Takes at most the last 64 intervals. nth_element puts the middle one in place, and with an
    // even count that is the upper of the two middle values. Example: steps 5000, 5000, 60000 give
    // 5000, so one pause leaves the result unchanged.
    for (int i = std::max(1, m_size - Recent); i < m_size; ++i)
        steps.push_back(timeMsAt(i) - timeMsAt(i - 1));
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

namespace Trend {

QVector<QPointF> decimate(const QVector<QPointF> &points, int buckets)
{
    if (buckets < 1 || points.size() <= 2 * buckets + 2)
        return points;
    const double x0 = points.front().x();
    const double width = points.back().x() - x0;
    // All points at one x would divide by a zero width, so they come back unchanged.
    if (!(width > 0))
        return points;
    const auto bucketOf = [&](const QPointF &p) {
        // The last point maps to buckets itself and is clamped. Because the points are sorted,
        // points in the same bucket form consecutive runs.
        return std::min(buckets - 1, int((p.x() - x0) / width * buckets));
    };
    QVector<QPointF> out;
    out.reserve(2 * buckets + 2);
    out.append(points.front());
    const int n = points.size();
    int i = 1;
    while (i < n - 1) {
        const int b = bucketOf(points[i]);
        int minI = i, maxI = i;
        for (++i; i < n - 1 && bucketOf(points[i]) == b; ++i) {
            if (points[i].y() < points[minI].y())
                minI = i;
            if (points[i].y() > points[maxI].y())
                maxI = i;
        }
        // Appending the smaller index first keeps the output in x order; only one point is added
        // when the lowest and the highest are the same point.
        out.append(points[std::min(minI, maxI)]);
        if (minI != maxI)
            out.append(points[std::max(minI, maxI)]);
    }
    out.append(points.back());
    return out;
}

QVector<QPair<int, int>> segments(const QVector<QPointF> &points, double maxGap)
{
    QVector<QPair<int, int>> runs;
    if (points.isEmpty())
        return runs;
    int first = 0;
    for (int i = 1; i < points.size(); ++i) {
        // A step exactly equal to maxGap stays joined. Example: x values 0, 5, 10, 60, 65 with
        // maxGap 20 give the runs {0, 2} and {3, 4}; a single point gives {0, 0}.
        if (points[i].x() - points[i - 1].x() > maxGap) {
            runs.append({first, i - 1});
            first = i;
        }
    }
    runs.append({first, points.size() - 1});
    return runs;
}

double gapLimit(qint64 typicalIntervalMs, qint64 spanMs, int pixels)
{
    // Example: an interval of 5000 and a span of 600000 on 600 pixels give a 1000 ms column and
    // max(20000, 3000) = 20000; a whole day on 800 pixels gives 3 × 108000 = 324000.
    const double column = pixels > 0 ? double(spanMs) / pixels : double(spanMs);
    return std::max(4.0 * typicalIntervalMs, 3.0 * column);
}

int nearest(const QVector<QPointF> &points, double x)
{
    if (points.isEmpty())
        return -1;
    const auto it = std::lower_bound(points.begin(), points.end(), x,
                                     [](const QPointF &p, double v) { return p.x() < v; });
    const int after = int(it - points.begin());
    if (after == 0)
        return 0;
    if (after == points.size())
        return after - 1;
    // Ties go to the earlier point: x = 5 between points at 0 and 10 returns the one at 0.
    return x - points[after - 1].x() <= points[after].x() - x ? after - 1 : after;
}

QString valueText(TrendField field, double value)
{
    switch (field) {
    case TrendField::Soc:
        return QString::number(value, 'f', 1) + QStringLiteral(" %");
    case TrendField::BatteryVoltage:
        return QString::number(value, 'f', 2) + QStringLiteral(" V");
    case TrendField::Current:
        return QString::number(value, 'f', 1) + QStringLiteral(" A");
    case TrendField::Power:
        return QString::number(value, 'f', 0) + QStringLiteral(" W");
    case TrendField::CellSpread:
        return QString::number(value, 'f', 0) + QStringLiteral(" mV");
    }
    return QString();
}

} // namespace Trend
