/*
 * These tests drive ConfigSnapshot through the Snapshot functions: toJson and fromJson for the
 * file, differences against the live system, restoreRefusal for a target BMU, writeInput feeding
 * Config::writeInputError and Config::writeValues, and fileName. The hv and lv builders are the
 * base of every case. The reader's refusal rows each edit one key of hv's JSON, either at the top
 * or inside a nested object, and expect a reason containing a given fragment. The three registers
 * 0x0010 to 0x0012 pack the inverter code and unit byte, then the battery index and grid mode,
 * then the phase and a reserved low byte.
 */
#include "live/snapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using Snapshot::ConfigSnapshot;

// Registered so that register lists can be QTest columns.
Q_DECLARE_METATYPE(QVector<quint16>)

// Configuration snapshots: the file written and read back, every refusal of
// the reader, the differences with the system and the rules of a restore.
class TestSnapshot : public QObject
{
    Q_OBJECT

    // An HV system: Fronius HV (code 0), module byte 0x25 (two BMS of five
    // modules), RXA, on grid, three phases.
    static ConfigSnapshot hv()
    {
        ConfigSnapshot s;
        // The time is in UTC, and the writer emits it as 2024-05-01T08:30:15Z.
        s.time = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15), Qt::UTC);
        s.serial = QStringLiteral("T03RXA2405150017");
        s.family = Config::Family::HV;
        s.batteryType = QStringLiteral("RXA");
        s.bmuVersion = QStringLiteral("V3.10");
        s.bmsVersion = QStringLiteral("V3.8");
        s.tableVersion = QStringLiteral("V5.0");
        // 0x0025 holds inverter code 0 in its high byte and unit byte 0x25 (high digit 2 BMS, low
        // digit 5 modules). 0x0201 holds battery index 2 (RXA) and grid mode 1 (On Grid). 0x0100
        // holds phase 1 (Three) and a zero reserved byte.
        s.registers = {0x0025, 0x0201, 0x0100};
        return s;
    }

    static ConfigSnapshot lv()
    {
        // Built from hv so that time and firmware versions are shared, and only serial, family,
        // type and registers differ.
        ConfigSnapshot s = hv();
        s.serial = QStringLiteral("T02RYB2301010003");
        s.family = Config::Family::LV;
        s.batteryType = QStringLiteral("RYB");
        s.registers = {0x0703, 0x0000, 0x0000}; // Victron LV, 3 towers, RYB, off grid, single
        return s;
    }

    // Parsing what toJson emits makes each refusal row start from exactly the writer's output.
    static QJsonObject hvObject() { return QJsonDocument::fromJson(Snapshot::toJson(hv())).object(); }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<bool>("isHv");
        QTest::newRow("HV") << true;
        QTest::newRow("LV") << false;
    }
    void roundTrip()
    {
        QFETCH(bool, isHv);
        const ConfigSnapshot s = isHv ? hv() : lv();
        // Every field is compared after a full write and read, so a field the writer drops or the
        // reader ignores fails here.
        const Snapshot::ReadResult r = Snapshot::fromJson(Snapshot::toJson(s));
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(r.snapshot.time, s.time);
        QCOMPARE(r.snapshot.serial, s.serial);
        QCOMPARE(r.snapshot.family, s.family);
        QCOMPARE(r.snapshot.batteryType, s.batteryType);
        QCOMPARE(r.snapshot.bmuVersion, s.bmuVersion);
        QCOMPARE(r.snapshot.bmsVersion, s.bmsVersion);
        QCOMPARE(r.snapshot.tableVersion, s.tableVersion);
        QCOMPARE(r.snapshot.registers, s.registers);
    }

    // The file names the registers as the configuration box does.
    void namesTheRegisters()
    {
        const QJsonObject o = hvObject();
        QCOMPARE(o.value("format").toString(), QStringLiteral("linkwise-configuration-snapshot"));
        QCOMPARE(o.value("version").toInt(), 1);
        QCOMPARE(o.value("time").toString(), QStringLiteral("2024-05-01T08:30:15Z"));
        const QJsonObject registers = o.value("registers").toObject();
        // Registers are keyed by their address as four hex digits and hold plain numbers: 0x0025
        // is 37.
        QCOMPARE(registers.value("0x0010").toInt(), 0x0025);
        QCOMPARE(registers.value("0x0011").toInt(), 0x0201);
        QCOMPARE(registers.value("0x0012").toInt(), 0x0100);
        const QJsonObject c = o.value("configuration").toObject();
        QCOMPARE(c.value("inverter").toString(), QStringLiteral("Fronius HV"));
        // The unit count is text: the low digit of the unit byte 0x25, with the HV caption; the LV
        // caption is "Modules Parallels", as the differences rows show.
        QCOMPARE(c.value("units").toString(), QStringLiteral("5"));
        QCOMPARE(c.value("unitCaption").toString(), QStringLiteral("Modules in Serial"));
        QCOMPARE(c.value("batteryType").toString(), QStringLiteral("RXA"));
        QCOMPARE(c.value("grid").toString(), QStringLiteral("On Grid"));
        QCOMPARE(c.value("phase").toString(), QStringLiteral("Three"));
    }

    // Each row changes one field of a good HV snapshot (an empty key: the
    // raw text given replaces the whole file).
    void refusesWhatIsNoSnapshot_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("reason");
        // A default QJsonValue is undefined; as a row's value it means the key is removed rather
        // than replaced.
        const QJsonValue none;
        QTest::newRow("not JSON") << ""
                                  << "" << none << "serial: T03"
                                  << "not JSON";
        QTest::newRow("empty file") << ""
                                    << "" << none << ""
                                    << "not JSON";
        QTest::newRow("JSON array") << ""
                                    << "" << none << "[1, 2]"
                                    << "no JSON object";
        QTest::newRow("another JSON file") << ""
                                           << "" << none << "{\"serial\": \"T03\"}"
                                           << "no \"format\"";
        // The raw text is empty whenever a key is given, because the bytes then come from the
        // edited object.
        QTest::newRow("version 2") << ""
                                   << "version" << QJsonValue(2) << ""
                                   << "version 2 is not one";
        QTest::newRow("version as text") << ""
                                         << "version" << QJsonValue("1") << ""
                                         << "no format version";
        QTest::newRow("no version") << ""
                                    << "version" << none << ""
                                    << "no format version";
        QTest::newRow("no time") << ""
                                 << "time" << none << ""
                                 << "no text \"time\"";
        QTest::newRow("time not a date") << ""
                                         << "time" << QJsonValue("yesterday") << ""
                                         << "not a date";
        QTest::newRow("no serial") << ""
                                   << "serial" << none << ""
                                   << "no text \"serial\"";
        QTest::newRow("empty serial") << ""
                                      << "serial" << QJsonValue("") << ""
                                      << "\"serial\" is empty";
        // One character over the 19 allowed.
        QTest::newRow("serial of 20 characters") << ""
                                                 << "serial" << QJsonValue("T03RXA24051500170000") << ""
                                                 << "longer than 19";
        QTest::newRow("serial with a line break") << ""
                                                  << "serial" << QJsonValue("T03\nX") << ""
                                                  << "character no serial";
        QTest::newRow("family XV") << ""
                                   << "family" << QJsonValue("XV") << ""
                                   << "neither HV nor LV";
        QTest::newRow("LV family of an HV serial") << ""
                                                   << "family" << QJsonValue("LV") << ""
                                                   << "does not fit its serial";
        QTest::newRow("serial number as a number") << ""
                                                   << "serial" << QJsonValue(3) << ""
                                                   << "no text \"serial\"";
        QTest::newRow("no firmware") << ""
                                     << "firmware" << none << ""
                                     << "firmware has no text \"bmu\"";
        QTest::newRow("no registers") << ""
                                      << "registers" << none << ""
                                      << "has no registers";
        QTest::newRow("register missing") << "registers"
                                          << "0x0011" << none << ""
                                          << "register 0x0011 is missing";
        // 65536 is one above the 16-bit range. The next three rows refuse -1, 1.5 and a number
        // given as text, and each needs only to name the register.
        QTest::newRow("register above 65535") << "registers"
                                              << "0x0010" << QJsonValue(65536) << ""
                                              << "register 0x0010 is missing or not a number";
        QTest::newRow("register negative") << "registers"
                                           << "0x0012" << QJsonValue(-1) << ""
                                           << "0x0012";
        QTest::newRow("register 1.5") << "registers"
                                      << "0x0010" << QJsonValue(1.5) << ""
                                      << "0x0010";
        QTest::newRow("register as text") << "registers"
                                          << "0x0010" << QJsonValue("37") << ""
                                          << "0x0010";
        // The high byte 0x11 is inverter code 17, which is refused, while 0x10 is accepted later
        // as the fallback inverter.
        QTest::newRow("inverter code 0x11") << "registers"
                                            << "0x0010" << QJsonValue(0x1125) << ""
                                            << "inverter code 17";
        QTest::newRow("battery index 3") << "registers"
                                         << "0x0011" << QJsonValue(0x0301) << ""
                                         << "battery type index 3";
        QTest::newRow("grid mode 3") << "registers"
                                     << "0x0011" << QJsonValue(0x0203) << ""
                                     << "grid mode 3";
        QTest::newRow("phase 2") << "registers"
                                 << "0x0012" << QJsonValue(0x0200) << ""
                                 << "phase 2";
        // Setting the reserved low byte of 0x0012 is refused even though the phase byte stays
        // valid.
        QTest::newRow("reserved byte set") << "registers"
                                           << "0x0012" << QJsonValue(0x0101) << ""
                                           << "low byte of register 0x0012";
        QTest::newRow("no names") << ""
                                  << "configuration" << none << ""
                                  << "no configuration names";
        QTest::newRow("name missing") << "configuration"
                                      << "grid" << none << ""
                                      << "configuration has no text \"grid\"";
        // The names must match what the registers decode to; code 0 is Fronius HV, so editing the
        // name alone is refused.
        QTest::newRow("inverter name edited") << "configuration"
                                              << "inverter" << QJsonValue("KOSTAL HV") << ""
                                              << "inverter \"KOSTAL HV\" does not match";
        QTest::newRow("battery name edited") << "configuration"
                                             << "batteryType" << QJsonValue("RXB") << ""
                                             << "batteryType \"RXB\" does not match";
    }
    void refusesWhatIsNoSnapshot()
    {
        QFETCH(QString, object);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, raw);
        QFETCH(QString, reason);
        QByteArray bytes = raw.toUtf8();
        // With no key, the raw text is the whole file as given, which is how invalid JSON and
        // empty files reach the reader.
        if (!key.isEmpty()) {
            QJsonObject o = hvObject();
            // value().toObject() gives a copy, so an edited nested object must be inserted back
            // into o below, or the edit is lost.
            QJsonObject inner = object.isEmpty() ? o : o.value(object).toObject();
            // Undefined or null means the key is removed rather than set.
            if (value.isUndefined() || value.isNull())
                inner.remove(key);
            else
                inner.insert(key, value);
            if (object.isEmpty())
                o = inner;
            else
                o.insert(object, inner);
            bytes = QJsonDocument(o).toJson();
        }
        const Snapshot::ReadResult r = Snapshot::fromJson(bytes);
        QVERIFY(!r.ok);
        // Only the fragment must appear, so the wording around it can change without failing these
        // rows.
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    }

    void differences_data()
    {
        QTest::addColumn<QVector<quint16>>("system");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<int>("systemFamily");
        const int hvFamily = int(Config::Family::HV);
        // Equal registers and family give an empty list.
        QTest::newRow("same") << QVector<quint16>{0x0025, 0x0201, 0x0100} << QStringList() << hvFamily;
        QTest::newRow("inverter") << QVector<quint16>{0x0325, 0x0201, 0x0100}
                                  << QStringList{"Inverter|Fronius HV|KOSTAL HV"} << hvFamily;
        QTest::newRow("modules") << QVector<quint16>{0x0024, 0x0201, 0x0100}
                                 << QStringList{"Modules in Serial|5|4"} << hvFamily;
        QTest::newRow("battery, grid and phase")
            << QVector<quint16>{0x0025, 0x0100, 0x0000}
            << QStringList{"Battery Type|RXA|RXB", "Grid|On Grid|Off Grid", "Phase|Three|Single"} << hvFamily;
        // Only the BMS digit changes, 2 to 1, and it has no named field, so the whole register is
        // listed with both values in hex.
        QTest::newRow("only the BMS digit of the unit byte")
            << QVector<quint16>{0x0015, 0x0201, 0x0100} << QStringList{"Register 0x0010|0x0025|0x0015"}
            << hvFamily;
        // Each side in its own family's names: the snapshot's battery index 2
        // is RXA, not the LV list's RYA, and its unit count the low digit.
        QTest::newRow("an HV snapshot against an LV system")
            << QVector<quint16>{0x0203, 0x0001, 0x0000}
            << QStringList{"Inverter|Fronius HV|GOODWE LV", "Modules Parallels|5|3", "Battery Type|RXA|RYB",
                           "Phase|Three|Single"}
            << int(Config::Family::LV);
    }
    void differences()
    {
        QFETCH(QVector<quint16>, system);
        QFETCH(QStringList, found);
        QFETCH(int, systemFamily);
        ConfigSnapshot now = hv();
        now.registers = system;
        // Only the registers and the family differ from hv(), so every difference found comes from
        // them. The list is compared in order, so the order of the names matters as well.
        now.family = Config::Family(systemFamily);
        QStringList got;
        for (const Snapshot::Difference &d : Snapshot::differences(hv(), now))
            got << d.name + '|' + d.snapshot + '|' + d.system;
        QCOMPARE(got, found);
    }

    void restoreRefusal_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("reason");
        // The same serial and family give an empty refusal, which means the restore may go ahead.
        QTest::newRow("the same BMU") << "T03RXA2405150017" << int(Config::Family::HV) << "";
        QTest::newRow("another HV BMU")
            << "T03RXA2405150018" << int(Config::Family::HV)
            << "taken of BMU T03RXA2405150017, not of this one (T03RXA2405150018)";
        QTest::newRow("an LV system")
            << "T02RYB2301010003" << int(Config::Family::LV) << "of an HV system; this system is LV";
        // An empty serial with an unknown family is refused for the family.
        QTest::newRow("no family known") << "" << int(Config::Family::Unknown) << "of no known family";
    }
    void restoreRefusal()
    {
        QFETCH(QString, serial);
        QFETCH(int, family);
        QFETCH(QString, reason);
        const QString refusal = Snapshot::restoreRefusal(hv(), serial, Config::Family(family));
        if (reason.isEmpty())
            QCOMPARE(refusal, QString());
        else
            QVERIFY2(refusal.contains(reason), qPrintable(refusal));
    }

    // The write of a restore puts back every register bit the BMU takes
    // from a write and passes the validation of any setting; an HV BMU adds
    // its BMS count as the unit byte's high digit itself.
    void writeInputGivesTheRegisters_data()
    {
        QTest::addColumn<bool>("isHv");
        QTest::addColumn<QVector<quint16>>("registers");
        QTest::addColumn<QVector<quint16>>("written"); // empty: the write is refused
        QTest::newRow("HV, two BMS of five modules")
            << true << QVector<quint16>{0x0025, 0x0201, 0x0100} << QVector<quint16>{0x0005, 0x0201, 0x0100};
        QTest::newRow("HV, fallback inverter, 15 modules")
            << true << QVector<quint16>{0x101F, 0x0102, 0x0000} << QVector<quint16>{0x100F, 0x0102, 0x0000};
        QTest::newRow("LV, three towers")
            << false << QVector<quint16>{0x0703, 0x0000, 0x0000} << QVector<quint16>{0x0703, 0x0000, 0x0000};
        QTest::newRow("LV, 64 towers")
            << false << QVector<quint16>{0x0F40, 0x0002, 0x0100} << QVector<quint16>{0x0F40, 0x0002, 0x0100};
        // Counts no BMU takes load, but are not written back.
        QTest::newRow("LV, unit byte 255")
            << false << QVector<quint16>{0x0FFF, 0x0002, 0x0100} << QVector<quint16>{};
        QTest::newRow("HV, no modules")
            << true << QVector<quint16>{0x0020, 0x0201, 0x0100} << QVector<quint16>{};
    }
    void writeInputGivesTheRegisters()
    {
        QFETCH(bool, isHv);
        QFETCH(QVector<quint16>, registers);
        QFETCH(QVector<quint16>, written);
        ConfigSnapshot s = isHv ? hv() : lv();
        s.registers = registers;
        const Config::WriteInput in = Snapshot::writeInput(s);
        // The input is validated against the snapshot's own family.
        const QString error = Config::writeInputError(in, s.family);
        if (written.isEmpty()) {
            // Only the start of the message is matched, so the upper bound it names is left free.
            QVERIFY2(error.contains(QStringLiteral("must be a whole number from 1 to")), qPrintable(error));
            return;
        }
        QCOMPARE(error, QString());
        // The expected values are exactly what a write sends, so they can differ from the
        // snapshot's registers, as the HV rows show.
        QCOMPARE(Config::writeValues(in), written);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("serial") << "T03RXA2405150017"
                                << "T03RXA2405150017-20240501-083015.json";
        // A slash becomes an underscore, while a blank stays.
        QTest::newRow("slash replaced, blank kept") << "T03/RX A"
                                                    << "T03_RX A-20240501-083015.json";
        // A leading Windows device name gets an underscore prefix.
        QTest::newRow("a device name of Windows") << "CON.T03"
                                                  << "_CON.T03-20240501-083015.json";
        // An empty serial is named unknown.
        QTest::newRow("none") << ""
                              << "unknown-20240501-083015.json";
    }
    void fileName()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        // The time is local, and the name shows it as date-time, 20240501-083015, after the
        // serial.
        const QDateTime local(QDate(2024, 5, 1), QTime(8, 30, 15), Qt::LocalTime);
        QCOMPARE(Snapshot::fileName(serial, local), name);
    }
};

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
