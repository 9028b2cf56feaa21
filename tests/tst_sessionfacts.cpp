/*
 * Checks, row by row, the small decisions a session makes from the last values a BMU reported:
 * which model list a serial number selects, which battery model a configuration index names, how
 * model names read and write, the module count taken from the system block, when an RXA needs a
 * second pass, and the order of the grid and phase lists. Each _data slot fills a table, and its
 * partner slot fetches the columns and compares one call per row. The slots share no state, so
 * they can run in any order.
 */
#include "live/sessionfacts.h"

#include <QtTest>

// Registers Config::Family with Qt's meta-type system so addColumn and QFETCH can carry it as a
// table column.
Q_DECLARE_METATYPE(Config::Family)

// The facts every front end takes from the last things a BMU reported.
class TestSessionFacts : public QObject
{
    Q_OBJECT

private slots:
    void listFamilyKeepsTheLastKnown_data()
    {
        QTest::addColumn<Config::Family>("current");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<Config::Family>("expected");
        QTest::newRow("first HV") << Config::Family::Unknown << "T03A0001" << Config::Family::HV;
        QTest::newRow("first LV") << Config::Family::Unknown << "T02B0001" << Config::Family::LV;
        // Read together with the "unknown after HV" row: a fourth character of 1 gives LV while 0
        // gives no family, so the rule looks past the first three characters. Starting from HV,
        // the result still switches.
        QTest::newRow("LV 011") << Config::Family::HV << "T011X0001" << Config::Family::LV;
        QTest::newRow("HV to LV") << Config::Family::HV << "T02B0001" << Config::Family::LV;
        // A serial of no family leaves the lists of the last one.
        QTest::newRow("unknown after HV") << Config::Family::HV << "T010A0001" << Config::Family::HV;
        // An empty serial behaves like any unrecognized one: the previous family stands.
        QTest::newRow("unknown after LV") << Config::Family::LV << "" << Config::Family::LV;
        // With no family before and none in the serial, the result stays Unknown rather than
        // falling back to a default.
        QTest::newRow("unknown first") << Config::Family::Unknown << "XYZ" << Config::Family::Unknown;
    }
    void listFamilyKeepsTheLastKnown()
    {
        QFETCH(Config::Family, current);
        QFETCH(QString, serial);
        QFETCH(Config::Family, expected);
        QCOMPARE(SessionFacts::listFamily(current, serial), expected);
    }

    void batteryModelOfConfiguration_data()
    {
        QTest::addColumn<Config::Family>("family");
        QTest::addColumn<int>("index");
        QTest::addColumn<BatteryModel>("expected");
        // The position is read per family: index 0 is RXC for HV but RYB for LV, and neither list
        // is alphabetical.
        QTest::newRow("HV 0") << Config::Family::HV << 0 << BatteryModel::RXC;
        QTest::newRow("HV 1") << Config::Family::HV << 1 << BatteryModel::RXB;
        QTest::newRow("HV 2") << Config::Family::HV << 2 << BatteryModel::RXA;
        QTest::newRow("LV 0") << Config::Family::LV << 0 << BatteryModel::RYB;
        QTest::newRow("LV 1") << Config::Family::LV << 1 << BatteryModel::RYC;
        QTest::newRow("LV 2") << Config::Family::LV << 2 << BatteryModel::RYA;
        // Past the end of the list, or no list: the box shows no item.
        QTest::newRow("HV past end") << Config::Family::HV << 3 << BatteryModel::Unknown;
        // A negative index gives Unknown instead of counting from the end.
        QTest::newRow("negative") << Config::Family::HV << -1 << BatteryModel::Unknown;
        QTest::newRow("no family") << Config::Family::Unknown << 0 << BatteryModel::Unknown;
    }
    void batteryModelOfConfiguration()
    {
        QFETCH(Config::Family, family);
        QFETCH(int, index);
        QFETCH(BatteryModel, expected);
        // The read is marked valid so only the index and the family vary between rows; the written
        // input below gets the same index and must map to the same model.
        Config::ReadDisplay read;
        read.valid = true;
        read.batteryIndex = index;
        QCOMPARE(SessionFacts::batteryModelOf(read, family), expected);
        Config::WriteInput written;
        written.batteryIndex = index;
        QCOMPARE(SessionFacts::batteryModelOf(written, family), expected);
    }

    // The names the lists and the header bar write, and nothing else.
    void modelNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<BatteryModel>("model");
        QTest::addColumn<bool>("hv");
        QTest::addColumn<bool>("lv");
        QTest::newRow("RXA") << "RXA" << BatteryModel::RXA << true << false;
        QTest::newRow("RXB") << "RXB" << BatteryModel::RXB << true << false;
        QTest::newRow("RXC") << "RXC" << BatteryModel::RXC << true << false;
        QTest::newRow("RYA") << "RYA" << BatteryModel::RYA << false << true;
        QTest::newRow("RYB") << "RYB" << BatteryModel::RYB << false << true;
        QTest::newRow("RYC") << "RYC" << BatteryModel::RYC << false << true;
        // Lookup is exact: another case or a trailing blank gives Unknown, and Unknown counts as
        // neither high nor low voltage.
        QTest::newRow("lower case") << "rxa" << BatteryModel::Unknown << false << false;
        QTest::newRow("with a blank") << "RXA " << BatteryModel::Unknown << false << false;
        QTest::newRow("empty") << "" << BatteryModel::Unknown << false << false;
    }
    void modelNames()
    {
        QFETCH(QString, name);
        QFETCH(BatteryModel, model);
        QCOMPARE(batteryModelFromName(name), model);
        QTEST(isHighVoltage(model), "hv");
        QTEST(isLowVoltage(model), "lv");
        // Only a known model has a name, and its name reads back.
        if (model != BatteryModel::Unknown)
            QCOMPARE(batteryModelName(model), name);
        else
            QCOMPARE(batteryModelName(model), QString());
    }

    // The unit byte of an HV system holds the BMS count and the modules as
    // two hexadecimal digits; an LV system has no module count.
    void moduleCountOnlyFromHv_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<int>("unitByte");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("expected");
        // The low hexadecimal digit of the unit byte is the module count: 0x25 gives 5 and 0x2A
        // gives 10. For HV the previous count is replaced.
        QTest::newRow("HV 0x25") << QByteArray("T03RXA0001") << 0x25 << 0 << 5;
        QTest::newRow("HV 0x25 after 4") << QByteArray("T03RXA0001") << 0x25 << 4 << 5;
        QTest::newRow("HV 0x2A: ten modules") << QByteArray("T03RXA0001") << 0x2A << 0 << 10;
        // For LV the unit byte is ignored and the previous count comes back unchanged, including 0
        // when none was known.
        QTest::newRow("LV keeps 4") << QByteArray("T02RYB0001") << 0x29 << 4 << 4;
        QTest::newRow("LV, none before") << QByteArray("T02RYB0001") << 0x29 << 0 << 0;
    }
    void moduleCountOnlyFromHv()
    {
        QFETCH(QByteArray, serial);
        QFETCH(int, unitByte);
        QFETCH(int, previous);
        // The block as a refresh assembles it: serial at byte 3, the unit
        // byte at 36 (register 0x0010, low byte).
        QByteArray block(81, '\0');
        // An 81-byte block with the reply header in its first three bytes; only the serial and the
        // unit byte are filled, and the rest stays zero.
        block[0] = 0x01;
        block[1] = 0x03;
        block[2] = char(0xCC);
        block.replace(3, serial.size(), serial);
        block[36] = char(unitByte);
        const SystemInfo info = SystemInfo::fromBlock(block);
        QTEST(SessionFacts::moduleCountAfter(previous, info), "expected");
    }

    void secondPass_data()
    {
        QTest::addColumn<BatteryModel>("model");
        QTest::addColumn<int>("modules");
        QTest::addColumn<bool>("expected");
        // RXA with five modules wants a second pass; four modules, none, another model or Unknown
        // do not.
        QTest::newRow("RXA 5") << BatteryModel::RXA << 5 << true;
        QTest::newRow("RXA 4") << BatteryModel::RXA << 4 << false;
        QTest::newRow("RXB 5") << BatteryModel::RXB << 5 << false;
        QTest::newRow("unknown 5") << BatteryModel::Unknown << 5 << false;
        QTest::newRow("RXA none") << BatteryModel::RXA << 0 << false;
    }
    void secondPass()
    {
        QFETCH(BatteryModel, model);
        QFETCH(int, modules);
        QTEST(SessionFacts::rxaSecondPass(model, modules), "expected");
    }

    // The index of a name is its register code.
    void gridAndPhaseCodes()
    {
        // Grid mode names are looked up by position, so reordering the list would change the codes
        // written; exactly three modes exist.
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("Off Grid")), 0);
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("On Grid")), 1);
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("Backup")), 2);
        QCOMPARE(SessionFacts::gridModes().size(), 3);
        QCOMPARE(SessionFacts::phaseNames(),
                 (QStringList{QStringLiteral("Single"), QStringLiteral("Three")}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSessionFacts)
#include "tst_sessionfacts.moc"
