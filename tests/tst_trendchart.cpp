// Trend charts widget, offscreen: the last 10 minutes by default and moving
// on with new samples, the full session on demand, a long session thinned
// for drawing without losing its peaks, wheel zoom and drag pan moving all
// charts together, PNG export.
#include "charts/trendchart.h"
#include "charts/trendplot.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot_canvas.h>

#include <cmath>

// Registers TrendField as a metatype so it can be a QTest data column, as
// valueUnderThePointer_data needs.
Q_DECLARE_METATYPE(TrendField)

namespace {

// Every sample time and expected window is an offset from this fixed start at UTC+1, so results do
// not depend on the clock.
const QDateTime Start(QDate(2026, 12, 13), QTime(6, 0, 0), Qt::OffsetFromUTC, 3600);

// The values follow from time and current: SOC falls by one per hour, voltage is 51 + current/100,
// power is |current| × voltage, and the max cell cycles 3310–3313 over a 3300 min, a spread of 10
// to 13 mV. For example, 150 A gives 52.5 V and 7875 W.
TrendSample sampleAt(int seconds, double current)
{
    TrendSample s;
    s.time = Start.addSecs(seconds);
    s.soc = 90 - seconds / 3600.0;
    s.batteryVoltage = 51 + current / 100;
    s.current = current;
    s.power = std::abs(current) * s.batteryVoltage;
    s.maxCellMilliVolts = 3310 + seconds % 4;
    s.minCellMilliVolts = 3300;
    return s;
}

// count samples every 5 s; the current swings gently, with one surge at
// sample `spike`.
void fill(TrendSeries &series, int count, int spike = -1)
{
    // At 5 s steps, 721 samples cover 0 to 3600 s, exactly one hour; the sine keeps the current
    // within ±10 A apart from the 150 A surge.
    for (int i = 0; i < count; ++i)
        series.append(sampleAt(i * 5, i == spike ? 150.0 : 10 * std::sin(i / 50.0)));
}

// Converts seconds after Start into epoch milliseconds, the unit TimeWindow uses.
qint64 ms(int seconds)
{
    return Start.addSecs(seconds).toMSecsSinceEpoch();
}

// Returns null when no button has that text.
QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

const TrendField Fields[] = {TrendField::Soc, TrendField::BatteryVoltage, TrendField::Current,
                             TrendField::Power, TrendField::CellSpread};

// Every chart shows the chart's window.
bool sharedAxis(const TrendChart &chart)
{
    // Each plot's axis bounds are truncated to qint64 and must equal the chart's window exactly.
    const TimeWindow w = chart.timeWindow();
    for (TrendField f : Fields) {
        if (qint64(chart.plot(f)->timeFrom()) != w.fromMs || qint64(chart.plot(f)->timeTo()) != w.toMs)
            return false;
    }
    return true;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // The event's button is always the left one; the buttons argument is the held state, NoButton
    // on release.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestTrendChart : public QObject
{
    Q_OBJECT

private:
    TrendSeries m_series;
    TrendChart *m_chart = nullptr;

private slots:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("Arial"), 12)); }

    // A fresh, fixed-size chart is shown and exposed before each test, so the canvases have real
    // widths for point counts and pixel positions.
    void init()
    {
        m_series.clear();
        m_chart = new TrendChart;
        m_chart->resize(1100, 800);
        m_chart->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_chart));
    }

    void cleanup()
    {
        delete m_chart;
        m_chart = nullptr;
    }

    void lastTenMinutesByDefault()
    {
        fill(m_series, 721); // one hour
        m_chart->setSeries(&m_series);
        QCOMPARE(m_chart->mode(), TrendChart::Mode::Latest);
        // The last sample is at 3600 s, so the latest window is the 600 s before it, 3000 to 3600.
        QCOMPARE(m_chart->timeWindow(), (TimeWindow{ms(3000), ms(3600)}));
        QVERIFY(sharedAxis(*m_chart));
        QVERIFY(button(m_chart, QStringLiteral("Last 10 min"))->isChecked());
        // Only the last 10 minutes (and one sample before) are drawn.
        QCOMPARE(m_chart->plot(TrendField::Soc)->pointCount(), 122);
    }

    void followsNewSamples_data()
    {
        QTest::addColumn<int>("mode"); // 0 latest, 1 full session, 2 fixed
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        // The new sample at 3630 s moves the latest window to 3030–3630 and extends the full
        // session to 3630, while a fixed range stays at 600–1200.
        QTest::newRow("last 10 minutes move on") << 0 << ms(3030) << ms(3630);
        QTest::newRow("full session grows") << 1 << ms(0) << ms(3630);
        QTest::newRow("a range of the user's own stays") << 2 << ms(600) << ms(1200);
    }

    void followsNewSamples()
    {
        QFETCH(int, mode);
        fill(m_series, 721);
        m_chart->setSeries(&m_series);
        if (mode == 1)
            m_chart->showFullSession();
        else if (mode == 2)
            m_chart->setTimeWindow({ms(600), ms(1200)});
        m_series.append(sampleAt(3630, 1));
        m_chart->refresh();
        QTEST(m_chart->timeWindow().fromMs, "from");
        QTEST(m_chart->timeWindow().toMs, "to");
        QVERIFY(sharedAxis(*m_chart));
    }

    void fullSessionKeepsPeaks_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("spike");
        QTest::newRow("one hour") << 721 << 300;
        // 17280 samples at 5 s are 24 hours.
        QTest::newRow("a day of 5 s samples") << 17280 << 12345;
    }

    void fullSessionKeepsPeaks()
    {
        QFETCH(int, samples);
        QFETCH(int, spike);
        fill(m_series, samples, spike);
        m_chart->setSeries(&m_series);
        button(m_chart, QStringLiteral("Full session"))->click();
        QCOMPARE(m_chart->mode(), TrendChart::Mode::FullSession);
        QCOMPARE(m_chart->timeWindow(), m_series.fullWindow());
        QVERIFY(sharedAxis(*m_chart));
        TrendPlot *current = m_chart->plot(TrendField::Current);
        // Thinned to a few points per pixel column, the surge still drawn.
        QVERIFY(current->pointCount() <= 2 * current->canvas()->width() + 2);
        QVERIFY(current->pointCount() >= std::min(samples, current->canvas()->width()));
        // Bottom is the largest value, so the 150 A surge survives thinning; top below -9.9 shows
        // the sine's -10 A trough survives too.
        QCOMPARE(current->pointBounds().bottom(), 150.0);
        QVERIFY(current->pointBounds().top() < -9.9);
        button(m_chart, QStringLiteral("Last 10 min"))->click();
        QCOMPARE(m_chart->mode(), TrendChart::Mode::Latest);
        QCOMPARE(m_chart->timeWindow(), m_series.latestWindow());
    }

    void wheelZoomsEveryChart()
    {
        fill(m_series, 721);
        m_chart->setSeries(&m_series);
        const TimeWindow before = m_chart->timeWindow();
        QWidget *canvas = m_chart->plot(TrendField::Power)->canvas();
        const QPoint centre = canvas->rect().center();
        // An angle delta of 120 is one wheel notch forward, sent at the canvas centre.
        QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        QCOMPARE(m_chart->mode(), TrendChart::Mode::Fixed);
        const TimeWindow after = m_chart->timeWindow();
        QVERIFY2(after.spanMs() < before.spanMs(), qPrintable(QString::number(after.spanMs())));
        // Zooming at the centre pulls both ends of the window inward.
        QVERIFY(after.fromMs > before.fromMs && after.toMs < before.toMs);
        QVERIFY(sharedAxis(*m_chart));
        QVERIFY(!button(m_chart, QStringLiteral("Last 10 min"))->isChecked());
        QVERIFY(!button(m_chart, QStringLiteral("Full session"))->isChecked());
        // A new sample does not pull the zoomed range away.
        m_series.append(sampleAt(3605, 1));
        m_chart->refresh();
        QCOMPARE(m_chart->timeWindow(), after);
    }

    void dragPansEveryChart()
    {
        fill(m_series, 721);
        m_chart->setSeries(&m_series);
        const TimeWindow before = m_chart->timeWindow();
        QWidget *canvas = m_chart->plot(TrendField::Soc)->canvas();
        const QPoint from = canvas->rect().center();
        const QPoint to = from + QPoint(canvas->width() / 4, 0);
        sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The halfway move makes the drag arrive in steps, as a real one would.
        sendMouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, to, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::NoButton);
        // Polls until the mode changes, in case the pan is applied only after events are
        // processed.
        QTRY_COMPARE(m_chart->mode(), TrendChart::Mode::Fixed);
        const TimeWindow after = m_chart->timeWindow();
        // Dragged right by a quarter: a quarter of the span earlier, as wide.
        QVERIFY(std::abs(after.spanMs() - before.spanMs()) < 1000);
        // Shift is measured as a fraction of the span: a quarter-width drag should move the window
        // about 0.25 of a span earlier, checked within 0.2 to 0.3.
        const double shift = double(before.fromMs - after.fromMs) / before.spanMs();
        QVERIFY2(shift > 0.2 && shift < 0.3, qPrintable(QString::number(shift)));
        QVERIFY(sharedAxis(*m_chart));
    }

    // A monitor stopped for half an hour leaves a gap, not a straight line
    // across it; a single dropped sample does not.
    void gapsInTheSession_data()
    {
        QTest::addColumn<int>("pauseSeconds");
        QTest::addColumn<int>("lines");
        QTest::newRow("one sample dropped") << 10 << 1;
        QTest::newRow("paused for half an hour") << 1800 << 2;
    }

    void gapsInTheSession()
    {
        QFETCH(int, pauseSeconds);
        QFETCH(int, lines);
        for (int i = 0; i < 360; ++i) // half an hour
            m_series.append(sampleAt(i * 5, 5));
        // The first half ends at 1795 s; a 10 s pause skips just the sample at 1800, while 1800 s
        // leaves a half-hour hole.
        const int resume = 359 * 5 + pauseSeconds;
        for (int i = 0; i < 360; ++i)
            m_series.append(sampleAt(resume + i * 5, 5));
        m_chart->setSeries(&m_series);
        m_chart->showFullSession();
        for (TrendField f : Fields)
            QCOMPARE(m_chart->plot(f)->lineCount(), lines);

        // In the middle of the pause nothing of the current's line is drawn
        // (the flat line at 5 A would cross it otherwise).
        TrendPlot *plot = m_chart->plot(TrendField::Current);
        // Half of the pause in ms (pauseSeconds × 1000 / 2) after the last sample before it.
        const double middle = m_series.timeMsAt(359) + pauseSeconds * 500.0;
        const int x = qRound(plot->canvasMap(QwtPlot::xBottom).transform(middle));
        const int y = qRound(plot->canvasMap(QwtPlot::yLeft).transform(5.0));
        const QImage image = plot->canvas()->grab().toImage();
        bool lineThere = false;
        // Five pixel rows around the 5 A level are scanned; a pixel with saturation above 100
        // counts as the line.
        for (int dy = -2; dy <= 2; ++dy)
            lineThere |= image.pixelColor(x, y + dy).saturation() > 100;
        QCOMPARE(lineThere, lines == 1);
    }

    // Hovering a chart names the sample under the pointer.
    void valueUnderThePointer_data()
    {
        QTest::addColumn<TrendField>("field");
        QTest::addColumn<int>("sample");
        QTest::addColumn<QString>("value");
        // sampleAt(seconds, 5 A): SOC 90 - t/3600, 51.05 V, 5 A, 255.25 W.
        QTest::newRow("voltage, sample 660") << TrendField::BatteryVoltage << 660 << "51.05 V";
        QTest::newRow("current, sample 620") << TrendField::Current << 620 << "5.0 A";
        QTest::newRow("power, last sample") << TrendField::Power << 719 << "255 W";
    }

    void valueUnderThePointer()
    {
        QFETCH(TrendField, field);
        QFETCH(int, sample);
        QFETCH(QString, value);
        // 720 samples end at 3595 s; samples 620, 660 and 719 (3100, 3300 and 3595 s) all fall in
        // the default last 10 minutes.
        for (int i = 0; i < 720; ++i)
            m_series.append(sampleAt(i * 5, 5));
        m_chart->setSeries(&m_series);
        TrendPlot *plot = m_chart->plot(field);
        const qint64 t = m_series.timeMsAt(sample);
        const QPoint pos(qRound(plot->canvasMap(QwtPlot::xBottom).transform(double(t))), 10);
        const QString time = QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss"));
        // Text is the time as HH:mm:ss, two blanks, then the value in the field's own precision:
        // 51.05 V, 5.0 A, and 255.25 W shown as 255 W.
        QCOMPARE(plot->valueTextAt(pos), time + QStringLiteral("  ") + value);
    }

    void emptySession()
    {
        m_chart->setSeries(&m_series);
        // With no samples the window still has the default span and nothing is drawn.
        QCOMPARE(m_chart->timeWindow().spanMs(), TrendSeries::DefaultWindowMs);
        QCOMPARE(m_chart->plot(TrendField::Soc)->pointCount(), 0);
        // A null series is accepted; afterwards the plot draws nothing and hovering names nothing.
        m_chart->setSeries(nullptr);
        QCOMPARE(m_chart->plot(TrendField::Soc)->pointCount(), 0);
        QCOMPARE(m_chart->plot(TrendField::Soc)->valueTextAt(QPoint(10, 10)), QString());
    }

    void exportPng()
    {
        fill(m_series, 200);
        m_chart->setSeries(&m_series);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trends.png"));
        QVERIFY(m_chart->exportPng(path));
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        // The image is in device pixels: the widget's size times its device pixel ratio.
        QCOMPARE(image.size(), m_chart->size() * m_chart->devicePixelRatioF());
    }
};

// A full application is needed, as the charts are widgets.
QTEST_MAIN(TestTrendChart)
#include "tst_trendchart.moc"
