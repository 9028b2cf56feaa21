#include "live/bmscells.h"

#include "countingblock.h"

#include <QtTest>

using BmsBlock::Shape;

Q_DECLARE_METATYPE(BmsBlock::Shape)

using TestBlocks::counting;

// The cells of a BMS read in cell order, and where each stands in the cells
// table: one rule for the table, the chart, linkwise-cli and the bundle.
class TestBmsCells : public QObject
{
    Q_OBJECT

private slots:
    void shapeOfModel_data();
    void shapeOfModel();
    void assemble_data();
    void assemble();
    void position_data();
    void position();
};

void TestBmsCells::shapeOfModel_data()
{
    QTest::addColumn<BatteryModel>("model");
    QTest::addColumn<Shape>("shape");
    QTest::newRow("RXA") << BatteryModel::RXA << Shape::Rxa;
    QTest::newRow("RXB") << BatteryModel::RXB << Shape::Other;
    QTest::newRow("RXC") << BatteryModel::RXC << Shape::Other;
    QTest::newRow("RYA") << BatteryModel::RYA << Shape::Lv;
    QTest::newRow("RYB") << BatteryModel::RYB << Shape::Lv;
    QTest::newRow("RYC") << BatteryModel::RYC << Shape::Lv;
    QTest::newRow("unknown") << BatteryModel::Unknown << Shape::Other;
}

void TestBmsCells::shapeOfModel()
{
    QFETCH(BatteryModel, model);
    QTEST(BmsBlock::shapeOf(model), "shape");
}

void TestBmsCells::assemble_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("temperatures");
    QTest::addColumn<int>("cellsPerModule");
    QTest::addColumn<int>("sensorsPerModule");

    // RXA with five modules: 4 x 32 cells in the first pass, module 5's 32
    // cells at the start of the second; 60 sensors.
    QTest::newRow("RXA two passes") << Shape::Rxa << 2 << 160 << 60 << 32 << 12;
    QTest::newRow("RXA one pass") << Shape::Rxa << 1 << 128 << 60 << 32 << 12;
    QTest::newRow("RXB, a second pass adds nothing") << Shape::Other << 2 << 128 << 64 << 16 << 8;
    QTest::newRow("RXC") << Shape::Other << 1 << 128 << 64 << 16 << 8;
    QTest::newRow("LV") << Shape::Lv << 1 << 16 << 8 << 16 << 8;
    QTest::newRow("no pass") << Shape::Rxa << 0 << 0 << 0 << 32 << 12;
}

void TestBmsCells::assemble()
{
    QFETCH(Shape, shape);
    QFETCH(int, passes);
    QFETCH(int, cells);
    QFETCH(int, temperatures);
    QVector<BmsBlock::Data> blocks;
    for (int p = 0; p < passes; ++p)
        blocks.append(counting(1000 * (p + 1), 100 * (p + 1)));
    const BmsCells::Cells c = BmsCells::assemble(shape, blocks);
    QCOMPARE(c.milliVolts.size(), cells);
    QCOMPARE(c.temperatures.size(), temperatures);
    QTEST(c.cellsPerModule, "cellsPerModule");
    QTEST(c.sensorsPerModule, "sensorsPerModule");
    for (int i = 0; i < qMin(cells, 128); ++i)
        QCOMPARE(c.milliVolts.at(i), 1000 + i);
    // Cells 129.. are the first values of the second pass block.
    for (int i = 128; i < cells; ++i)
        QCOMPARE(c.milliVolts.at(i), 2000 + i - 128);
    // The sensors are the first pass's.
    for (int i = 0; i < temperatures; ++i)
        QCOMPARE(c.temperatures.at(i), 100 + i);
}

void TestBmsCells::position_data()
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

void TestBmsCells::position()
{
    QFETCH(Shape, shape);
    QFETCH(bool, sensor);
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(int, column);
    int r = -1;
    int c = -1;
    const bool found = sensor ? BmsCells::sensorPosition(shape, index, &r, &c)
                              : BmsCells::cellPosition(shape, index, &r, &c);
    QCOMPARE(found, row >= 0);
    if (row >= 0) {
        QCOMPARE(r, row);
        QCOMPARE(c, column);
    }
}

QTEST_GUILESS_MAIN(TestBmsCells)
#include "tst_bmscells.moc"
