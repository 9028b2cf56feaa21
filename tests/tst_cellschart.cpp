// Cells chart widget, offscreen: filled from a BMS read's cells, the bars
// drawn highlighted are the highest and lowest cells, a click on a bar names
// its cell, tooltips per bar, modules on the axis, PNG export.
#include "charts/barplot.h"
#include "charts/cellschart.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

#include <algorithm>

// Registering CellsChartInput as a metatype lets it serve as a QTest data column and come back out
// through QFETCH in highlightedBars.
Q_DECLARE_METATYPE(CellsChartInput)

namespace {

// Cells around 3300 mV with a few mV of scatter, some unread, as a BMS of
// the given shape would report them.
CellsChartInput readOf(int cells, int perModule, int sensors, int sensorsPerModule, quint32 seed,
                       QVector<int> unread = {})
{
    // A fixed seed gives the same readings on every run, so a failing bar index can be reproduced.
    QRandomGenerator rng(seed);
    CellsChartInput in;
    // bounded(25) yields 0 to 24, so every cell lies between 3290 and 3314 mV, inside the
    // plausible range the checks below use.
    for (int i = 0; i < cells; ++i)
        in.cellMilliVolts << 3290 + int(rng.bounded(25));
    // Each index in unread must be below cells, or the assignment indexes past the end of the
    // vector.
    for (int i : unread)
        in.cellMilliVolts[i] = (i % 2) ? 0xFFFF : 0;
    in.cellsPerModule = perModule;
    // bounded(30) puts each sensor between -5 and 24.
    for (int i = 0; i < sensors; ++i)
        in.temperatures << -5 + int(rng.bounded(30));
    in.temperaturesPerModule = sensorsPerModule;
    return in;
}

// The test's own idea of the extremes: the first highest and the first
// lowest of the plausible readings.
QPair<int, int> extremesOf(const QVector<int> &v, int lo, int hi)
{
    // -1 stands for none; both indices stay -1 when no value lies inside [lo, hi].
    int maxI = -1, minI = -1;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] < lo || v[i] > hi)
            continue;
        // Strict comparisons keep the first index on a tie: {3310, 3290, 3310} gives highest 0,
        // not 2.
        if (maxI < 0 || v[i] > v[maxI])
            maxI = i;
        if (minI < 0 || v[i] < v[minI])
            minI = i;
    }
    return {maxI, minI};
}

QColor pixelOfBar(BarPlot *plot, int index)
{
    // The canvas is grabbed as it is painted now, so the chart must already be exposed; the colour
    // is read at the point barPosition gives for the bar.
    const QImage image = plot->canvas()->grab().toImage();
    return image.pixelColor(plot->barPosition(index));
}

} // namespace

class TestCellsChart : public QObject
{
    Q_OBJECT

private slots:
    // A fixed application font keeps the axis labels, and with them the canvas size and bar
    // positions, the same from machine to machine.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("Arial"), 12)); }

    void highlightedBars_data()
    {
        QTest::addColumn<CellsChartInput>("input");
        // Each row gives cells, cells per module, sensors, sensors per module and seed; the last
        // row also leaves four cells unread.
        QTest::newRow("RXB, 128 cells in 8 modules") << readOf(128, 16, 64, 8, 1);
        QTest::newRow("RXA, 160 cells in 5 modules") << readOf(160, 32, 60, 12, 2);
        QTest::newRow("RYB, 16 cells") << readOf(16, 16, 8, 8, 3);
        QTest::newRow("unread cells 0 and 0xFFFF") << readOf(128, 16, 64, 8, 4, {0, 5, 77, 127});
    }

    void highlightedBars()
    {
        QFETCH(CellsChartInput, input);
        CellsChart chart;
        chart.resize(1200, 700);
        chart.setInput(input);
        chart.show();
        // Pixels can be sampled only once the window is exposed and has painted.
        QVERIFY(QTest::qWaitForWindowExposed(&chart));

        struct Case
        {
            BarPlot *plot;
            QVector<int> values;
            int lo, hi;
        };
        // Each plot is checked against the test's own extremes over the range it treats as
        // plausible: 1 to 6000 mV for cells, -40 to 125 for temperatures.
        const Case cases[] = {{chart.voltagePlot(), input.cellMilliVolts, 1, 6000},
                              {chart.temperaturePlot(), input.temperatures, -40, 125}};
        for (const Case &c : cases) {
            const auto ext = extremesOf(c.values, c.lo, c.hi);
            // One bar per value, unread ones included.
            QCOMPARE(c.plot->model().count(), c.values.size());
            for (int i = 0; i < c.values.size(); ++i) {
                QColor expected = BarPlot::normalColor(c.plot->model().quantity);
                // The highest is tested before the lowest, so with a single valid reading, where
                // both indices are equal, that bar is expected in the highest colour.
                if (i == ext.first)
                    expected = BarPlot::highestColor();
                else if (i == ext.second)
                    expected = BarPlot::lowestColor();
                else if (c.values[i] < c.lo || c.values[i] > c.hi) {
                    // Unread: hatched, in none of the colours of a reading.
                    const QColor seen = pixelOfBar(c.plot, i);
                    // An unread bar only has to differ from all three colours of a reading; its
                    // exact hatch colour is not fixed by the test.
                    QVERIFY(seen != expected && seen != BarPlot::highestColor() &&
                            seen != BarPlot::lowestColor());
                    continue;
                }
                // The failure message samples the bar again to report the colour actually seen.
                QVERIFY2(pixelOfBar(c.plot, i) == expected,
                         qPrintable(QStringLiteral("bar %1: %2").arg(i).arg(pixelOfBar(c.plot, i).name())));
            }
        }
    }

    void click_data()
    {
        QTest::addColumn<int>("index");
        // The last row, index 5, is left at 0xFFFF by readOf in click(), so an unread bar must be
        // clickable too.
        QTest::newRow("No.1") << 0;
        QTest::newRow("No.17, first of module 2") << 16;
        QTest::newRow("No.64") << 63;
        QTest::newRow("No.128, last") << 127;
        QTest::newRow("No.6, unread") << 5;
    }

    void click()
    {
        QFETCH(int, index);
        CellsChart chart;
        chart.resize(1200, 700);
        chart.setInput(readOf(128, 16, 64, 8, 5, {5}));
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // Separate spies show that a click on one plot does not fire the other plot's signal.
        QSignalSpy cells(&chart, &CellsChart::cellClicked);
        QSignalSpy sensors(&chart, &CellsChart::temperatureClicked);

        QTest::mouseClick(chart.voltagePlot()->canvas(), Qt::LeftButton, {},
                          chart.voltagePlot()->barPosition(index));
        QCOMPARE(cells.count(), 1);
        QCOMPARE(cells.at(0).at(0).toInt(), index);

        // This input has 64 sensors, so the remainder keeps the sensor in range; cell 127 maps to
        // sensor 63.
        const int sensor = index % 64;
        QTest::mouseClick(chart.temperaturePlot()->canvas(), Qt::LeftButton, {},
                          chart.temperaturePlot()->barPosition(sensor));
        QCOMPARE(sensors.count(), 1);
        QCOMPARE(sensors.at(0).at(0).toInt(), sensor);
        // The temperature click must leave the cell signal's count at one.
        QCOMPARE(cells.count(), 1);

        // Only the left button selects.
        QTest::mouseClick(chart.voltagePlot()->canvas(), Qt::RightButton, {},
                          chart.voltagePlot()->barPosition(index));
        QCOMPARE(cells.count(), 1);
    }

    void toolTip()
    {
        CellsChart chart;
        chart.resize(1200, 700);
        CellsChartInput in = readOf(32, 16, 8, 8, 6);
        // 3350 is above readOf's highest possible 3314, so cell 20 is the only highest and its
        // tooltip carries "(highest)".
        in.cellMilliVolts[20] = 3350; // clearly the highest
        chart.setInput(in);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QWidget *canvas = chart.voltagePlot()->canvas();
        const QPoint pos = chart.voltagePlot()->barPosition(20);
        // The tooltip event is sent straight to the canvas, so no mouse movement or hover delay is
        // involved; the local point is mapped to its global form.
        QHelpEvent help(QEvent::ToolTip, pos, canvas->mapToGlobal(pos));
        QApplication::sendEvent(canvas, &help);
        // Index 20 is No.21 and, at 16 cells per module, lies in module 2; QTRY waits until the
        // tooltip text appears.
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Module 2, No.21: 3350mV (highest)"));
    }

    void modulesOnTheAxis_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("perModule");
        QTest::newRow("8 modules of 16") << 128 << 16;
        QTest::newRow("5 modules of 32") << 160 << 32;
        QTest::newRow("one LV module") << 16 << 16;
    }

    void modulesOnTheAxis()
    {
        QFETCH(int, cells);
        QFETCH(int, perModule);
        CellsChart chart;
        // With no sensors only the voltage axis matters; the chart is never shown, so the scale
        // comes from setInput alone.
        chart.setInput(readOf(cells, perModule, 0, 0, 7));
        BarPlot *plot = chart.voltagePlot();
        const QList<double> centres = plot->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        QCOMPARE(centres.size(), cells / perModule);
        // Bars stand at x = 1 to N, so module m is centred at m * perModule + (perModule + 1) / 2:
        // 8.5 and 24.5 for modules of 16, 16.5 for the first module of 32.
        for (int m = 0; m < centres.size(); ++m) {
            // Halfway between the module's first and last cell numbers.
            QCOMPARE(centres[m], m * perModule + (perModule + 1) / 2.0);
            QCOMPARE(plot->axisScaleDraw(QwtPlot::xBottom)->label(centres[m]).text(),
                     QStringLiteral("Module %1").arg(m + 1));
        }
        // Half a unit beyond the first and last bar centres, 1 and N, keeps both outer bars whole
        // on the axis.
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.5);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), cells + 0.5);
    }

    // A few mV of spread fill the chart's height instead of a sliver on top
    // of bars that start at zero.
    void yAxisZoomed()
    {
        CellsChart chart;
        CellsChartInput in;
        in.cellMilliVolts = {3301, 3303, 3300, 3304};
        in.cellsPerModule = 4;
        chart.setInput(in);
        // replot makes the plot recompute its axes from the new input before the scale division is
        // read.
        chart.voltagePlot()->replot();
        const QwtScaleDiv y = chart.voltagePlot()->axisScaleDiv(QwtPlot::yLeft);
        // With readings of 3300 to 3304 the axis must start between 3250 and 3300 and end between
        // 3304 and 3350, far from zero.
        QVERIFY(y.lowerBound() < 3300 && y.lowerBound() > 3250);
        QVERIFY(y.upperBound() > 3304 && y.upperBound() < 3350);
    }

    void exportPng()
    {
        // The temporary directory and the exported file are removed when the test ends.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cells.png"));
        CellsChart chart;
        chart.resize(1000, 640);
        chart.setInput(readOf(128, 16, 64, 8, 8));
        // The chart is exported without ever being shown; the image size follows its widget size.
        QVERIFY(chart.exportPng(path));
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        // The file is in device pixels, so its size is the widget size times the device pixel
        // ratio.
        QCOMPARE(image.size(), chart.size() * chart.devicePixelRatioF());
        // The picture holds the chart, highlighted bars included.
        int highlighted = 0;
        // Every second pixel in each direction is sampled; more than 20 hits of the highest colour
        // show the highlighted bar made it into the file.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2)
                highlighted += image.pixelColor(x, y) == BarPlot::highestColor();
        }
        QVERIFY(highlighted > 20);
        // A path inside a folder that does not exist must make exportPng return false.
        QVERIFY(!chart.exportPng(dir.filePath(QStringLiteral("missing/folder/cells.png"))));
    }
};

QTEST_MAIN(TestCellsChart)
#include "tst_cellschart.moc"
