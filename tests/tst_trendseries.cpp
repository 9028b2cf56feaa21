// Trend store: bounded ring, time order, the visible windows, the points
// of each quantity and the thinning for drawing.
#include "charts/trendseries.h"

#include <QtTest>

#include <algorithm>

namespace {

// Every sample time is this start plus a number of seconds, at a +01:00 offset.
const QDateTime Start(QDate(2026, 12, 13), QTime(9, 0, 0), Qt::OffsetFromUTC, 3600);

// Derives every plotted quantity from one value, each in a different way. This lets the field
// tests tell which quantity points() read, and lets the window tests read back the sample number
// as y. Temperatures and warnings keep their defaults.
TrendSample sampleAt(int seconds, double value = 0)
{
    TrendSample s;
    s.time = Start.addSecs(seconds);
    s.soc = value;
    s.batteryVoltage = 50 + value / 100;
    s.current = -value;
    s.power = value * 10;
    s.maxCellMilliVolts = 3300 + int(value);
    s.minCellMilliVolts = 3300;
    return s;
}

// Absolute milliseconds since the epoch, the unit of sample times, of windows and of the x of
// points.
qint64 ms(int seconds)
{
    return Start.addSecs(seconds).toMSecsSinceEpoch();
}

// A session of count samples every `every` seconds, value = sample number.
TrendSeries session(int count, int every = 5, int capacity = TrendSeries::DefaultCapacity)
{
    // A small capacity lets the bounded tests wrap the ring with only a few samples.
    TrendSeries s(capacity);
    for (int i = 0; i < count; ++i)
        s.append(sampleAt(i * every, i));
    return s;
}

} // namespace

Q_DECLARE_METATYPE(TrendField)
Q_DECLARE_METATYPE(QVector<double>)

class TestTrendSeries : public QObject
{
    Q_OBJECT

private slots:
    // oldest is the first sample number still held. It is 0 while appended is at most capacity,
    // and appended minus capacity after that: 13 samples appended into 5 slots keep samples 8 to
    // 12. DefaultCapacity holds 17280 samples, a day at 5 s, so the 17281st sample drops sample 0.
    void bounded_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("oldest"); // sample number kept first
        QTest::newRow("below capacity") << 5 << 3 << 0;
        QTest::newRow("exactly full") << 5 << 5 << 0;
        QTest::newRow("one over") << 5 << 6 << 1;
        QTest::newRow("wrapped twice and a bit") << 5 << 13 << 8;
        QTest::newRow("a day of 5 s samples") << TrendSeries::DefaultCapacity << 17280 << 0;
        QTest::newRow("a day and one sample") << TrendSeries::DefaultCapacity << 17281 << 1;
    }

    void bounded()
    {
        QFETCH(int, capacity);
        QFETCH(int, appended);
        QFETCH(int, oldest);
        const TrendSeries s = session(appended, 5, capacity);
        QCOMPARE(s.size(), std::min(capacity, appended));
        // Index 0 is the oldest sample kept wherever the ring has wrapped, and timeMsAt gives the
        // same time as that sample.
        for (int i = 0; i < s.size(); ++i) {
            QCOMPARE(s.at(i).soc, double(oldest + i));
            QCOMPARE(s.timeMsAt(i), ms((oldest + i) * 5));
        }
        QCOMPARE(s.last().soc, double(appended - 1));
    }

    void dayCapacity() { QCOMPARE(TrendSeries::DefaultCapacity, 24 * 60 * 60 / 5); }

    // append rejects a sample older than the newest one but takes one with the same time, so times
    // never decrease.
    void order_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("taken");
        QTest::newRow("later") << 15 << true;
        QTest::newRow("same second") << 10 << true;
        QTest::newRow("clock set back") << 9 << false;
    }

    void order()
    {
        QFETCH(int, seconds);
        TrendSeries s = session(3); // 0, 5, 10 s
        QTEST(s.append(sampleAt(seconds, 99)), "taken");
        // QTEST has already read this column; QFETCH fetches it again for the size check.
        QFETCH(bool, taken);
        QCOMPARE(s.size(), taken ? 4 : 3);
        for (int i = 1; i < s.size(); ++i)
            QVERIFY(s.timeMsAt(i) >= s.timeMsAt(i - 1));
    }

    // A default TrendSample has no valid time and is refused.
    void invalidTimeRefused()
    {
        TrendSeries s;
        QVERIFY(!s.append(TrendSample()));
        QVERIFY(s.isEmpty());
    }

    // The latest window is 10 minutes wide. With 37 samples, from 0 to 180 s, it runs from the
    // first sample to 600 s. With 721 samples, from 0 to 3600 s, it ends at the newest sample and
    // starts at 3000 s. The full window spans the first to the last sample; with one sample it
    // still ends 1 s after the start instead of having zero width.
    void windows_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<qint64>("latestFrom");
        QTest::addColumn<qint64>("latestTo");
        QTest::addColumn<qint64>("fullTo");
        // 3 minutes: the 10-minute window starts at the first sample.
        QTest::newRow("3 minutes") << 37 << ms(0) << ms(600) << ms(180);
        // One hour: the window ends at the newest sample.
        QTest::newRow("1 hour") << 721 << ms(3000) << ms(3600) << ms(3600);
        QTest::newRow("exactly 10 minutes") << 121 << ms(0) << ms(600) << ms(600);
        QTest::newRow("one sample") << 1 << ms(0) << ms(600) << ms(1);
    }

    void windows()
    {
        QFETCH(int, samples);
        const TrendSeries s = session(samples);
        const TimeWindow latest = s.latestWindow();
        QTEST(latest.fromMs, "latestFrom");
        QTEST(latest.toMs, "latestTo");
        const TimeWindow full = s.fullWindow();
        QCOMPARE(full.fromMs, ms(0));
        QTEST(full.toMs, "fullTo");
    }

    // points returns the samples inside the window plus one neighbour on each side, so the line
    // reaches the window edges. For 20 to 40 s the samples inside are 4 to 8 and the neighbours
    // are 3 and 9. For 21 to 39 s they are 5 to 7, with neighbours 4 and 8. At the ends of the
    // session only the neighbour that exists is added.
    void pointsOfAWindow_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("first"); // sample numbers drawn
        QTest::addColumn<int>("last");
        // Samples every 5 s from 0 to 95 s.
        QTest::newRow("inside: one more each side") << ms(20) << ms(40) << 3 << 9;
        QTest::newRow("between samples") << ms(21) << ms(39) << 4 << 8;
        QTest::newRow("before the session") << ms(-100) << ms(10) << 0 << 3;
        QTest::newRow("after the session") << ms(90) << ms(500) << 17 << 19;
        QTest::newRow("whole session") << ms(0) << ms(95) << 0 << 19;
    }

    void pointsOfAWindow()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, first);
        QFETCH(int, last);
        const TrendSeries s = session(20);
        // The window is passed as a from/to pair in epoch milliseconds.
        const QVector<QPointF> pts = s.points(TrendField::Soc, {from, to});
        QCOMPARE(pts.size(), last - first + 1);
        QCOMPARE(pts.front().y(), double(first));
        QCOMPARE(pts.back().y(), double(last));
        QCOMPARE(qint64(pts.front().x()), ms(first * 5));
    }

    void fields_data()
    {
        QTest::addColumn<TrendField>("field");
        QTest::addColumn<double>("value");
        // sampleAt(0, 12): soc 12, 50.12 V, -12 A, 120 W, cells 3312 / 3300.
        QTest::newRow("SOC") << TrendField::Soc << 12.0;
        QTest::newRow("voltage") << TrendField::BatteryVoltage << 50.12;
        QTest::newRow("current, charging") << TrendField::Current << -12.0;
        QTest::newRow("power") << TrendField::Power << 120.0;
        // Cell spread is the highest cell minus the lowest cell: 3312 − 3300 = 12 mV.
        QTest::newRow("cell spread") << TrendField::CellSpread << 12.0;
    }

    void fields()
    {
        QFETCH(TrendField, field);
        TrendSeries s;
        s.append(sampleAt(0, 12));
        const QVector<QPointF> pts = s.points(field, s.fullWindow());
        QCOMPARE(pts.size(), 1);
        QTEST(pts[0].y(), "value");
    }

    // The dip is placed half the input length after the spike, wrapping around: 5000 points with
    // the spike at 4999 put the dip at 2499. With one bucket every point falls into it, and the
    // peak and the dip must both still come out.
    void decimateKeepsShape_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("buckets");
        QTest::addColumn<int>("spikeAt");
        QTest::newRow("a day into 1000 pixels") << 17280 << 1000 << 9001;
        QTest::newRow("spike at the first point") << 5000 << 300 << 0;
        QTest::newRow("spike at the last point") << 5000 << 300 << 4999;
        QTest::newRow("one pixel") << 1000 << 1 << 500;
    }

    void decimateKeepsShape()
    {
        QFETCH(int, points);
        QFETCH(int, buckets);
        QFETCH(int, spikeAt);
        QVector<QPointF> in;
        for (int i = 0; i < points; ++i)
            in.append(QPointF(i * 5000.0, 50 + (i % 7) * 0.1));
        in[spikeAt].setY(80);                         // a peak
        in[(spikeAt + points / 2) % points].setY(10); // and a dip
        const QVector<QPointF> out = Trend::decimate(in, buckets);
        // The size bounds allow at most two points per bucket plus the two ends. They also allow
        // no fewer points than buckets, unless the input is shorter.
        QVERIFY(out.size() <= 2 * buckets + 2);
        QVERIFY(out.size() >= std::min(points, buckets));
        // Every point is one of the input's, in order, ends kept.
        QCOMPARE(out.front(), in.front());
        QCOMPARE(out.back(), in.back());
        // Walks the input once: each output point must be found after the match of the previous
        // one, so the output is an ordered subsequence of the input.
        int j = 0;
        for (const QPointF &p : out) {
            while (j < in.size() && in[j] != p)
                ++j;
            QVERIFY2(j < in.size(), "point not from the input or out of order");
            ++j;
        }
        const auto ys = [](const QVector<QPointF> &v) {
            QVector<double> y;
            for (const QPointF &p : v)
                y << p.y();
            return y;
        };
        const QVector<double> yout = ys(out);
        // The peak and the dip both survive thinning.
        QCOMPARE(*std::max_element(yout.begin(), yout.end()), 80.0);
        QCOMPARE(*std::min_element(yout.begin(), yout.end()), 10.0);
    }

    // bounds lists the first and last index of each run, flattened. A run breaks where the step
    // between neighbours exceeds maxGap, while a step equal to it stays joined. A lone point forms
    // a run from itself to itself, and no points give no runs.
    void segments_data()
    {
        QTest::addColumn<QVector<double>>("xs");
        QTest::addColumn<double>("maxGap");
        QTest::addColumn<QVector<int>>("bounds"); // first, last of each run
        QTest::newRow("no gap") << QVector<double>{0, 5, 10, 15} << 20.0 << QVector<int>{0, 3};
        QTest::newRow("a pause, then a lone sample")
            << QVector<double>{0, 5, 10, 100, 105, 200} << 20.0 << QVector<int>{0, 2, 3, 4, 5, 5};
        QTest::newRow("a step of exactly the limit stays joined")
            << QVector<double>{0, 20, 40} << 20.0 << QVector<int>{0, 2};
        QTest::newRow("gap right after the first")
            << QVector<double>{0, 50, 55} << 20.0 << QVector<int>{0, 0, 1, 2};
        QTest::newRow("one point") << QVector<double>{7} << 20.0 << QVector<int>{0, 0};
        QTest::newRow("no points") << QVector<double>{} << 20.0 << QVector<int>{};
    }

    void segments()
    {
        QFETCH(QVector<double>, xs);
        QFETCH(double, maxGap);
        QFETCH(QVector<int>, bounds);
        QVector<QPointF> pts;
        for (double x : xs)
            pts.append(QPointF(x, 1));
        QVector<int> got;
        for (const auto &run : Trend::segments(pts, maxGap))
            got << run.first << run.second;
        QCOMPARE(got, bounds);
    }

    // Long pauses and a dropped sample do not change the result. Steps of 3, 3, 6 and 3 s give
    // 3000 ms, where the mean would be 3750. Fewer than two samples give 0.
    void typicalInterval_data()
    {
        QTest::addColumn<QVector<int>>("seconds");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("every 5 s") << QVector<int>{0, 5, 10, 15, 20} << qint64(5000);
        QTest::newRow("a 10 minute pause does not count")
            << QVector<int>{0, 5, 10, 610, 615, 620} << qint64(5000);
        QTest::newRow("every 3 s with one dropped sample") << QVector<int>{0, 3, 6, 12, 15} << qint64(3000);
        QTest::newRow("one sample") << QVector<int>{0} << qint64(0);
        QTest::newRow("none") << QVector<int>{} << qint64(0);
    }

    void typicalInterval()
    {
        QFETCH(QVector<int>, seconds);
        TrendSeries s;
        for (int t : seconds)
            s.append(sampleAt(t));
        QTEST(s.typicalIntervalMs(), "interval");
    }

    // The expected limits fit the larger of four sample intervals and three pixels' worth of time.
    // For 10 minutes, 4 × 5000 = 20000 beats 3 × 600000 / 1000 = 1800. For a day, 86400000 / 1200
    // × 3 = 216000 beats 20000. With no interval, only 1800 remains.
    void gapLimit_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("limit");
        QTest::newRow("10 minutes of 5 s samples") << qint64(5000) << qint64(600000) << 1000 << 20000.0;
        QTest::newRow("a day on 1200 pixels") << qint64(5000) << qint64(86400000) << 1200 << 216000.0;
        QTest::newRow("no samples yet") << qint64(0) << qint64(600000) << 1000 << 1800.0;
    }

    void gapLimit()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, span);
        QFETCH(int, pixels);
        QTEST(Trend::gapLimit(interval, span, pixels), "limit");
    }

    // A point at equal distance on both sides goes to the earlier one: 30 lies 10 from both 20 and
    // 40 and gives index 2. Positions outside the points clamp to the first or last point, and an
    // empty input gives −1.
    void nearest_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("index");
        // Points at x = 0, 10, 20, 40.
        QTest::newRow("on a point") << 10.0 << 1;
        QTest::newRow("closer to the left") << 14.0 << 1;
        QTest::newRow("closer to the right") << 16.0 << 2;
        QTest::newRow("halfway takes the earlier") << 30.0 << 2;
        QTest::newRow("before the first") << -100.0 << 0;
        QTest::newRow("after the last") << 1000.0 << 3;
    }

    void nearest()
    {
        QFETCH(double, x);
        const QVector<QPointF> pts{{0, 1}, {10, 2}, {20, 3}, {40, 4}};
        QTEST(Trend::nearest(pts, x), "index");
        QCOMPARE(Trend::nearest(QVector<QPointF>(), x), -1);
    }

    // Texts use a fixed number of decimals per quantity: one for SOC and current, two for voltage,
    // none for power and spread. So 512.4 W shows as 512 W and −10.04 A as −10.0 A, with the sign
    // of the current kept.
    void valueTexts_data()
    {
        QTest::addColumn<TrendField>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("SOC") << TrendField::Soc << 85.0 << "85.0 %";
        QTest::newRow("voltage") << TrendField::BatteryVoltage << 51.2 << "51.20 V";
        QTest::newRow("charging current") << TrendField::Current << -10.04 << "-10.0 A";
        QTest::newRow("power") << TrendField::Power << 512.4 << "512 W";
        QTest::newRow("spread") << TrendField::CellSpread << 12.0 << "12 mV";
    }

    void valueTexts()
    {
        QFETCH(TrendField, field);
        QFETCH(double, value);
        // The German default locale checks that the texts keep a decimal point; the C locale is
        // set afterwards so later slots do not run under German.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QTEST(Trend::valueText(field, value), "text");
        QLocale::setDefault(QLocale::c());
    }

    // 22 points for 10 buckets are returned unchanged while 23 are thinned, so the threshold lies
    // at 2 × 10 + 2, the same upper bound that decimateKeepsShape checks. An empty input gives an
    // empty output.
    void decimateLeavesShortRuns()
    {
        QVector<QPointF> in;
        for (int i = 0; i < 22; ++i)
            in.append(QPointF(i, i % 3));
        QCOMPARE(Trend::decimate(in, 10), in);
        in.append(QPointF(22, 1));
        QVERIFY(Trend::decimate(in, 10).size() < in.size());
        QCOMPARE(Trend::decimate(QVector<QPointF>(), 10), QVector<QPointF>());
    }
};

// Runs without an application object, since nothing here shows a widget.
QTEST_APPLESS_MAIN(TestTrendSeries)
#include "tst_trendseries.moc"
