// Cells chart model: grouping by module, extremes and spread, the zoomed
// axis with its padding, readings out of range, bars under the pointer.
#include "charts/barchartmodel.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using Quantity = BarChartModel::Quantity;
// Both types become QTest data columns below, so they need registering as metatypes.
Q_DECLARE_METATYPE(Quantity)
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Chooses the model builder by quantity; a perModule of 0 is passed through, which groups()
// expects to give a single module.
BarChartModel chartOf(Quantity q, const QVector<int> &values, int perModule = 0)
{
    return q == Quantity::CellVoltage ? BarChart::cellVoltages(values, perModule)
                                      : BarChart::temperatures(values, perModule);
}

QVector<int> repeat(int value, int count)
{
    // Builds count copies of value, e.g. sixteen cells of 3287 mV for the equal-cells row.
    return QVector<int>(count, value);
}

} // namespace

class TestChartModel : public QObject
{
    Q_OBJECT

private slots:
    // Every test below runs with German as the default locale, so the expected texts must hold
    // under it.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void groups_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("perModule");
        QTest::addColumn<QVector<int>>("sizes");
        // Each row gives cell count, cells per module and the expected module sizes in order.
        QTest::newRow("128 cells, 16 per module") << 128 << 16 << QVector<int>(8, 16);
        QTest::newRow("160 cells, 32 per module") << 160 << 32 << QVector<int>(5, 32);
        QTest::newRow("16 cells, one LV module") << 16 << 16 << QVector<int>{16};
        QTest::newRow("60 sensors, 12 per module") << 60 << 12 << QVector<int>(5, 12);
        // 10 cells in modules of 4 give 4, 4 and a short last module of 2.
        QTest::newRow("10 cells, 4 per module: short last") << 10 << 4 << QVector<int>{4, 4, 2};
        // A module size of 0, or one larger than the cells, yields a single module of all cells;
        // no cells yield no modules.
        QTest::newRow("no module size: one module") << 12 << 0 << QVector<int>{12};
        QTest::newRow("module larger than the cells") << 5 << 16 << QVector<int>{5};
        QTest::newRow("no cells") << 0 << 16 << QVector<int>();
    }

    void groups()
    {
        QFETCH(int, cells);
        QFETCH(int, perModule);
        QFETCH(QVector<int>, sizes);
        const BarChartModel m = BarChart::cellVoltages(repeat(3300, cells), perModule);
        QCOMPARE(m.groups.size(), sizes.size());
        int next = 0;
        for (int g = 0; g < sizes.size(); ++g) {
            // Modules must be contiguous and in order: each starts where the one before ended, and
            // together they cover every cell.
            QCOMPARE(m.groups[g].first, next);
            QCOMPARE(m.groups[g].count, sizes[g]);
            QCOMPARE(m.groups[g].label, QStringLiteral("Module %1").arg(g + 1));
            next += sizes[g];
        }
        QCOMPARE(next, cells);
        // Every bar belongs to exactly the module that covers it.
        for (int i = 0; i < cells; ++i) {
            // groupOf must return the module whose range holds the bar.
            const BarGroup &g = m.groups[m.groupOf(i)];
            QVERIFY(i >= g.first && i < g.first + g.count);
        }
        // An index past either end yields -1.
        QCOMPARE(m.groupOf(cells), -1);
        QCOMPARE(m.groupOf(-1), -1);
    }

    void extremes_data()
    {
        QTest::addColumn<Quantity>("quantity");
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<int>("highest"); // index, -1 for none
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("spread");
        QTest::addColumn<int>("readings");
        const auto cv = Quantity::CellVoltage;
        const auto t = Quantity::Temperature;
        // Columns: quantity, values, indices of highest and lowest, spread as highest minus lowest
        // value, and the count of valid readings; here 3312 - 3300 = 12.
        QTest::newRow("3312 at No.3, 3300 at No.2")
            << cv << QVector<int>{3305, 3300, 3312, 3301} << 2 << 1 << 12 << 4;
        // On ties the first index wins on both sides: highest 0 and lowest 1.
        QTest::newRow("ties name the first cell")
            << cv << QVector<int>{3310, 3290, 3310, 3290} << 0 << 1 << 20 << 4;
        // The test expects 0, 65535, negative values and anything above 6000 mV to be excluded
        // from extremes and from the reading count while the bar stays.
        QTest::newRow("0 mV is no reading") << cv << QVector<int>{3305, 0, 3312} << 2 << 0 << 7 << 2;
        QTest::newRow("0xFFFF is no reading") << cv << QVector<int>{3305, 65535, 3299} << 0 << 2 << 6 << 2;
        QTest::newRow("negative mV is no reading")
            << cv << QVector<int>{-3305, 3320, 3300} << 1 << 2 << 20 << 2;
        QTest::newRow("6 V is no Li cell") << cv << QVector<int>{6001, 3320, 3300} << 1 << 2 << 20 << 2;
        // With nothing valid both indices are -1 and spread and count are 0.
        QTest::newRow("all cells unread") << cv << QVector<int>{0, 65535, 0} << -1 << -1 << 0 << 0;
        QTest::newRow("one cell") << cv << QVector<int>{3333} << 0 << 0 << 0 << 1;
        QTest::newRow("cold pack: -10 to -3") << t << QVector<int>{-3, -10, -7} << 0 << 1 << 7 << 3;
        QTest::newRow("across zero") << t << QVector<int>{2, -4, 0} << 0 << 1 << 6 << 3;
        // For temperatures, 255 and -128 count as no reading, while 0 degrees is a real one.
        QTest::newRow("sensor byte 0xFF is no reading") << t << QVector<int>{25, 255, 21} << 0 << 2 << 4 << 2;
        QTest::newRow("signed 0x80 is no reading") << t << QVector<int>{-128, 30, 31} << 2 << 1 << 1 << 2;
        QTest::newRow("0 degrees is a reading") << t << QVector<int>{0, 5} << 1 << 0 << 5 << 2;
    }

    void extremes()
    {
        QFETCH(Quantity, quantity);
        QFETCH(QVector<int>, values);
        QFETCH(int, highest);
        QFETCH(int, lowest);
        const BarChartModel m = chartOf(quantity, values, 2);
        QCOMPARE(m.highest.index, highest);
        QCOMPARE(m.lowest.index, lowest);
        // Values are looked up only when an extreme exists; with none both indices are -1 and
        // would index out of range.
        if (highest >= 0) {
            QCOMPARE(m.highest.value, values[highest]);
            QCOMPARE(m.lowest.value, values[lowest]);
        }
        QTEST(m.spread, "spread");
        QTEST(m.validCount, "readings");
        // Every bar stays in the chart, read or not.
        QCOMPARE(m.count(), values.size());
        // The model keeps every value as given, unread ones included; nothing is filtered out of
        // the bars.
        QCOMPARE(m.values, values);
    }

    void axisRange_data()
    {
        QTest::addColumn<Quantity>("quantity");
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<int>("maxHeight"); // the most the axis may span
        QTest::addColumn<int>("step");      // the axis ends are multiples of it
        const auto cv = Quantity::CellVoltage;
        const auto t = Quantity::Temperature;
        // maxHeight caps axisMax - axisMin and step must divide both ends; a 30 mV spread must fit
        // in 60 mV with ends on multiples of 5.
        QTest::newRow("3 mV spread stays visible") << cv << QVector<int>{3300, 3301, 3303, 3302} << 15 << 1;
        QTest::newRow("equal cells") << cv << repeat(3287, 16) << 10 << 1;
        QTest::newRow("12 mV spread") << cv << QVector<int>{3305, 3300, 3312} << 25 << 1;
        QTest::newRow("30 mV spread") << cv << QVector<int>{3305, 3300, 3330} << 60 << 5;
        QTest::newRow("400 mV spread (a weak cell)") << cv << QVector<int>{3300, 2900, 3290} << 820 << 5;
        QTest::newRow("with unread cells") << cv << QVector<int>{3300, 0, 3305, 65535} << 15 << 1;
        QTest::newRow("temperatures 21 to 25") << t << QVector<int>{21, 25, 23} << 14 << 1;
        QTest::newRow("negative temperatures") << t << QVector<int>{-12, -9, -10} << 14 << 1;
        QTest::newRow("one sensor") << t << QVector<int>{18} << 10 << 1;
    }

    void axisRange()
    {
        QFETCH(Quantity, quantity);
        QFETCH(QVector<int>, values);
        QFETCH(int, maxHeight);
        QFETCH(int, step);
        const BarChartModel m = chartOf(quantity, values);
        const int padding = quantity == Quantity::CellVoltage ? BarChart::CellPaddingMilliVolts
                                                              : BarChart::TemperaturePadding;
        // Every row has at least one valid reading, so padding is measured from real extremes.
        QVERIFY(m.highest.isValid());
        // Room below the lowest bar (so it is not flat) and above the highest.
        QVERIFY2(m.axisMin <= m.lowest.value - padding, qPrintable(QString::number(m.axisMin)));
        QVERIFY2(m.axisMax >= m.highest.value + padding, qPrintable(QString::number(m.axisMax)));
        // Zoomed: not from zero, only a little more than the spread, the
        // lowest bar still a fair part of the height.
        QVERIFY2(m.axisMax - m.axisMin <= maxHeight,
                 qPrintable(QStringLiteral("%1..%2").arg(m.axisMin).arg(m.axisMax)));
        // The lowest bar must stand at least an eighth of the span above the axis start; for a
        // span of 15 that is 15 / 8 = 1 mV in integer division.
        QVERIFY(m.lowest.value - m.axisMin >= (m.axisMax - m.axisMin) / 8);
        // Round ends.
        QCOMPARE(((m.axisMin % step) + step) % step, 0);
        QCOMPARE(((m.axisMax % step) + step) % step, 0);
    }

    void emptyChartHasAnAxis_data()
    {
        QTest::addColumn<Quantity>("quantity");
        QTest::addColumn<QVector<int>>("values");
        QTest::newRow("no cells") << Quantity::CellVoltage << QVector<int>();
        QTest::newRow("only unread cells") << Quantity::CellVoltage << QVector<int>{0, 65535};
        QTest::newRow("no sensors") << Quantity::Temperature << QVector<int>();
    }

    void emptyChartHasAnAxis()
    {
        QFETCH(Quantity, quantity);
        QFETCH(QVector<int>, values);
        const BarChartModel m = chartOf(quantity, values);
        // Even with no valid reading the axis keeps a positive span to draw on.
        QVERIFY(m.axisMax > m.axisMin);
        QVERIFY(!m.highest.isValid());
        QVERIFY(!m.lowest.isValid());
        // With no extremes the spread text shows a dash instead of a number.
        QCOMPARE(BarChart::spreadText(m), QStringLiteral("Spread: -"));
    }

    void barAt_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        // Bar i covers [i + 0.5, i + 1.5) around its centre i + 1: 0.5 is No.1's left edge, 1.5
        // already belongs to No.2, and 128.5 lies past 128 bars.
        QTest::newRow("centre of No.1") << 1.0 << 16 << 0;
        QTest::newRow("left edge of No.1") << 0.5 << 16 << 0;
        QTest::newRow("left of every bar") << 0.49 << 16 << -1;
        QTest::newRow("between No.1 and No.2") << 1.5 << 16 << 1;
        // 37.4 lies in [36.5, 37.5), the range of index 36, which is No.37.
        QTest::newRow("right half of No.37") << 37.4 << 128 << 36;
        QTest::newRow("centre of No.128") << 128.0 << 128 << 127;
        QTest::newRow("right edge of the last bar") << 128.5 << 128 << -1;
        QTest::newRow("negative") << -3.0 << 128 << -1;
        QTest::newRow("no bars") << 1.0 << 0 << -1;
        // NaN fails every range comparison and must give -1 like any other miss.
        QTest::newRow("not a number") << std::nan("") << 16 << -1;
    }

    void barAt()
    {
        QFETCH(double, x);
        QFETCH(int, count);
        QTEST(BarChart::barAt(x, count), "index");
    }

    void texts_data()
    {
        QTest::addColumn<Quantity>("quantity");
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<QString>("highest");
        QTest::addColumn<QString>("lowest");
        QTest::addColumn<QString>("spread");
        // Texts number cells from 1: the 3312 mV reading at index 2 is "No.3".
        QTest::newRow("cells") << Quantity::CellVoltage << QVector<int>{3305, 3300, 3312} << "3312mV (No.3)"
                               << "3300mV (No.2)"
                               << "Spread: 12mV";
        QTest::newRow("cold sensors")
            << Quantity::Temperature << QVector<int>{-3, 1, 0, 0, 0, 0, -10} << "1℃ (No.2)"
            << "-10℃ (No.7)"
            << "Spread: 11℃";
        // A single unread cell leaves every text a dash.
        QTest::newRow("nothing read") << Quantity::CellVoltage << QVector<int>{0} << "-"
                                      << "-"
                                      << "Spread: -";
    }

    void texts()
    {
        QFETCH(Quantity, quantity);
        QFETCH(QVector<int>, values);
        const BarChartModel m = chartOf(quantity, values);
        QTEST(BarChart::extremeText(m, m.highest), "highest");
        QTEST(BarChart::extremeText(m, m.lowest), "lowest");
        QTEST(BarChart::spreadText(m), "spread");
    }

    void toolTips_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        // With 2 cells per module indices 2 and 3 fall in module 2; the unread cell shows its raw
        // value, and an index outside the bars gives an empty text.
        QTest::newRow("No.1") << 0 << "Module 1, No.1: 3305mV";
        QTest::newRow("No.3 highest") << 2 << "Module 2, No.3: 3312mV (highest)";
        QTest::newRow("No.2 lowest") << 1 << "Module 1, No.2: 3300mV (lowest)";
        QTest::newRow("No.4 unread") << 3 << "Module 2, No.4: no reading (65535)";
        QTest::newRow("past the end") << 4 << "";
        QTest::newRow("negative") << -1 << "";
    }

    void toolTips()
    {
        QFETCH(int, index);
        const BarChartModel m = BarChart::cellVoltages({3305, 3300, 3312, 65535}, 2);
        QTEST(BarChart::toolTip(m, index), "text");
    }

    void exportName_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        // The serial's separators and the characters listed in the next rows each become '_',
        // while dots stay, e.g. "../../etc/x" becomes ".._.._etc_x".
        QTest::newRow("plain serial") << "BMS-SN-0042"
                                      << "/BMS-SN-0042+BMS3 Cells Chart 2026-12-13 093005.png";
        QTest::newRow("separators from the device") << "../../etc/x"
                                                    << "/.._.._etc_x+BMS3 Cells Chart 2026-12-13 093005.png";
        // After "C" the seven characters ?, ", <, >, |, backslash and tab give seven underscores.
        QTest::newRow("characters no file name holds")
            << "A:B*C?\"<>|\\\t"
            << "/A_B_C_______+BMS3 Cells Chart 2026-12-13 093005.png";
    }

    void exportName()
    {
        QFETCH(QString, serial);
        const QString name =
            BarChart::exportFileName(serial, QStringLiteral("BMS3"), QStringLiteral("2026-12-13 093005"));
        QTEST(name, "name");
        // Only the leading '/' may remain, so nothing taken from the serial adds a directory
        // level.
        QCOMPARE(name.count(QLatin1Char('/')), 1);
    }
};

QTEST_APPLESS_MAIN(TestChartModel)
#include "tst_chartmodel.moc"
