// Configuration registers: family lists, read reply display, write frame.
#include "link/hexcommand.h"
#include "live/configuration.h"

#include <QtTest>

using Config::Family;
// Without this, QTest::addColumn<Family> and QFETCH cannot hold the enum in a data column.
Q_DECLARE_METATYPE(Config::Family)

class TestConfiguration : public QObject
{
    Q_OBJECT

private slots:
    // The serial prefix picks the family: T03 is HV, T02 and T011 are LV, and T010 and the empty
    // serial are Unknown. Unknown has no battery types, no inverters and no caption.
    void families_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<Family>("family");
        QTest::addColumn<QString>("selectedType");
        QTest::addColumn<int>("inverters");
        QTest::addColumn<QString>("caption");
        QTest::newRow("T03") << "T03A0001" << Family::HV << "RXB" << 8 << "Modules in Serial";
        QTest::newRow("T02") << "T02A0001" << Family::LV << "RYB" << 9 << "Modules Parallels";
        QTest::newRow("T011") << "T0110001" << Family::LV << "RYB" << 9 << "Modules Parallels";
        QTest::newRow("T010") << "T0100001" << Family::Unknown << "" << 0 << "";
        QTest::newRow("empty") << "" << Family::Unknown << "" << 0 << "";
    }

    void families()
    {
        QFETCH(QString, serial);
        QFETCH(Family, family);
        QFETCH(QString, selectedType);
        QFETCH(int, inverters);
        QFETCH(QString, caption);
        QCOMPARE(Config::familyOf(serial), family);
        const QStringList types = Config::batteryTypes(family);
        // QStringList::value returns an empty string for an index outside the list. That lets
        // Unknown's empty type list match the empty expectation.
        QCOMPARE(types.value(Config::defaultBatteryIndex(family)), selectedType);
        QCOMPARE(Config::inverterNames(family).size(), inverters);
        QCOMPARE(Config::unitCaption(family), caption);
    }

    // Each list's order is its family index order, which the write and read code rely on to map
    // inverter codes onto box indexes.
    void familyListsKeepCodeOrder()
    {
        QCOMPARE(Config::inverterNames(Family::HV),
                 (QStringList{"Fronius HV", "GOODWE HV", "KOSTAL HV", "SMA SBS3.7/5.0/6.0 HV", "Sungrow HV",
                              "Kaco HV", "Ingeteam HV", "SMA SBS2.5 HV"}));
        QCOMPARE(Config::inverterNames(Family::LV),
                 (QStringList{"GOODWE LV", "Selectronic LV", "SMA LV", "Victron LV", "SUNTECH LV",
                              "Studer LV", "SolarEdge LV", "Sungrow LV", "Schneider LV"}));
        QCOMPARE(Config::batteryTypes(Family::HV), (QStringList{"RXC", "RXB", "RXA"}));
        QCOMPARE(Config::batteryTypes(Family::LV), (QStringList{"RYB", "RYC", "RYA"}));
        // The family list index of every code points at its own name.
        for (int code = 0; code < Config::InverterCount; ++code) {
            const Config::Inverter &inv = Config::inverter(code);
            QCOMPARE(Config::inverterNames(inv.family).at(inv.familyIndex), QString::fromLatin1(inv.name));
            QCOMPARE(Config::inverterCode(QString::fromLatin1(inv.name)), code);
        }
    }

    // The inverter name and index follow the code alone: Kaco HV stays index 5 with hv false. The
    // hv flag changes only the unit text, "a" for 0x1A on HV and "26" on LV. Code 0x11 makes the
    // reply invalid with -1 everywhere. Indexes beyond their lists, such as battery 7, grid 9 and
    // phase 4, are passed through unchanged.
    void readReply_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("hv");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("inverterIndex");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("phase");
        const auto f = [](const char *hex) { return QByteArray::fromHex(hex); };
        QTest::newRow("01 03 06 0A 1A 02 01 01 00 HV")
            << f("0103060A1A0201010000AA") << true << true << 5 << "Kaco HV"
            << "a" << 2 << 1 << 1;
        QTest::newRow("01 03 06 0A 1A 02 01 01 00 LV")
            << f("0103060A1A0201010000AA") << false << true << 5 << "Kaco HV"
            << "26" << 2 << 1 << 1;
        QTest::newRow("code 0x02 on HV") << f("010306020500000000AAAA") << true << true << 0 << "GOODWE LV"
                                         << "5" << 0 << 0 << 0;
        QTest::newRow("code 0x0F") << f("0103060F0500000000AAAA") << true << true << 8 << "Schneider LV"
                                   << "5" << 0 << 0 << 0;
        QTest::newRow("code 0x10") << f("010306100500000000AAAA") << true << true << 7 << "SMA SBS2.5 HV"
                                   << "5" << 0 << 0 << 0;
        QTest::newRow("code 0x11 ignored") << f("010306110500000000AAAA") << true << false << -1 << ""
                                           << "" << -1 << -1 << -1;
        QTest::newRow("index beyond list")
            << f("010306000107090400AAAA") << false << true << 0 << "Fronius HV"
            << "1" << 7 << 9 << 4;
    }

    void readReply()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, hv);
        const Config::ReadDisplay d = Config::decodeReadReply(frame, hv);
        QTEST(d.valid, "valid");
        QTEST(d.inverterIndex, "inverterIndex");
        QTEST(d.inverterName, "name");
        QTEST(d.unitText, "units");
        QTEST(d.batteryIndex, "battery");
        QTEST(d.gridIndex, "grid");
        QTEST(d.phaseIndex, "phase");
    }

    // The frame on the wire, byte for byte. The writer composes lower-case
    // hex text, so codes and counts holding the digit f must survive the
    // conversion. CRCs from an independent bitwise implementation.
    void writeFrameBytes_data()
    {
        QTest::addColumn<QString>("inverter");
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Schneider LV 0x0f, 15 towers, 1 1 1")
            << "Schneider LV"
            << "15" << 1 << 1 << 1
            << QByteArray("\x01\x10\x00\x10\x00\x03\x06\x0f\x0f\x01\x01\x01\x00\xe2\x47", 15);
        QTest::newRow("Schneider LV 0x0f, 15 towers, 2 2 1")
            << "Schneider LV"
            << "15" << 2 << 2 << 1
            << QByteArray("\x01\x10\x00\x10\x00\x03\x06\x0f\x0f\x02\x02\x01\x00\x12\x03", 15);
        // Twelve towers become 0c, after the Schneider code 0f.
        QTest::newRow("Schneider LV 0x0f, 12 towers, 0 0 0")
            << "Schneider LV"
            << "12" << 0 << 0 << 0
            << QByteArray("\x01\x10\x00\x10\x00\x03\x06\x0f\x0c\x00\x00\x00\x00\xf7\xeb", 15);
    }

    void writeFrameBytes()
    {
        QFETCH(QString, inverter);
        QFETCH(QString, units);
        QFETCH(int, battery);
        QFETCH(int, grid);
        QFETCH(int, phase);
        QFETCH(QByteArray, bytes);
        // The leading 0 is the inverter box index; only -1 there counts as no inverter. The
        // inverter code comes from the name.
        const Config::WriteInput input{0, inverter, units, battery, grid, phase};
        QCOMPARE(Config::writeInputError(input), QString());
        // The input is checked first, so the comparison covers only inputs the checker accepts.
        QCOMPARE(Config::writeRequest(input), bytes);
    }

    // Every row breaks exactly one field. A -1 index stands for a list with no current item, and
    // 2.5 and -1 fail as not being whole counts.
    void refusedInput_data()
    {
        QTest::addColumn<int>("inverterIndex");
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("fieldWord");
        QTest::newRow("units abc") << 0 << "abc" << 0 << 0 << 0 << "modules";
        QTest::newRow("units empty") << 0 << "" << 0 << 0 << 0 << "modules";
        QTest::newRow("units 256") << 0 << "256" << 0 << 0 << 0 << "modules";
        QTest::newRow("units 0 (the BMU refuses it)") << 0 << "0" << 0 << 0 << 0 << "modules";
        QTest::newRow("units 65 (more than either family takes)") << 0 << "65" << 0 << 0 << 0 << "modules";
        QTest::newRow("units -1") << 0 << "-1" << 0 << 0 << 0 << "modules";
        QTest::newRow("units 2.5") << 0 << "2.5" << 0 << 0 << 0 << "modules";
        QTest::newRow("no inverter") << -1 << "5" << 0 << 0 << 0 << "inverter";
        QTest::newRow("no battery type") << 0 << "5" << -1 << 0 << 0 << "battery type";
        QTest::newRow("no grid mode") << 0 << "5" << 0 << -1 << 0 << "grid";
        QTest::newRow("no phase") << 0 << "5" << 0 << 0 << -1 << "phase";
    }

    void refusedInput()
    {
        QFETCH(int, inverterIndex);
        QFETCH(QString, units);
        QFETCH(int, battery);
        QFETCH(int, grid);
        QFETCH(int, phase);
        QFETCH(QString, fieldWord);
        // The name stays valid while the index varies, so the -1 index alone must trigger the
        // inverter error.
        const QString error = Config::writeInputError(
            {inverterIndex, QStringLiteral("Fronius HV"), units, battery, grid, phase});
        QVERIFY2(error.contains(fieldWord, Qt::CaseInsensitive), qPrintable(error));
    }

    // The counts the simulated BMU (and the battery) take: 1 to 15 modules in
    // series on HV, 1 to 64 parallel towers on LV.
    void unitBounds_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("units");
        QTest::addColumn<bool>("accepted");
        // The family travels as int in this column and is cast back in unitBounds.
        const int hv = int(Config::Family::HV), lv = int(Config::Family::LV),
                  unknown = int(Config::Family::Unknown);
        QTest::newRow("hv 1") << hv << "1" << true;
        QTest::newRow("hv 15") << hv << "15" << true;
        // Blanks around the number are accepted.
        QTest::newRow("hv ' 7 '") << hv << " 7 " << true;
        QTest::newRow("hv 0") << hv << "0" << false;
        QTest::newRow("hv 16") << hv << "16" << false;
        QTest::newRow("lv 1") << lv << "1" << true;
        QTest::newRow("lv 64") << lv << "64" << true;
        QTest::newRow("lv 0") << lv << "0" << false;
        QTest::newRow("lv 65") << lv << "65" << false;
        // Unknown takes up to 64, like LV, and refuses 0.
        QTest::newRow("unknown 64") << unknown << "64" << true;
        QTest::newRow("unknown 0") << unknown << "0" << false;
    }

    void unitBounds()
    {
        QFETCH(int, family);
        QFETCH(QString, units);
        QFETCH(bool, accepted);
        const QString error =
            Config::writeInputError({0, "Fronius HV", units, 0, 0, 0}, Config::Family(family));
        QCOMPARE(error.isEmpty(), accepted);
        // For these inputs, with every other field valid, the unit check alone gives the same text
        // as the full check.
        QCOMPARE(Config::unitCountError(units, Config::Family(family)), error);
        // A refused count's message names the family's maximum, such as 15 for HV.
        if (!accepted)
            QVERIFY2(error.contains(QString::number(Config::maximumUnitCount(Config::Family(family)))),
                     qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
