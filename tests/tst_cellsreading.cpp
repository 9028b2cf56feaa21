#include "trends/cellsreading.h"

#include "countingblock.h"

#include <QtTest>

// The cells chart's reading: passes as they come, a new read starting
// anew, module 5 added to its first pass.

using BmsBlock::Shape;

Q_DECLARE_METATYPE(BmsBlock::Shape)

using TestBlocks::counting;

class TestCellsReading : public QObject
{
    Q_OBJECT

private slots:
    void passes_data();
    void passes();
    void secondPassAlone();
};

void TestCellsReading::passes_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QList<int>>("passes");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("cellsPerModule");
    QTest::addColumn<int>("sensorsPerModule");
    QTest::newRow("RXA, first pass") << Shape::Rxa << QList<int>{0} << 128 << 60 << 32 << 12;
    QTest::newRow("RXA, both passes") << Shape::Rxa << QList<int>{0, 1} << 160 << 60 << 32 << 12;
    QTest::newRow("RXA, second pass repeated") << Shape::Rxa << QList<int>{0, 1, 1} << 160 << 60 << 32 << 12;
    QTest::newRow("RXA, a new read") << Shape::Rxa << QList<int>{0, 1, 0} << 128 << 60 << 32 << 12;
    QTest::newRow("RXB") << Shape::Other << QList<int>{0} << 128 << 64 << 16 << 8;
    QTest::newRow("LV") << Shape::Lv << QList<int>{0} << 16 << 8 << 16 << 8;
}

void TestCellsReading::passes()
{
    QFETCH(Shape, shape);
    QFETCH(QList<int>, passes);
    QFETCH(int, cells);
    QFETCH(int, sensors);
    CellsReading reading;
    // Pass k's cells start at 1000 * (k + 1) + 100 * (read number), so each
    // cell shows which block it came from.
    for (int k = 0; k < passes.size(); ++k)
        reading.add(counting(1000 * (passes.at(k) + 1) + 100 * k, 20), passes.at(k), shape);
    const CellsChartInput in = reading.input();
    QCOMPARE(in.cellMilliVolts.size(), cells);
    QCOMPARE(in.temperatures.size(), sensors);
    QTEST(in.cellsPerModule, "cellsPerModule");
    QTEST(in.temperaturesPerModule, "sensorsPerModule");
    // Cells 1..128 (or 16) come from the last first pass, module 5 from the
    // last second pass after it.
    const int lastFirst = passes.lastIndexOf(0);
    QCOMPARE(in.cellMilliVolts.first(), 1000 + 100 * lastFirst);
    QCOMPARE(in.cellMilliVolts.at(qMin(cells, 128) - 1), 1000 + 100 * lastFirst + qMin(cells, 128) - 1);
    if (cells == 160) {
        const int lastSecond = passes.lastIndexOf(1);
        QCOMPARE(in.cellMilliVolts.at(128), 2000 + 100 * lastSecond);
        QCOMPARE(in.cellMilliVolts.at(159), 2000 + 100 * lastSecond + 31);
    }
    QCOMPARE(in.temperatures.last(), 20 + sensors - 1);
}

void TestCellsReading::secondPassAlone()
{
    // Module 5 alone would be drawn as cells 1 to 32.
    CellsReading reading;
    reading.add(counting(2000, 20), 1, Shape::Rxa);
    QVERIFY(reading.isEmpty());
    QVERIFY(reading.input().cellMilliVolts.isEmpty());
}

QTEST_GUILESS_MAIN(TestCellsReading)
#include "tst_cellsreading.moc"
