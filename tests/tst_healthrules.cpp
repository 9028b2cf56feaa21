// The health check's rules over batteries built byte by byte: every level at,
// below and above it, the places the findings name, the rules file and what
// it refuses, the order of the findings and their JSON and TSV forms.

#include "healthfixtures.h"

#include "health/healthcheck.h"
#include "health/healthoutput.h"
#include "health/logevents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace Health;
using namespace HealthFixture;

namespace {

// Marks a levels row that expects no finding of its code; levels() then only checks that none
// came, and the row's limit and place columns are ignored.
constexpr int None = -1;
// Marks a levels row whose finding carries no limit at all. INT_MIN stays clear of every real
// limit in the table, including the negative -40 C and the zero ones, so levels() can tell "no
// limit" from a limit of 0.
constexpr int NoLimit = INT_MIN;

// Keeps the findings of one code in the order check() returned them, which the index-wise
// comparisons below rely on. It is empty when no finding has that code.
QVector<Finding> ofCode(const QVector<Finding> &findings, const QString &code)
{
    QVector<Finding> out;
    for (const Finding &f : findings) {
        if (f.code == code)
            out.append(f);
    }
    return out;
}

// The battery of a case: an LV system whose towers hold the case's value.
Input caseInput(const QString &fixture, int param)
{
    // Lowers cell 5 (index 4) of a single tower by param below 3300 mV. The rows expect the
    // finding at BMS 1 cell 5, with the spread equal to param.
    if (fixture == QLatin1String("cell-low")) {
        Tower t = lvTower(1);
        t.cells[4] = 3300 - param;
        return lvInput({t});
    }
    // Two towers whose cells stand param apart. The rows expect a place of all zeros, so the
    // spread is judged across the system rather than inside either BMS.
    if (fixture == QLatin1String("towers-apart"))
        return lvInput({lvTower(1, 3300), lvTower(2, 3300 + param)});
    // Moves cell 9 (index 8) by param, so a negative param puts it below the others; the rows name
    // cell 9.
    if (fixture == QLatin1String("cell-off")) {
        Tower t = lvTower(1);
        t.cells[8] = 3300 + param;
        return lvInput({t});
    }
    // A tower at 25 C with sensor 3 (index 2) set to param. This one fixture serves the high, low
    // and implausible rows, each judged on its own code.
    if (fixture == QLatin1String("sensor")) {
        Tower t = lvTower(1, 3300, 25);
        t.sensors[2] = param;
        return lvInput({t});
    }
    // With every sensor at 20 C and sensor 6 at 20 + param, the temperature spread in the BMS
    // equals param.
    if (fixture == QLatin1String("sensors-apart")) {
        Tower t = lvTower(1, 3300, 20);
        t.sensors[5] = 20 + param;
        return lvInput({t});
    }
    if (fixture == QLatin1String("absent")) {
        // Sensor 4 reads 0x00; param is the BMS's own coldest reading.
        Tower t = lvTower(1, 3300, 25);
        t.sensors[3] = 0;
        t.coldest = param;
        return lvInput({t});
    }
    // SOC is held in permille, so a param of 101 gives towers at 50.0 % and 60.1 %, a spread of
    // 10.1 points.
    if (fixture == QLatin1String("soc")) {
        Tower a = lvTower(1), b = lvTower(2);
        a.socPermille = 500;
        b.socPermille = 500 + param;
        return lvInput({a, b});
    }
    // Each step adds a record with word 0x0008, then one with word 0 on the same day. Only the
    // first of each pair counts as a protection, so param is the number of repeats that the
    // event-repeated rows judge.
    if (fixture == QLatin1String("events")) {
        Input in = lvInput({lvTower(1)});
        QVector<QByteArray> records;
        for (int i = 0; i < param; ++i)
            records << bmsEventsRecord(20 + i, 8, 0x0008) << bmsEventsRecord(20 + i, 9, 0);
        // The page is handed over as device 1, page 0, and so is judged against BMS 1.
        in.logs.append({1, 0, page(records)});
        return in;
    }
    // Aborts the test at an unknown fixture name; the return after it only satisfies the
    // function's signature.
    qFatal("unknown fixture");
    return Input();
}

} // namespace

// Runs without a window: each slot builds its Input from the fixtures, runs check() with the
// shipped or a parsed rule set, and compares what comes back.
class TestHealthRules : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills a row table, and QtTest runs the slot of the same name once per row.
    void levels_data();
    void levels();
    void implausibleSensorJoinsNoOtherRule();
    void healthyTowersGiveNothing();
    void rxaCellsAndSensorsAsTheWindowNumbersThem();
    void missingBms_data();
    void missingBms();
    void firmwareMismatch_data();
    void firmwareMismatch();
    void alarms();
    void repeatedEvents_data();
    void repeatedEvents();
    void updateAvailable_data();
    void updateAvailable();
    void rulesFileRefused_data();
    void rulesFileRefused();
    void rulesFileTaken();
    void orderOfFindings();
    void jsonAndTsv();
};

// The rows give a fixture and its param, then the expected severity (None: no finding) and limit
// (NoLimit: none). They end with the place as BMS, cell and sensor, where BMS 0 means the whole
// system.
void TestHealthRules::levels_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("bms");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("sensor");

    // The severity column is an int, so the enum values are converted once here.
    const int W = int(Severity::Warning), F = int(Severity::Fault);
    // Spread levels are reached at equality.
    QTest::newRow("cell-spread 119 mV in a BMS")
        << Code::CellSpread << "cell-low" << 119 << None << 0 << 0 << 0 << 0;
    // 120 warns while 119 does not, and 200 is already a fault: each spread level counts from
    // equality.
    QTest::newRow("cell-spread 120 mV in a BMS")
        << Code::CellSpread << "cell-low" << 120 << W << 120 << 1 << 5 << 0;
    QTest::newRow("cell-spread 121 mV in a BMS")
        << Code::CellSpread << "cell-low" << 121 << W << 120 << 1 << 5 << 0;
    QTest::newRow("cell-spread 199 mV in a BMS")
        << Code::CellSpread << "cell-low" << 199 << W << 120 << 1 << 5 << 0;
    QTest::newRow("cell-spread 200 mV in a BMS")
        << Code::CellSpread << "cell-low" << 200 << F << 200 << 1 << 5 << 0;
    QTest::newRow("cell-spread 201 mV in a BMS")
        << Code::CellSpread << "cell-low" << 201 << F << 200 << 1 << 5 << 0;
    QTest::newRow("cell-spread 119 mV across")
        << Code::CellSpread << "towers-apart" << 119 << None << 0 << 0 << 0 << 0;
    // Across towers the finding has no BMS, cell or sensor, so its place is all zeros.
    QTest::newRow("cell-spread 120 mV across")
        << Code::CellSpread << "towers-apart" << 120 << W << 120 << 0 << 0 << 0;
    QTest::newRow("cell-spread 200 mV across")
        << Code::CellSpread << "towers-apart" << 200 << F << 200 << 0 << 0 << 0;
    // An outlier lies more than the level from the median.
    QTest::newRow("cell-outlier 49 mV above")
        << Code::CellOutlier << "cell-off" << 49 << None << 0 << 0 << 0 << 0;
    // At exactly 50 mV from the median there is still no outlier; it takes 51.
    QTest::newRow("cell-outlier 50 mV above")
        << Code::CellOutlier << "cell-off" << 50 << None << 0 << 0 << 0 << 0;
    QTest::newRow("cell-outlier 51 mV above")
        << Code::CellOutlier << "cell-off" << 51 << W << 50 << 1 << 9 << 0;
    // Below the median, the same distance counts: -50 passes and -51 warns, with the same positive
    // limit of 50.
    QTest::newRow("cell-outlier 50 mV below")
        << Code::CellOutlier << "cell-off" << -50 << None << 0 << 0 << 0 << 0;
    QTest::newRow("cell-outlier 51 mV below")
        << Code::CellOutlier << "cell-off" << -51 << W << 50 << 1 << 9 << 0;
    // A hot sensor is judged at its level and above.
    QTest::newRow("temperature-high 49 C")
        << Code::TemperatureHigh << "sensor" << 49 << None << 0 << 0 << 0 << 0;
    // Sensor index 2 shows up as sensor 3 in the place, so sensors are numbered from one.
    QTest::newRow("temperature-high 50 C")
        << Code::TemperatureHigh << "sensor" << 50 << W << 50 << 1 << 0 << 3;
    QTest::newRow("temperature-high 51 C")
        << Code::TemperatureHigh << "sensor" << 51 << W << 50 << 1 << 0 << 3;
    QTest::newRow("temperature-high 59 C")
        << Code::TemperatureHigh << "sensor" << 59 << W << 50 << 1 << 0 << 3;
    QTest::newRow("temperature-high 60 C")
        << Code::TemperatureHigh << "sensor" << 60 << F << 60 << 1 << 0 << 3;
    QTest::newRow("temperature-high 61 C")
        << Code::TemperatureHigh << "sensor" << 61 << F << 60 << 1 << 0 << 3;
    // Cold is below the level.
    QTest::newRow("temperature-low 1 C") << Code::TemperatureLow << "sensor" << 1 << None << 0 << 0 << 0 << 0;
    // 0 C is not cold, and -1 C warns with limit 0: cold lies strictly below the level.
    QTest::newRow("temperature-low 0 C") << Code::TemperatureLow << "sensor" << 0 << None << 0 << 0 << 0 << 0;
    QTest::newRow("temperature-low -1 C") << Code::TemperatureLow << "sensor" << -1 << W << 0 << 1 << 0 << 3;
    QTest::newRow("temperature-low -40 C")
        << Code::TemperatureLow << "sensor" << -40 << W << 0 << 1 << 0 << 3;
    // A spread warns above its level.
    QTest::newRow("temperature-spread 9 C")
        << Code::TemperatureSpread << "sensors-apart" << 9 << None << 0 << 0 << 0 << 0;
    // A spread of exactly 10 C passes and 11 C warns.
    QTest::newRow("temperature-spread 10 C")
        << Code::TemperatureSpread << "sensors-apart" << 10 << None << 0 << 0 << 0 << 0;
    QTest::newRow("temperature-spread 11 C")
        << Code::TemperatureSpread << "sensors-apart" << 11 << W << 10 << 1 << 0 << 0;
    // Both ends of the plausible range are plausible.
    QTest::newRow("sensor 120 C") << Code::SensorImplausible << "sensor" << 120 << None << 0 << 0 << 0 << 0;
    // The plausible range holds both of its ends: 121 is outside with limit 120, and -41 with
    // limit -40. 127 and -128 are the extremes of a signed byte.
    QTest::newRow("sensor 121 C") << Code::SensorImplausible << "sensor" << 121 << W << 120 << 1 << 0 << 3;
    QTest::newRow("sensor 127 C (0x7f)")
        << Code::SensorImplausible << "sensor" << 127 << W << 120 << 1 << 0 << 3;
    QTest::newRow("sensor -40 C") << Code::SensorImplausible << "sensor" << -40 << None << 0 << 0 << 0 << 0;
    QTest::newRow("sensor -41 C") << Code::SensorImplausible << "sensor" << -41 << W << -40 << 1 << 0 << 3;
    QTest::newRow("sensor -128 C (0x80)")
        << Code::SensorImplausible << "sensor" << -128 << W << -40 << 1 << 0 << 3;
    // An absent sensor 4 is flagged with no limit when the BMS's coldest reading is 25 C or 1 C.
    // When the coldest is 0 C, the row just below expects no finding.
    QTest::newRow("sensor 0x00, BMS coldest 25 C")
        << Code::SensorImplausible << "absent" << 25 << W << NoLimit << 1 << 0 << 4;
    QTest::newRow("sensor 0x00, BMS coldest 1 C")
        << Code::SensorImplausible << "absent" << 1 << W << NoLimit << 1 << 0 << 4;
    QTest::newRow("sensor 0x00, BMS coldest 0 C")
        << Code::SensorImplausible << "absent" << 0 << None << 0 << 0 << 0 << 0;
    // SOC in 0.1 %: a spread of 10.0 points does not warn, 10.1 does.
    QTest::newRow("soc-spread 9.9 points") << Code::SocSpread << "soc" << 99 << None << 0 << 0 << 0 << 0;
    // 100 permille passes and 101 warns. The limit reads 10, in percentage points, while param is
    // in permille.
    QTest::newRow("soc-spread 10.0 points") << Code::SocSpread << "soc" << 100 << None << 0 << 0 << 0 << 0;
    QTest::newRow("soc-spread 10.1 points") << Code::SocSpread << "soc" << 101 << W << 10 << 0 << 0 << 0;
    // The same protection: at the count and above.
    QTest::newRow("event-repeated 2 times")
        << Code::EventRepeated << "events" << 2 << None << 0 << 0 << 0 << 0;
    // Three repeats warn with limit 3; two do not.
    QTest::newRow("event-repeated 3 times") << Code::EventRepeated << "events" << 3 << W << 3 << 1 << 0 << 0;
    QTest::newRow("event-repeated 4 times") << Code::EventRepeated << "events" << 4 << W << 3 << 1 << 0 << 0;
}

// Runs the shipped rules over the row's fixture, keeps only the findings of the row's code and
// checks them against the row.
void TestHealthRules::levels()
{
    QFETCH(QString, code);
    QFETCH(QString, fixture);
    QFETCH(int, param);
    QFETCH(int, severity);
    QFETCH(int, limit);
    QFETCH(int, bms);
    QFETCH(int, cell);
    QFETCH(int, sensor);

    const QVector<Finding> found = ofCode(check(caseInput(fixture, param), shippedRules()), code);
    // value(0) returns a default Finding when the list is empty, so the message is built without
    // an out-of-range access.
    if (severity == None) {
        QVERIFY2(found.isEmpty(), qPrintable(found.value(0).text));
        return;
    }
    // Exactly one finding is expected, so a rule that fires twice for the same case fails here.
    QCOMPARE(found.size(), 1);
    const Finding &f = found.first();
    QCOMPARE(int(f.severity), severity);
    // The fallback of -9999 makes a missing limit fail the comparison rather than being
    // dereferenced.
    if (limit == NoLimit)
        QVERIFY(!f.limit);
    else
        QCOMPARE(f.limit.value_or(-9999), double(limit));
    QCOMPARE(f.place.bms, bms);
    QCOMPARE(f.place.module, 0); // an LV tower has no modules in the window's table
    QCOMPARE(f.place.cell, cell);
    QCOMPARE(f.place.sensor, sensor);
    QVERIFY(!f.text.isEmpty() && !f.hint.isEmpty());
    // Guards against a text left with a dangling separator, which a text built from parts could
    // end with.
    QVERIFY(!f.text.endsWith(QLatin1Char(';')) && !f.text.endsWith(QLatin1Char(',')));
    // The sign is dropped before the search, so a value below a level, as in the -51 mV outlier
    // row, must still appear in the text at least by its magnitude.
    if (f.value) {
        // The text names the value and the level it crossed.
        QVERIFY2(f.text.contains(QString::number(qAbs(*f.value), 'g', 6)), qPrintable(f.text));
    }
    // The limit is searched in QString::number's default form, so a limit of 120 must appear as
    // "120".
    if (f.limit)
        QVERIFY2(f.text.contains(QString::number(*f.limit)), qPrintable(f.text));
}

void TestHealthRules::implausibleSensorJoinsNoOtherRule()
{
    // 121 C is no temperature: no fault for it, no spread with it; the
    // BMS's other sensors are still judged.
    Tower t = lvTower(1, 3300, 25);
    // 121 C is outside the plausible range, so this sensor should give only the implausible
    // finding.
    t.sensors[2] = 121;
    // 52 C is at or above the 50 C warning level and below the 60 C fault, so sensor 7 warns.
    t.sensors[6] = 52;
    const QVector<Finding> found = check(lvInput({t}), shippedRules());
    QCOMPARE(ofCode(found, Code::SensorImplausible).size(), 1);
    const QVector<Finding> hot = ofCode(found, Code::TemperatureHigh);
    QCOMPARE(hot.size(), 1);
    QCOMPARE(hot.first().place.sensor, 7);
    QCOMPARE(hot.first().severity, Severity::Warning);
    const QVector<Finding> spread = ofCode(found, Code::TemperatureSpread);
    QCOMPARE(spread.size(), 1);
    // With 121 left out, the spread is 52 - 25 = 27 C. Counting 121 would have given 96.
    QCOMPARE(spread.first().value.value_or(0), 27.0);
}

void TestHealthRules::healthyTowersGiveNothing()
{
    // Cells of 3300 and 3310 mV with one at 3340 give a 40 mV spread, below the 120 mV level.
    // Sensors of 25, 27 and one at 30 C spread 5 C, below 10.
    Tower a = lvTower(1, 3300, 25), b = lvTower(2, 3310, 27);
    a.cells[3] = 3340;
    b.sensors[1] = 30;
    QCOMPARE(check(lvInput({a, b}), shippedRules()).size(), 0);
    // Nothing read, nothing found.
    QCOMPARE(check(Input(), shippedRules()).size(), 0);
}

void TestHealthRules::rxaCellsAndSensorsAsTheWindowNumbersThem()
{
    // An RXA tower of five modules: 32 cells and 12 sensors a module; cells
    // 129..160 (module 5) come from the second pass.
    Tower t;
    t.number = 2;
    // The cells cycle through 3300..3306 mV, so the tower is otherwise even.
    for (int i = 0; i < 160; ++i)
        t.cells.append(3300 + i % 7);
    // 3050 mV lies 250 to 256 mV below the others, so it should give both a spread finding and an
    // outlier.
    t.cells[140] = 3050; // cell 141
    // 60 sensors are five modules of 12.
    t.sensors = QVector<int>(60, 24);
    t.sensors[39] = 58; // sensor 40
    Input in;
    // An HV system block with two BMS and five modules a tower.
    in.system = SystemInfo::fromBlock(systemBlock(true, 2, 5));
    in.bms = {reading(lvTower(1), 2), reading(t, 2)};
    // BMS 1 is given two passes of its own, 160 cells at 3302 mV, so it is a quiet tower of the
    // same shape. The second block, built as pass 1, carries cells only.
    in.bms[0].passes = {BmsBlock::decode(bmsBlock([] {
                            Tower a;
                            a.number = 1;
                            a.cells = QVector<int>(160, 3302);
                            a.sensors = QVector<int>(60, 24);
                            return a;
                        }())),
                        BmsBlock::decode(bmsBlock(
                            [] {
                                Tower a;
                                a.cells = QVector<int>(160, 3302);
                                return a;
                            }(),
                            1))};

    // Cell and sensor numbers map to modules by their size: cell 141 is (141 - 1) / 32 + 1 =
    // module 5, and sensor 40 is (40 - 1) / 12 + 1 = module 4.
    const TowerCells cells = towerCells(in.bms[1], BmsBlock::Shape::Rxa, 5);
    QCOMPARE(cells.cellMilliVolts.size(), 160);
    QCOMPARE(cells.sensorCelsius.size(), 60);
    QCOMPARE(cells.cellMilliVolts.at(140), 3050);
    QCOMPARE(cells.moduleOfCell(141), 5);
    QCOMPARE(cells.moduleOfSensor(40), 4);
    // A tower of four modules has no module 5, whatever a block carries.
    QCOMPARE(towerCells(in.bms[1], BmsBlock::Shape::Rxa, 4).cellMilliVolts.size(), 128);
    // Without its second pass, module 5 is not judged.
    BmsReading firstOnly = in.bms[1];
    // Cells 129..160 come only from the second pass, so dropping it also leaves 128.
    firstOnly.passes.resize(1);
    QCOMPARE(towerCells(firstOnly, BmsBlock::Shape::Rxa, 5).cellMilliVolts.size(), 128);

    const QVector<Finding> found = check(in, shippedRules());
    const QVector<Finding> spread = ofCode(found, Code::CellSpread);
    QCOMPARE(spread.size(), 1);
    // The spread in BMS 2 runs from 3050 to 3306 mV, and the place names the module the cell lies
    // in as well as the cell.
    QCOMPARE(spread.first().place, (Place{2, 5, 141, 0}));
    QVERIFY2(spread.first().text.contains(QStringLiteral("module 5 cell 141 at 3050 mV")),
             qPrintable(spread.first().text));
    const QVector<Finding> outlier = ofCode(found, Code::CellOutlier);
    QCOMPARE(outlier.size(), 1);
    QCOMPARE(outlier.first().place, (Place{2, 5, 141, 0}));
    const QVector<Finding> hot = ofCode(found, Code::TemperatureHigh);
    QCOMPARE(hot.size(), 1);
    // Sensor 40 at 58 C is above the 50 C warning level and lies in module 4.
    QCOMPARE(hot.first().place, (Place{2, 4, 0, 40}));
}

// The rows give the system type, the BMS count of the system block, the configured unit byte (0:
// no configuration), the BMS that answered and the ones expected as missing.
void TestHealthRules::missingBms_data()
{
    QTest::addColumn<bool>("hv");
    QTest::addColumn<int>("systemCount");
    QTest::addColumn<int>("configuredUnits");
    QTest::addColumn<QVector<int>>("answered");
    QTest::addColumn<QVector<int>>("missing");

    QTest::newRow("all answered") << false << 3 << 0 << QVector<int>{1, 2, 3} << QVector<int>{};
    QTest::newRow("the last one silent") << false << 3 << 0 << QVector<int>{1, 2} << QVector<int>{3};
    QTest::newRow("the middle one silent") << true << 3 << 0 << QVector<int>{1, 3} << QVector<int>{2};
    // An LV configuration of 4 units against 3 towers in the system block makes BMS 4 missing,
    // even though all three answered.
    QTest::newRow("LV configuration counts more")
        << false << 3 << 4 << QVector<int>{1, 2, 3} << QVector<int>{4};
    // An HV configuration counts modules in series, not towers.
    QTest::newRow("HV configuration counts modules")
        << true << 2 << 5 << QVector<int>{1, 2} << QVector<int>{};
}

void TestHealthRules::missingBms()
{
    QFETCH(bool, hv);
    QFETCH(int, systemCount);
    QFETCH(int, configuredUnits);
    QFETCH(QVector<int>, answered);
    QFETCH(QVector<int>, missing);

    Input in;
    in.system = SystemInfo::fromBlock(systemBlock(hv, systemCount, 5));
    if (hv)
        in.batteryType = QStringLiteral("RXB"); // 16 cells a module keeps the fixture small
    // Every BMS is asked; one that did not answer keeps its reading but with no passes.
    for (int n = 1; n <= systemCount; ++n) {
        BmsReading r = reading(lvTower(n));
        if (!answered.contains(n))
            r.passes.clear(); // asked, and no answer came
        in.bms.append(r);
    }
    // A unit byte of 0 leaves the configuration out of the Input.
    if (configuredUnits) {
        Config::ReadDisplay c;
        c.valid = true;
        c.unitByte = configuredUnits;
        in.configuration = c;
    }
    const QVector<Finding> found = ofCode(check(in, shippedRules()), Code::BmsMissing);
    QCOMPARE(found.size(), missing.size());
    for (int i = 0; i < missing.size(); ++i) {
        QCOMPARE(found.at(i).severity, Severity::Fault);
        QCOMPARE(found.at(i).place, (Place{missing.at(i), 0, 0, 0}));
        // Each missing finding carries the number of BMS that did answer; in "the last one
        // silent", BMS 3 is missing with a value of 2.
        QCOMPARE(found.at(i).value.value_or(-1), double(answered.size()));
    }
}

// The firmware words read as V<high byte>.<low byte>: 0x0305 is V3.5. The table word 0x0102 shows
// as "V1.2 (A) and V1.2 (B)". "reported" is the version the system block carries, and "flagged"
// the BMS expected to be named.
void TestHealthRules::firmwareMismatch_data()
{
    QTest::addColumn<QVector<int>>("firmware");
    QTest::addColumn<QVector<int>>("tables");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QVector<int>>("flagged");
    QTest::addColumn<QString>("text");

    QTest::newRow("all alike") << QVector<int>{0x0305, 0x0305} << QVector<int>{0x0102, 0x0102} << 0x0305
                               << QVector<int>{} << QString();
    QTest::newRow("one of three on older firmware")
        << QVector<int>{0x0305, 0x0305, 0x0304} << QVector<int>{0x0102, 0x0102, 0x0102} << 0x0305
        << QVector<int>{3} << "BMS 3 runs firmware V3.4 while BMS 1, 2 run firmware V3.5";
    // With two BMS apart, the one flagged is the one that differs from the reported version, as
    // the next row shows from the other side.
    QTest::newRow("two apart, the BMU reports the first's")
        << QVector<int>{0x0305, 0x0304} << QVector<int>{0x0102, 0x0102} << 0x0305 << QVector<int>{2}
        << "BMS 2 runs firmware V3.4 while BMS 1 runs firmware V3.5";
    QTest::newRow("two apart, the BMU reports the second's")
        << QVector<int>{0x0305, 0x0304} << QVector<int>{0x0102, 0x0102} << 0x0304 << QVector<int>{1}
        << "BMS 1 runs firmware V3.5 while BMS 2 runs firmware V3.4";
    // Equal firmware but different tables is also a mismatch, with the tables named in the text.
    QTest::newRow("tables apart") << QVector<int>{0x0305, 0x0305} << QVector<int>{0x0102, 0x0101} << 0x0305
                                  << QVector<int>{2}
                                  << "BMS 2 has threshold tables V1.1 (A) and V1.1 (B) while BMS 1 has "
                                     "threshold tables V1.2 (A) and V1.2 (B)";
}

void TestHealthRules::firmwareMismatch()
{
    QFETCH(QVector<int>, firmware);
    QFETCH(QVector<int>, tables);
    QFETCH(int, reported);
    QFETCH(QVector<int>, flagged);
    QFETCH(QString, text);

    Input in;
    // The reported firmware goes into the system block; every BMS's own version goes into its
    // tower.
    in.system = SystemInfo::fromBlock(systemBlock(false, firmware.size(), 0, 0, quint16(reported)));
    for (int i = 0; i < firmware.size(); ++i) {
        Tower t = lvTower(i + 1);
        t.firmwareA = quint16(firmware.at(i));
        t.table = quint16(tables.at(i));
        in.bms.append(reading(t));
    }
    const QVector<Finding> found = ofCode(check(in, shippedRules()), Code::BmsFirmwareMismatch);
    QCOMPARE(found.size(), flagged.size());
    for (int i = 0; i < flagged.size(); ++i) {
        QCOMPARE(found.at(i).severity, Severity::Warning);
        QCOMPARE(found.at(i).place.bms, flagged.at(i));
        QCOMPARE(found.at(i).text, text);
    }
}

void TestHealthRules::alarms()
{
    Tower t = lvTower(2);
    t.level1 = 0x0010; // voltage sensor failure: a warning
    t.level2 = 0x0004; // cell over voltage, also at level 3: one protection
    t.level3 = 0x0004;
    // Bit 7 of fault code 2, which the expected text shows as "10000000".
    t.fault2 = 0x80;
    Input in = lvInput({lvTower(1), t});
    // The system's warning word 0x0005 sets bits 0 and 2, which give the two system findings
    // below.
    in.system = SystemInfo::fromBlock(systemBlock(false, 2, 0, 0x0005));

    const QVector<Finding> found = ofCode(check(in, shippedRules()), Code::AlarmActive);
    QStringList texts;
    QVector<int> severities;
    for (const Finding &f : found) {
        texts << f.text;
        severities << int(f.severity);
    }
    // The protection at level 3 and the fault code come first as faults. The system's warnings
    // come before BMS 2's warning at level 1. The same bit at levels 2 and 3 gives one finding, at
    // level 3.
    const QStringList expected{
        "BMS 2 reports \"Cell Over Voltage\" at warning level 3 (a protection)",
        "BMS 2 fault code 2 has bit 7 set (10000000)",
        "The system reports \"Battery Over Voltage\" (bit 0 of its warning register 0x050D)",
        "The system reports \"Cell Over Voltage\" (bit 2 of its warning register 0x050D)",
        "BMS 2 reports \"Voltage Sensor Failure\" at warning level 1",
    };
    QCOMPARE(texts, expected);
    const int F = int(Severity::Fault), W = int(Severity::Warning);
    QCOMPARE(severities, (QVector<int>{F, F, W, W, W}));
}

void TestHealthRules::repeatedEvents_data()
{
    QTest::addColumn<QVector<QByteArray>>("pages");
    QTest::addColumn<bool>("hv");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("text");

    // Whole records filled with 0xFF or with zeros, to check that neither is read as an event.
    const QByteArray erased(HistoryPage::RecordSize, char(0xFF)), blank(HistoryPage::RecordSize, '\0');
    // BMS 1, three under-voltage protections over two pages, the newest page first.
    const QByteArray newer = page({bmsEventsRecord(27, 10, 0x0008), bmsEventsRecord(26, 10, 0x0008)});
    // The older page adds one protection on day 21 at 07:00. The record of day 20 has word 0, so
    // the total is 27, 26 and 21: three. The text then names the 21st as first and the 27th as
    // last.
    const QByteArray older = page({bmsEventsRecord(21, 7, 0x0008), bmsEventsRecord(20, 6, 0)});
    QTest::newRow("three over two pages")
        << QVector<QByteArray>{newer, older} << true << 1
        << "BMS 1 log: protection \"Cells UnderVoltage\" 3 times in the 2 pages read, first 2026-11-21 "
           "07:00:00, last 2026-11-27 10:00:00 (warning at 3)";
    // The newer page alone holds two protections. If it were counted twice, it would reach four
    // and warn.
    QTest::newRow("a page handed over twice counts once")
        << QVector<QByteArray>{newer, newer} << true << 0 << QString();
    // Two real protections plus erased and blank records: any record counted by mistake would
    // reach the count of 3.
    QTest::newRow("erased and blank records are no events")
        << QVector<QByteArray>{page(
               {bmsEventsRecord(27, 10, 0x0008), bmsEventsRecord(26, 10, 0x0008), erased, blank, erased})}
        << true << 0 << QString();
    // The fault word's bits are faults; the words of other records are no new events.
    QTest::newRow("fault word three times")
        << QVector<QByteArray>{page({bmsEventsRecord(27, 1, 0, 0x0002), bmsEventsRecord(27, 2, 0, 0x0002),
                                     bmsEventsRecord(27, 3, 0, 0x0002),
                                     record(20, 27, 4,
                                            [] {
                                                // The last record's 23 data bytes carry 0x0008 at
                                                // byte 4, yet the expected text counts three faults.
                                                // The word of such a record adds no event.
                                                QByteArray d(23, '\0');
                                                putLe16(d, 4, 0x0008);
                                                return d;
                                            }())})}
        << true << 1
        << "BMS 1 log: fault \"Temperature Sensor Failure\" 3 times in the page read, first 2026-11-27 "
           "01:00:00, last 2026-11-27 03:00:00 (warning at 3)";
}

void TestHealthRules::repeatedEvents()
{
    QFETCH(QVector<QByteArray>, pages);
    QFETCH(bool, hv);
    QFETCH(int, device);
    QFETCH(QString, text);

    Input in = lvInput({lvTower(1)});
    // The rows marked hv run against an HV system block of one BMS and eight modules instead of
    // the LV one.
    if (hv)
        in.system = SystemInfo::fromBlock(systemBlock(true, 1, 8));
    for (int i = 0; i < pages.size(); ++i)
        in.logs.append({1, i == 1 && pages.at(0) == pages.at(1) ? 0 : i, pages.at(i)});
    const QVector<Finding> found = ofCode(check(in, shippedRules()), Code::EventRepeated);
    if (text.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found.value(0).text));
        return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().place.bms, device);
    QCOMPARE(found.first().text, text);
    // The times are "yyyy-MM-dd hh:mm:ss" texts, as in the expected messages, so a plain string
    // comparison orders them.
    QVERIFY(!found.first().firstTime.isEmpty() && found.first().firstTime < found.first().lastTime);
}

void TestHealthRules::updateAvailable_data()
{
    QTest::addColumn<int>("runningMain");
    QTest::addColumn<int>("runningSub");
    QTest::addColumn<int>("newMain");
    QTest::addColumn<int>("newSub");
    QTest::addColumn<bool>("bms");
    QTest::addColumn<bool>("expected");

    // Versions compare main first, then sub: 3.11 is newer than 3.10, and 4.0 is newer than 3.10.
    QTest::newRow("BMU file newer") << 3 << 10 << 3 << 11 << false << true;
    QTest::newRow("BMU file the same") << 3 << 10 << 3 << 10 << false << false;
    QTest::newRow("BMU file older") << 3 << 10 << 3 << 9 << false << false;
    QTest::newRow("BMU main newer") << 3 << 10 << 4 << 0 << false << true;
    QTest::newRow("BMS file newer") << 3 << 5 << 3 << 6 << true << true;
    // A BMS version of 0.0 is unknown: the update path gives no notice either.
    QTest::newRow("BMS version unknown") << 0 << 0 << 3 << 6 << true << false;
}

void TestHealthRules::updateAvailable()
{
    QFETCH(int, runningMain);
    QFETCH(int, runningSub);
    QFETCH(int, newMain);
    QFETCH(int, newSub);
    QFETCH(bool, bms);
    QFETCH(bool, expected);

    Input in;
    in.system = SystemInfo::fromBlock(systemBlock(true, 1, 8));
    RefreshEvaluation e;
    // Only the evaluation of the chosen target is filled in; the other is left
    // default-constructed.
    FirmwareEvaluation &f = bms ? e.bms : e.bmu;
    f.evaluated = true;
    f.target = bms ? FirmwareTarget::Bms : FirmwareTarget::Bmu;
    // The first row, for example, gives "BMU-T3-3.11-B-0000.bin", which the finding's text must
    // name.
    f.fileName = QStringLiteral("%1-T3-%2.%3-B-0000.bin").arg(bms ? "BMS" : "BMU").arg(newMain).arg(newSub);
    f.newMain = newMain;
    f.newSub = newSub;
    f.runningMain = runningMain;
    f.runningSub = runningSub;
    in.updates = e;
    const QVector<Finding> found = ofCode(check(in, shippedRules()), Code::UpdateAvailable);
    QCOMPARE(found.size(), expected ? 1 : 0);
    if (expected) {
        QCOMPARE(found.first().severity, Severity::Info);
        QVERIFY2(found.first().text.contains(f.fileName), qPrintable(found.first().text));
    }
}

void TestHealthRules::rulesFileRefused_data()
{
    QTest::addColumn<QString>("path");  // "section.key", "section", or "" for the whole text
    QTest::addColumn<QString>("value"); // JSON of the new value, or "-" to leave the key out
    QTest::addColumn<QString>("reason");

    // Truncated JSON: a whole-text row, so the value is the file as it stands.
    QTest::newRow("not JSON") << ""
                              << "{\"version\": 1,"
                              << "not JSON";
    QTest::newRow("an array") << ""
                              << "[1, 2]"
                              << "the rules are not a JSON object";
    QTest::newRow("no version") << "version"
                                << "-"
                                << "\"version\" is missing";
    QTest::newRow("version a text") << "version"
                                    << "\"1\""
                                    << "\"version\" is not a whole number";
    QTest::newRow("version 1.5") << "version"
                                 << "1.5"
                                 << "\"version\" is not a whole number";
    QTest::newRow("version 0") << "version"
                               << "0"
                               << "version 0 is not a version (1 or more)";
    QTest::newRow("a future version") << "version"
                                      << "2"
                                      << "version 2 is newer than this program reads (1)";
    // A misspelt section must be refused, not ignored.
    QTest::newRow("unknown section") << "cell-sprad"
                                     << "{}"
                                     << "unknown key \"cell-sprad\"";
    QTest::newRow("unknown level") << "cell-spread.warning"
                                   << "100"
                                   << "unknown key \"cell-spread.warning\"";
    QTest::newRow("section missing") << "soc-spread"
                                     << "-"
                                     << "\"soc-spread\" is missing";
    QTest::newRow("section a number") << "cell-outlier"
                                      << "50"
                                      << "\"cell-outlier\" is not an object";
    QTest::newRow("level missing") << "cell-spread.faultMilliVolts"
                                   << "-"
                                   << "\"cell-spread.faultMilliVolts\" is missing";
    QTest::newRow("level a text") << "cell-spread.faultMilliVolts"
                                  << "\"200\""
                                  << "\"cell-spread.faultMilliVolts\" is not a whole number";
    QTest::newRow("level a fraction") << "temperature-high.faultCelsius"
                                      << "60.5"
                                      << "\"temperature-high.faultCelsius\" is not a whole number";
    QTest::newRow("level null") << "event-repeated.warningCount"
                                << "null"
                                << "\"event-repeated.warningCount\" is not a whole number";
    // Each level has its own range; 9000 mV lies outside 1..5000.
    QTest::newRow("level too high") << "cell-spread.faultMilliVolts"
                                    << "9000"
                                    << "\"cell-spread.faultMilliVolts\" is 9000, outside 1..5000";
    QTest::newRow("level below range") << "soc-spread.warningPercent"
                                       << "-1"
                                       << "\"soc-spread.warningPercent\" is -1, outside 0..100";
    QTest::newRow("a count of 1") << "event-repeated.warningCount"
                                  << "1"
                                  << "\"event-repeated.warningCount\" is 1, outside 2..100000";
    // Cross-field checks: each level lies inside its range, yet a warning above its fault level is
    // refused.
    QTest::newRow("cell warning above fault") << "cell-spread.warningMilliVolts"
                                              << "250"
                                              << "\"cell-spread.warningMilliVolts\" (250) is above "
                                                 "\"cell-spread.faultMilliVolts\" (200): a warning "
                                                 "level above its fault level";
    QTest::newRow("temperature warning above fault") << "temperature-high.warningCelsius"
                                                     << "61"
                                                     << "\"temperature-high.warningCelsius\" (61) is above "
                                                        "\"temperature-high.faultCelsius\" (60): a warning "
                                                        "level above its fault level";
    QTest::newRow("plausible range inverted") << "sensor-implausible.lowestCelsius"
                                              << "121"
                                              << "\"sensor-implausible.lowestCelsius\" (121) is above "
                                                 "\"sensor-implausible.highestCelsius\" (120): the "
                                                 "lowest plausible reading above the highest";
}

void TestHealthRules::rulesFileRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(QString, reason);

    // The whole-text rows use the value as it stands.
    QByteArray json = value.toUtf8();
    if (!path.isEmpty()) {
        // The other rows start from the shipped rules and change one section or key, so the rest
        // of the file is valid.
        QJsonObject top = QJsonDocument::fromJson(shippedRulesJson()).object();
        // Splits at the first dot: "cell-spread.faultMilliVolts" gives the section "cell-spread"
        // and the key "faultMilliVolts", and "version" leaves the key empty.
        const QString section = path.section(QLatin1Char('.'), 0, 0), key = path.section(QLatin1Char('.'), 1);
        // QJsonDocument reads a whole document, so a bare value such as 1.5, "1" or null is
        // wrapped in an array and taken back out. "-" becomes Undefined, which removes the entry.
        const QJsonValue v = value == QLatin1String("-")
                                 ? QJsonValue(QJsonValue::Undefined)
                                 : QJsonDocument::fromJson("[" + value.toUtf8() + "]").array().first();
        if (key.isEmpty()) {
            if (v.isUndefined())
                top.remove(section);
            else
                top.insert(section, v);
        } else {
            // toObject() returns a copy, or an empty object when the section is absent, so the
            // changed copy is put back afterwards.
            QJsonObject inner = top.value(section).toObject();
            if (v.isUndefined())
                inner.remove(key);
            else
                inner.insert(key, v);
            top.insert(section, inner);
        }
        json = QJsonDocument(top).toJson();
    }
    // A non-empty start, so a refusal that does not set a reason fails the startsWith check.
    QString why = QStringLiteral("untouched");
    QVERIFY(!parseRules(json, &why));
    // The reason may go on with more detail, so only its start is compared.
    QVERIFY2(why.startsWith(reason), qPrintable(why));

    // A file says where it is.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rules.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(json);
    out.close();
    QVERIFY(!loadRules(file, &why));
    // The tail is taken from the answer itself, so this pins the "path: reason" prefix to the
    // row's reason and leaves the rest free.
    QCOMPARE(why, file + QStringLiteral(": ") + reason + why.mid(file.size() + 2 + reason.size()));
}

void TestHealthRules::rulesFileTaken()
{
    // The shipped file holds the defaults, and a file of its form is read back as written.
    QString why;
    const std::optional<Rules> shipped = parseRules(shippedRulesJson(), &why);
    QVERIFY2(shipped, qPrintable(why));
    // The shipped JSON and a default Rules hold the same levels.
    QCOMPARE(*shipped, Rules());

    Rules tight;
    tight.cellSpreadWarningMv = 30;
    tight.cellSpreadFaultMv = 30; // a level may equal its fault level
    const std::optional<Rules> read = parseRules(rulesJson(tight), &why);
    QVERIFY2(read, qPrintable(why));
    QCOMPARE(*read, tight);

    // The levels are the file's: a 35 mV spread is a fault now.
    Tower t = lvTower(1);
    // Cell 1 at 3335 mV against 3300 is a 35 mV spread. That is at least the 30 mV fault level of
    // the tight rules, and far below the 120 mV default.
    t.cells[0] = 3335;
    const QVector<Finding> found = ofCode(check(lvInput({t}), *read), Code::CellSpread);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().severity, Severity::Fault);
    QCOMPARE(found.first().limit.value_or(0), 30.0);
    QVERIFY(ofCode(check(lvInput({t}), Rules()), Code::CellSpread).isEmpty());

    // A file that cannot be opened is refused with its path in front, like a refused one.
    QVERIFY(!loadRules(QStringLiteral("/nonexistent/rules.json"), &why));
    QVERIFY(why.startsWith(QStringLiteral("/nonexistent/rules.json: ")));

    // A device is never read to its end, nor a file past the bound (blanks
    // are valid JSON padding, so only the size refuses it).
    QVERIFY(!loadRules(QStringLiteral("/dev/zero"), &why));
    QVERIFY2(why.startsWith(QStringLiteral("/dev/zero: ")), qPrintable(why));
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.json"));
    QFile out(big);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The blanks alone reach MaxRulesFileBytes, so the file is larger than the bound even though
    // its text parses.
    out.write(QByteArray(int(MaxRulesFileBytes), ' ') + rulesJson(Rules()));
    out.close();
    QVERIFY(!loadRules(big, &why));
    QVERIFY2(why.contains(QStringLiteral("larger than")), qPrintable(why));
}

void TestHealthRules::orderOfFindings()
{
    // Faults, warnings, notes; by code; the system before BMS 1, BMS 1 before 2.
    Tower a = lvTower(1), b = lvTower(2);
    a.cells[2] = 3050;             // spread fault and outlier warning in BMS 1
    b.cells[7] = 3000;             // the same in BMS 2, and the system's lowest cell
    b.sensors[0] = 65;             // temperature fault in BMS 2
    b.socPermille = 900;           // SOC spread, a system warning
    Input in = lvInput({a, b}, 3); // BMS 3 missing: a fault
    const QVector<Finding> found = check(in, shippedRules());
    QStringList order;
    for (const Finding &f : found)
        order << QStringLiteral("%1 %2 %3").arg(severityName(f.severity), f.code, placeText(f.place));
    const QStringList expected{
        "fault bms-missing BMS 3",
        "fault cell-spread system",
        "fault cell-spread BMS 1 cell 3",
        "fault cell-spread BMS 2 cell 8",
        "fault temperature-high BMS 2 sensor 1",
        "warning cell-outlier BMS 1 cell 3",
        "warning cell-outlier BMS 2 cell 8",
        "warning soc-spread system",
        "warning temperature-spread BMS 2",
    };
    // With the same severity and code, the system's finding comes before BMS 1's, and BMS 1's
    // before BMS 2's.
    QCOMPARE(order, expected);
    QCOMPARE(worstSeverity(found), std::optional<Severity>(Severity::Fault));
    // No findings give no worst severity, not some lowest value.
    QVERIFY(!worstSeverity({}));
}

void TestHealthRules::jsonAndTsv()
{
    Tower t = lvTower(1);
    // Cell 5 at 3070 against 3300 mV is a spread of 230 mV, above the 200 mV fault level; these
    // are the value and limit checked below.
    t.cells[4] = 3070;
    Input in = lvInput({t});
    QVector<Finding> found = ofCode(check(in, shippedRules()), Code::CellSpread);
    QCOMPARE(found.size(), 1);
    // A tab and a line break in the text, to see how the TSV form carries them.
    found.first().text += QStringLiteral("\twith a tab\nand a line");
    // A bare finding left at its default severity, which the JSON shows as "info", with no place,
    // value or unit.
    Finding note;
    note.code = Code::UpdateAvailable;
    note.text = QStringLiteral("A note");
    note.hint = QStringLiteral("A hint");
    found.append(note);

    const QJsonObject o = findingsJson(found);
    QCOMPARE(o.value("version").toInt(), OutputVersion);
    QCOMPARE(o.value("summary").toObject().value("faults").toInt(), 1);
    QCOMPARE(o.value("summary").toObject().value("warnings").toInt(), 0);
    QCOMPARE(o.value("summary").toObject().value("infos").toInt(), 1);
    const QJsonArray list = o.value("findings").toArray();
    QCOMPARE(list.size(), 2);
    const QJsonObject first = list.at(0).toObject();
    // Every finding holds every key, with null where a field is unset.
    QCOMPARE(first.keys().size(), findingKeys().size());
    QCOMPARE(first.value("severity").toString(), QStringLiteral("fault"));
    QVERIFY(first.value("value").isDouble());
    QCOMPARE(first.value("value").toDouble(), 230.0);
    QCOMPARE(first.value("limit").toDouble(), 200.0);
    QCOMPARE(first.value("unit").toString(), QStringLiteral("mV"));
    QCOMPARE(first.value("bms").toInt(), 1);
    QVERIFY(first.value("module").isNull()); // an LV tower has no modules
    QCOMPARE(first.value("cell").toInt(), 5);
    QVERIFY(first.value("sensor").isNull());
    QVERIFY(first.value("firstTime").isNull());
    const QJsonObject second = list.at(1).toObject();
    QVERIFY(second.value("bms").isNull() && second.value("value").isNull() && second.value("unit").isNull());
    QCOMPARE(second.value("severity").toString(), QStringLiteral("info"));

    // Empty parts are dropped, so a trailing newline adds no line. The header plus two rows is
    // three lines, so the embedded line break did not split a row.
    const QStringList lines = findingsTsv(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), findingKeys().join(QLatin1Char('\t')));
    const QStringList cells = lines.at(1).split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), findingKeys().size());
    // The columns run severity, code, bms, module, cell, sensor, value, limit and unit. An unset
    // module or sensor is an empty cell, as null is in the JSON.
    QCOMPARE(cells.mid(0, 9), (QStringList{"fault", "cell-spread", "1", "", "5", "", "230", "200", "mV"}));
    // The tab and the line break in the text come out as spaces.
    QVERIFY(cells.at(9).endsWith(QStringLiteral(" with a tab and a line")));
    QCOMPARE(lines.at(2).split(QLatin1Char('\t')).mid(0, 3), (QStringList{"info", "update-available", ""}));
}

// The rules run without widgets, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestHealthRules)
#include "tst_healthrules.moc"
