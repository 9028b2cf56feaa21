/*
 * Drives the whole main window against a simulated BMS server, listening on a port it picks
 * itself, through the same clicks a user makes. One test reads BMS info and compares the cells bar
 * chart with the raw blocks the simulator sent. It then clicks bars to select cells in the table
 * and exports the chart as PNG. The other tests start and stop the trend monitor, record its
 * samples to CSV and read the file back, and check that charging current is drawn negative with an
 * axis title saying so. ChartsWindow stands in for the save dialogs, so each test picks the file
 * path and sees the path proposed.
 */
#include "app/cellschartview.h"
#include "app/mainwindow.h"
#include "app/trendsview.h"
#include "charts/barplot.h"
#include "charts/cellschart.h"
#include "charts/trendchart.h"
#include "charts/trendcsv.h"
#include "charts/trendplot.h"
#include "charts/trendseries.h"
#include "fastwindow.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "livetestsupport.h"
#include "sim/simserver.h"
#include "trends/monitor.h"

#include <QComboBox>
#include <QImage>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using LiveTest::child;
using LiveTest::DataReplies;
using LiveTest::labelText;
using TestTiming::limit;

namespace {

// A window whose save dialogs answer with a path chosen by the test.
class ChartsWindow : public TestTiming::FastWindow
{
public:
    // Returned from every save dialog; tests set it to a path in a temporary directory before
    // clicking save.
    QString answer;
    // Every proposed path in order, so a test can check how many dialogs came up and how the file
    // was named.
    QStringList proposed;
    // Replaces the dialog: records the proposal and answers without user input; the second
    // argument is not used.
    QString askChartPath(const QString &proposedPath, const QString &) override
    {
        proposed << proposedPath;
        return answer;
    }
};

// Cell voltages (16-bit words from byte 96) and sensors (bytes from 354) of
// a block as the BMS sent it.
QVector<int> blockCells(const QByteArray &block, int count)
{
    QVector<int> v;
    for (int i = 0; i < count; ++i)
        v << (quint8(block.at(96 + 2 * i)) << 8 | quint8(block.at(97 + 2 * i)));
    return v;
}

QVector<int> blockSensors(const QByteArray &block, int count)
{
    // One unsigned byte per sensor, from 0 to 255.
    QVector<int> v;
    for (int i = 0; i < count; ++i)
        v << quint8(block.at(354 + i));
    return v;
}

int indexOfMax(const QVector<int> &v)
{
    // std::max_element returns the first of equal maxima and std::min_element the first of equal
    // minima, so the chart's highest and lowest index must also pick the first on ties.
    return int(std::max_element(v.cbegin(), v.cend()) - v.cbegin());
}

int indexOfMin(const QVector<int> &v)
{
    return int(std::min_element(v.cbegin(), v.cend()) - v.cbegin());
}

} // namespace

class TestTrendsWindow : public QObject
{
    Q_OBJECT

private slots:
    void cellsChartFromSimulatedRead_data();
    void cellsChartFromSimulatedRead();
    void trendsPageMonitorsAndRecords();
    void currentAxisSaysWhichSignCharges();

private:
    // Connects, clicks Refresh and waits up to limit(5000) until the serial label shows the
    // simulator profile's serial and BMS info can be read. Returns false if connecting fails or
    // time runs out; tests that read BMS info call this first.
    bool refresh(MainWindow &window, SimServer &server)
    {
        if (!LiveTest::connectWindow(window, server.serverPort()))
            return false;
        QTest::mouseClick(child<QPushButton>(window, "Btn_Refresh"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] {
                return labelText(window, "label_SN") ==
                           QString::fromLatin1(server.device().profile().serial) &&
                       child<QPushButton>(window, "Btn_BMSInfo_Read")->isEnabled();
            },
            limit(5000));
    }
};

// clicks is flattened in threes: the cell index, then the row and column of the table cell that
// must be selected. The second row reads BMS 2 of a 160-cell profile in which the simulator holds
// cell 6 high.
void TestTrendsWindow::cellsChartFromSimulatedRead_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("bms");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("alarmCell"); // the cell the simulator holds high, -1 none
    // The cells to click: cell index -> the table cell that must be selected.
    QTest::addColumn<QList<int>>("clicks"); // index, row, column, ...

    QTest::newRow("RXB, one pass") << "hv-rxb" << 1 << 128 << 64 << -1
                                   << QList<int>{0, 0, 2, 9, 1, 4, 127, 15, 16};
    QTest::newRow("RXA, BMS 2 with a cell over voltage, two passes")
        << "hv-alarm" << 2 << 160 << 60 << 6 << QList<int>{6, 0, 14, 128, 16, 2, 159, 19, 16};
}

void TestTrendsWindow::cellsChartFromSimulatedRead()
{
    QFETCH(QString, profile);
    QFETCH(int, bms);
    QFETCH(int, cells);
    QFETCH(int, sensors);
    QFETCH(int, alarmCell);
    QFETCH(QList<int>, clicks);

    SimOptions options;
    options.profile = profile;
    SimServer server(options);
    QVERIFY(server.listen(0));
    DataReplies replies;
    replies.watch(server);
    ChartsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(refresh(window, server));

    bool finished = false;
    // Set when the BMS exchange finishes, which is how the end of the read is detected; the combo
    // index is the BMS number minus one.
    connect(window.bmsExchange(), &Exchange::finished, this, [&] { finished = true; });
    child<QComboBox>(window, "comboBox_BMSInfo")->setCurrentIndex(bms - 1);
    QTest::mouseClick(child<QPushButton>(window, "Btn_BMSInfo_Read"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished, limit(15000));

    // What the BMS sent: the first block, and for RXA module 5 at the start
    // of the second.
    QVector<int> sentCells = blockCells(replies.block(0), qMin(cells, 128));
    // More than 128 cells do not fit one block, so the rest come from block 4.
    if (cells > 128)
        sentCells += blockCells(replies.block(4), cells - 128);
    const QVector<int> sentSensors = blockSensors(replies.block(0), sensors);

    CellsChart *chart = window.cellsChartView()->chart();
    const BarChartModel &volts = chart->voltagePlot()->model();
    const BarChartModel &temps = chart->temperaturePlot()->model();
    QCOMPARE(volts.values, sentCells);
    QCOMPARE(temps.values, sentSensors);
    // The highest and lowest bars must mark the same cells as the first extremes in the sent data.
    QCOMPARE(volts.highest.index, indexOfMax(sentCells));
    QCOMPARE(volts.lowest.index, indexOfMin(sentCells));
    QCOMPARE(temps.highest.index, indexOfMax(sentSensors));
    QCOMPARE(temps.lowest.index, indexOfMin(sentSensors));
    if (alarmCell >= 0) {
        QCOMPARE(volts.highest.index, alarmCell);
        QCOMPARE(volts.highest.value, 3655);
    }
    // 128 cells give 8 groups of 16, and 160 cells give 5 groups of 32.
    QCOMPARE(volts.groups.size(), cells / (cells == 160 ? 32 : 16));

    // A click on a bar selects that cell in the cells table and shows it.
    auto *tabs = child<QTabWidget>(window, "tabWidget");
    auto *diagnosis = child<QTabWidget>(window, "tabWidget_2");
    auto *table = child<QTableWidget>(window, "tableWidget_BMS_Cells");
    // The condition k + 2 < size skips an incomplete triple at the end.
    for (int k = 0; k + 2 < clicks.size(); k += 3) {
        const int cell = clicks.at(k);
        // The chart page is shown again for each click, because the previous click moved the
        // diagnosis tabs to index 1.
        tabs->setCurrentIndex(1);
        diagnosis->setCurrentWidget(window.cellsChartView()->page());
        BarPlot *plot = chart->voltagePlot();
        QTRY_VERIFY(plot->canvas()->isVisible());
        // The canvas must be visible and replotted before barPosition gives the spot where the bar
        // is drawn.
        plot->replot();
        QTest::mouseClick(plot->canvas(), Qt::LeftButton, {}, plot->barPosition(cell));
        QCOMPARE(table->currentRow(), clicks.at(k + 1));
        QCOMPARE(table->currentColumn(), clicks.at(k + 2));
        QCOMPARE(diagnosis->currentIndex(), 1);
        // The selected cell shows the value of the bar clicked.
        QCOMPARE(table->item(table->currentRow(), table->currentColumn())->text(),
                 QString::number(sentCells.at(cell)));
    }

    // The picture is saved under the cells table's naming.
    QTemporaryDir dir;
    // The answer is set before the export click so the save writes into the temporary directory.
    window.answer = dir.filePath(QStringLiteral("chart.png"));
    QTest::mouseClick(window.cellsChartView()->exportButton(), Qt::LeftButton);
    QCOMPARE(window.proposed.size(), 1);
    const QString serial = labelText(window, "label_BMS_SN");
    // The proposed name is built from the BMS serial label and the BMS number and ends in .png;
    // the file written must load as an image.
    QVERIFY2(window.proposed.first().contains(QStringLiteral("/%1+BMS%2 Cells Chart ").arg(serial).arg(bms)),
             qPrintable(window.proposed.first()));
    QVERIFY(window.proposed.first().endsWith(QLatin1String(".png")));
    QImage saved(window.answer);
    QVERIFY(!saved.isNull());
}

void TestTrendsWindow::trendsPageMonitorsAndRecords()
{
    // This test only connects, without Refresh, so the monitor has to fetch its data itself.
    SimServer server(SimOptions{});
    QVERIFY(server.listen(0));
    ChartsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
    TrendsView *view = window.trendsView();
    // Off by default, 5 s, nothing below 3 s.
    QVERIFY(!window.monitor()->isRunning());
    QCOMPARE(view->interval()->value(), 5);
    QCOMPARE(view->interval()->minimum(), 3);

    QTemporaryDir dir;
    window.answer = dir.filePath(QStringLiteral("trend.csv"));
    // Choosing a file before starting asks once, proposes a .csv name and shows the chosen name on
    // the page.
    QTest::mouseClick(view->record(), Qt::LeftButton);
    QCOMPARE(window.proposed.size(), 1);
    QVERIFY(window.proposed.first().endsWith(QLatin1String(".csv")));
    QVERIFY(view->recording()->text().contains(QLatin1String("trend.csv")));

    // 3 s is the minimum; the monitor takes it in milliseconds.
    view->interval()->setValue(3);
    QTest::mouseClick(view->startStop(), Qt::LeftButton);
    QVERIFY(window.monitor()->isRunning());
    QCOMPARE(window.monitor()->intervalMs(), 3000);
    QCOMPARE(view->startStop()->text(), QStringLiteral("Stop"));
    // The interval cannot be changed while the monitor runs.
    QVERIFY(!view->interval()->isEnabled());
    // A sample in the series shows that the monitor fetched data without any prior Refresh.
    QTRY_COMPARE_WITH_TIMEOUT(window.trendSeries()->size(), 1, limit(3000));
    // The monitor's refresh leaves the buttons as they were.
    QVERIFY(child<QPushButton>(window, "Btn_BMSInfo_Read")->isEnabled());
    QTest::mouseClick(view->startStop(), Qt::LeftButton);
    QVERIFY(!window.monitor()->isRunning());
    QCOMPARE(view->startStop()->text(), QStringLiteral("Start"));
    QCOMPARE(view->status()->text(), QStringLiteral("Samples: 1"));

    // The file was chosen before the start, so the sample recorded there must hold the same values
    // as the one drawn.
    const TrendCsv::ReadResult back = TrendCsv::readFile(window.answer);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.samples.size(), 1);
    const TrendSample &drawn = window.trendSeries()->last();
    QCOMPARE(back.samples.first().soc, drawn.soc);
    QCOMPARE(back.samples.first().batteryVoltage, drawn.batteryVoltage);
    QCOMPARE(back.samples.first().maxCellMilliVolts, drawn.maxCellMilliVolts);
}

// The simulated HV system charges: the overview says "Charging" with the
// current as a magnitude, the chart draws it below zero, and its axis title
// tells which sign that is.
void TestTrendsWindow::currentAxisSaysWhichSignCharges()
{
    SimServer server(SimOptions{});
    QVERIFY(server.listen(0));
    ChartsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(refresh(window, server));
    QCOMPARE(labelText(window, "label_Statu"), QStringLiteral("Charging"));
    // The label reads as a name, a colon, the number and one trailing unit character, and
    // chopped(1) drops the unit. Its value is a magnitude, so it is positive while charging.
    const double magnitude =
        labelText(window, "label_Current").section(QLatin1Char(':'), 1).chopped(1).toDouble();
    QVERIFY(magnitude > 0);

    TrendsView *view = window.trendsView();
    view->interval()->setValue(3);
    QTest::mouseClick(view->startStop(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.trendSeries()->size(), 1, limit(3000));
    QTest::mouseClick(view->startStop(), Qt::LeftButton);
    // A few seconds later: the same charge, give or take the simulator's ripple.
    const double drawn = window.trendSeries()->last().current;
    // The drawn current must be negative and within 10 % of the overview's magnitude: for 20 A,
    // between −22 and −18 A.
    QVERIFY2(drawn < 0 && qAbs(drawn + magnitude) <= 0.1 * magnitude, qPrintable(QString::number(drawn)));

    const TrendPlot *current = view->chart()->plot(TrendField::Current);
    // The title uses U+2212 MINUS SIGN rather than a hyphen, so the expected string must use it
    // too.
    QCOMPARE(current->axisTitle(QwtPlot::yLeft).text(), QString::fromUtf8("Current (A, \u2212 charging)"));
}

// QTEST_MAIN creates the application object that the widgets and the event loop need.
QTEST_MAIN(TestTrendsWindow)
#include "tst_trendswindow.moc"
