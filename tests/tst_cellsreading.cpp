#include "trends/cellsreading.h"

#include <QtTest>

using BmsBlock::Shape;

Q_DECLARE_METATYPE(BmsBlock::Shape)

namespace {

// A decoded block whose cells read first, first + 1, ... and sensors
// firstSensor, firstSensor + 1, ...
BmsBlock::Data counting(int first, int firstSensor)
{
    BmsBlock::Data d;
    for (int i = 0; i < BmsBlock::CellVoltages; ++i)
        d.cellMilliVolts.append(first + i);
    for (int i = 0; i < BmsBlock::CellTemperatures; ++i)
        d.temperatures.append(firstSensor + i);
    return d;
}

} // namespace

class TestCellsReading : public QObject
{
    Q_OBJECT

private slots:
    void position_data();
    void position();
    void passes_data();
    void passes();
    void secondPassAlone();
};

void TestCellsReading::position_data()
{
    // Where the cells table shows a cell: values from column 2 on, every
    // other column, eight to a row; RXA's module 5 from row 16. Sensors
    // the same below the cells, six to a row on RXA.
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<bool>("sensor");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row"); // -1: no place
    QTest::addColumn<int>("column");
    QTest::newRow("RXA cell 1") << Shape::Rxa << false << 0 << 0 << 2;
    QTest::newRow("RXA cell 8") << Shape::Rxa << false << 7 << 0 << 16;
    QTest::newRow("RXA cell 9") << Shape::Rxa << false << 8 << 1 << 2;
    QTest::newRow("RXA cell 128") << Shape::Rxa << false << 127 << 15 << 16;
    QTest::newRow("RXA cell 129, module 5") << Shape::Rxa << false << 128 << 16 << 2;
    QTest::newRow("RXA cell 130") << Shape::Rxa << false << 129 << 16 << 4;
    QTest::newRow("RXA cell 160") << Shape::Rxa << false << 159 << 19 << 16;
    QTest::newRow("RXA cell 161") << Shape::Rxa << false << 160 << -1 << 0;
    QTest::newRow("RXB cell 128") << Shape::Other << false << 127 << 15 << 16;
    QTest::newRow("RXB cell 129") << Shape::Other << false << 128 << -1 << 0;
    QTest::newRow("LV cell 16") << Shape::Lv << false << 15 << 1 << 16;
    QTest::newRow("LV cell 17") << Shape::Lv << false << 16 << -1 << 0;
    QTest::newRow("cell 0") << Shape::Other << false << -1 << -1 << 0;
    QTest::newRow("RXA sensor 1") << Shape::Rxa << true << 0 << 21 << 2;
    QTest::newRow("RXA sensor 6") << Shape::Rxa << true << 5 << 21 << 12;
    QTest::newRow("RXA sensor 7") << Shape::Rxa << true << 6 << 22 << 2;
    QTest::newRow("RXA sensor 60") << Shape::Rxa << true << 59 << 30 << 12;
    QTest::newRow("RXA sensor 61") << Shape::Rxa << true << 60 << -1 << 0;
    QTest::newRow("RXB sensor 1") << Shape::Other << true << 0 << 17 << 2;
    QTest::newRow("RXB sensor 64") << Shape::Other << true << 63 << 24 << 16;
    QTest::newRow("LV sensor 8") << Shape::Lv << true << 7 << 3 << 16;
    QTest::newRow("LV sensor 9") << Shape::Lv << true << 8 << -1 << 0;
}

void TestCellsReading::position()
{
    QFETCH(Shape, shape);
    QFETCH(bool, sensor);
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(int, column);
    int r = -1;
    int c = -1;
    const bool found = sensor ? CellsReading::sensorPosition(shape, index, &r, &c)
                              : CellsReading::cellPosition(shape, index, &r, &c);
    QCOMPARE(found, row >= 0);
    if (row >= 0) {
        QCOMPARE(r, row);
        QCOMPARE(c, column);
    }
}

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
