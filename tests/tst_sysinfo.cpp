// Decoding of the 81-byte system information block and the overview texts.
#include "live/infoblock.h"
#include "live/overviewtext.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Builds a block the way the BMU lays it out: header 01 03 CC, registers
// 0x0000..0x0012 from byte 3, registers 0x0500..0x0513 from byte 41.
class BlockBuilder
{
public:
    // Starts from 81 zero bytes, so every register not set later reads as 0; registers
    // 0x0000..0x0012 take bytes 3..40 and 0x0500..0x0513 take bytes 41..80.
    BlockBuilder() : m_block(81, '\0')
    {
        m_block[0] = 0x01;
        m_block[1] = 0x03;
        m_block[2] = char(0xCC);
    }
    // Writes one 16-bit register big-endian at its place in the block, e.g. 0x0504 lands at 41 +
    // 2*4 = 49, and 0xFF9C gives byte 49 = 0xFF and byte 50 = 0x9C; address 0x0010 lands at 3 + 32
    // = 35.
    BlockBuilder &reg(int address, int value)
    {
        const int pos = address >= 0x0500 ? 41 + 2 * (address - 0x0500) : 3 + 2 * address;
        m_block[pos] = char(value >> 8);
        m_block[pos + 1] = char(value & 0xFF);
        return *this;
    }
    // Fills bytes 3..22, the first ten registers, with up to 20 characters padded with zeros;
    // longer text is cut at 20.
    BlockBuilder &serial(const QByteArray &text)
    {
        for (int i = 0; i < 20; ++i)
            m_block[3 + i] = i < text.size() ? text.at(i) : '\0';
        return *this;
    }
    // "0x0504=0xFF9C 0x0510=5120"
    BlockBuilder &regs(const QString &assignments)
    {
        // Each token must have the form address=value; base 0 lets both take a 0x prefix for hex
        // or plain decimal, so "0x0510=5120" writes 5120 at 0x0510.
        for (const QString &a : assignments.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList kv = a.split(QLatin1Char('='));
            reg(kv.at(0).toInt(nullptr, 0), kv.at(1).toInt(nullptr, 0));
        }
        return *this;
    }
    QByteArray bytes() const { return m_block; }

private:
    QByteArray m_block;
};

// Decodes the block once into identity and live texts and picks the one a data row names; the
// warnings become a single string joined with '|', so a row can compare several lines at once.
QString field(const QString &name, const QByteArray &block)
{
    const OverviewText::Identity id = OverviewText::identity(block);
    const OverviewText::LiveValues v = OverviewText::liveValues(block);
    const QMap<QString, QString> fields = {
        {"serial", id.serial},      {"bmu", id.bmuVersion},
        {"bms", id.bmsVersion},     {"inverter", id.inverterName},
        {"bmsCount", id.bmsCount},  {"modules", id.moduleCount},
        {"type", id.batteryType},   {"grid", id.grid},
        {"phase", id.phase},        {"soc", v.socText},
        {"maxCell", v.maxCellText}, {"minCell", v.minCellText},
        {"current", v.currentText}, {"status", v.statusText},
        {"battery", v.batteryText}, {"maxTemp", v.maxTempText},
        {"minTemp", v.minTempText}, {"temp", v.tempText},
        {"table", v.tableVersion},  {"output", v.outputText},
        {"power", v.powerText},     {"warnings", InfoBlock::warningLines(v.warnings).join(QLatin1Char('|'))},
    };
    // A misspelled name stops debug builds here; otherwise value() would give an empty string,
    // which some rows expect.
    Q_ASSERT(fields.contains(name));
    return fields.value(name);
}

} // namespace

// Checks decoding of the system information block field by field through OverviewText and
// InfoBlock, plus the serial, short and partial blocks, the BMS lists and the refresh time text.
class TestSysInfo : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test, so each text below is checked under a locale whose default
    // formatting differs from the expected full stop.
    void initTestCase()
    {
        // Decimal comma: the texts must keep their full stop.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Each row gives the serial that fills registers 0x0000..0x0009, register assignments, the
    // field read and its expected text; hv starts T03 and lv starts T02, which changes how some
    // registers are read.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("regs");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        const QByteArray hv = "T03ABC123";
        const QByteArray lv = "T02XYZ789";
        // Register 0x0504 is signed tenths of an ampere: 0xFF9C is -100, shown as 10.0 A and
        // Charging; 0x0064 is +100, shown as DisCharging; zero also counts as DisCharging; 0xFFFB
        // is -5, shown as 0.5 A.
        QTest::newRow("current 0xFF9C") << hv << "0x0504=0xFF9C"
                                        << "current"
                                        << "Current:10.0A";
        QTest::newRow("current 0xFF9C direction") << hv << "0x0504=0xFF9C"
                                                  << "status"
                                                  << "Charging";
        QTest::newRow("current 0x0064") << hv << "0x0504=0x0064"
                                        << "current"
                                        << "Current:10.0A";
        QTest::newRow("current 0x0064 direction") << hv << "0x0504=0x0064"
                                                  << "status"
                                                  << "DisCharging";
        QTest::newRow("current 0x0000") << hv << "0x0504=0x0000"
                                        << "current"
                                        << "Current:0.0A";
        QTest::newRow("current 0x0000 direction") << hv << "0x0504=0x0000"
                                                  << "status"
                                                  << "DisCharging";
        QTest::newRow("current 0xFFFB") << hv << "0x0504=0xFFFB"
                                        << "current"
                                        << "Current:0.5A";
        // Temperatures are signed whole degrees: 0xFFFB reads -5 and 0x8000 reads the lowest
        // value, -32768.
        QTest::newRow("max temp 0xFFFB") << hv << "0x0506=0xFFFB"
                                         << "maxTemp"
                                         << "-5℃";
        QTest::newRow("min temp 0x8000") << hv << "0x0507=0x8000"
                                         << "minTemp"
                                         << "-32768℃";
        QTest::newRow("temp 0x0019") << hv << "0x0508=0x0019"
                                     << "temp"
                                     << "25℃";
        QTest::newRow("warnings 0x0000") << hv << "0x050D=0x0000"
                                         << "warnings"
                                         << "";
        // Several bits give several lines in bit order: 0x8001 sets bits 0 and 15.
        QTest::newRow("warnings 0x8001") << hv << "0x050D=0x8001"
                                         << "warnings"
                                         << "Battery Over Voltage;|Current Sensor Failure;";
        QTest::newRow("warnings 0x0003") << hv << "0x050D=0x0003"
                                         << "warnings"
                                         << "Battery Over Voltage;|Battery Under Voltage;";
        // Every bit of the warning word on its own, with the text the BMU
        // documents for it.
        const struct
        {
            int bit;
            const char *text;
        } warningBits[] = {
            {0, "Battery Over Voltage;"},
            {1, "Battery Under Voltage;"},
            {2, "Cell Over Voltage;"},
            {3, "Cell Under Voltage;"},
            {4, "Voltage Sensor Failure;"},
            {5, "Temperature Sensor Failure;"},
            {6, "High Temperature Discharging (Cells);"},
            {7, "Low Temperature Discharging (Cells);"},
            {8, "High Temperature Charging (Cells);"},
            {9, "Low Temperature Charging (Cells);"},
            {10, "Over Current Discharging;"},
            {11, "Over Current Charging;"},
            {12, "Main circuit Failure;"},
            {13, "Short Current Alarm;"},
            {14, "Cells ImBalance;"},
            {15, "Current Sensor Failure;"},
        };
        // Builds the word from the bit, e.g. bit 5 gives 1 << 5 = 32, padded to "0020" in hex and
        // upper-cased to "0x0020", so the row is named "warnings 0x0020 (bit 5)".
        for (const auto &w : warningBits) {
            const QString word = QStringLiteral("0x") +
                                 QStringLiteral("%1").arg(1u << w.bit, 4, 16, QLatin1Char('0')).toUpper();
            QTest::addRow("warnings %s (bit %d)", qPrintable(word), w.bit)
                << hv << QStringLiteral("0x050D=") + word << "warnings" << QString::fromLatin1(w.text);
        }
        // The low byte of 0x0010 is read by serial: with T03 its high nibble is the BMS count and
        // its low nibble the module count, each shown as a hex digit (0x2A gives 2 and a); with
        // T02 the whole byte is the count in decimal (0x2A gives 42, 0xA2 gives 162) and modules
        // stay empty.
        QTest::newRow("units 0x35 T03 bms") << hv << "0x0010=0x0035"
                                            << "bmsCount"
                                            << "3";
        QTest::newRow("units 0x35 T03 modules") << hv << "0x0010=0x0035"
                                                << "modules"
                                                << "5";
        QTest::newRow("units 0x35 T02 bms") << lv << "0x0010=0x0035"
                                            << "bmsCount"
                                            << "53";
        QTest::newRow("units 0x35 T02 modules") << lv << "0x0010=0x0035"
                                                << "modules"
                                                << "";
        QTest::newRow("units 0x2A T03 bms") << hv << "0x0010=0x002A"
                                            << "bmsCount"
                                            << "2";
        QTest::newRow("units 0x2A T03 modules") << hv << "0x0010=0x002A"
                                                << "modules"
                                                << "a";
        QTest::newRow("units 0xA2 T03 bms") << hv << "0x0010=0x00A2"
                                            << "bmsCount"
                                            << "a";
        QTest::newRow("units 0x2A T02 bms") << lv << "0x0010=0x002A"
                                            << "bmsCount"
                                            << "42";
        QTest::newRow("units 0xA2 T02 bms") << lv << "0x0010=0x00A2"
                                            << "bmsCount"
                                            << "162";
        QTest::newRow("units 0x05 T03 bms") << hv << "0x0010=0x0005"
                                            << "bmsCount"
                                            << "0";
        QTest::newRow("units 0x05 T03 modules") << hv << "0x0010=0x0005"
                                                << "modules"
                                                << "5";
        // The high byte of 0x000F picks the running BMU version: 2 takes 0x000C with suffix A, 1
        // takes 0x000D with suffix B; each register reads major from its high byte and minor from
        // its low byte, so 0x030A is V3.10.
        QTest::newRow("running section 2") << hv << "0x000C=0x030A 0x000D=0x0405 0x000F=0x0200"
                                           << "bmu"
                                           << "V3.10-A";
        QTest::newRow("running section 1") << hv << "0x000C=0x030A 0x000D=0x0405 0x000F=0x0100"
                                           << "bmu"
                                           << "V4.5-B";
        // The low byte of 0x000F gives the BMS version's suffix: 0 gives A, 1 gives B, on the
        // version from 0x000E.
        QTest::newRow("bms section 1") << hv << "0x000E=0x0102 0x000F=0x0001"
                                       << "bms"
                                       << "V1.2-B";
        QTest::newRow("bms section 0") << hv << "0x000E=0x0102 0x000F=0x0000"
                                       << "bms"
                                       << "V1.2-A";
        // The inverter is the high byte of 0x0010; 0x10 and 0xFF both give the same name.
        QTest::newRow("inverter 0x0A") << hv << "0x0010=0x0A00"
                                       << "inverter"
                                       << "Kaco HV";
        QTest::newRow("inverter 0x0F") << hv << "0x0010=0x0F00"
                                       << "inverter"
                                       << "Schneider LV";
        QTest::newRow("inverter 0x10") << hv << "0x0010=0x1000"
                                       << "inverter"
                                       << "SMA SBS2.5 HV";
        QTest::newRow("inverter 0xFF") << hv << "0x0010=0xFF00"
                                       << "inverter"
                                       << "SMA SBS2.5 HV";
        // The high byte of 0x0011 names the battery type, with different names for the same code
        // under T03 and T02.
        QTest::newRow("type 0 HV") << hv << "0x0011=0x0000"
                                   << "type"
                                   << "RXC";
        QTest::newRow("type 1 HV") << hv << "0x0011=0x0100"
                                   << "type"
                                   << "RXB";
        QTest::newRow("type 7 HV") << hv << "0x0011=0x0700"
                                   << "type"
                                   << "RXA";
        QTest::newRow("type 0 LV") << lv << "0x0011=0x0000"
                                   << "type"
                                   << "RYB";
        QTest::newRow("type 1 LV") << lv << "0x0011=0x0100"
                                   << "type"
                                   << "RYC";
        QTest::newRow("type 2 LV") << lv << "0x0011=0x0200"
                                   << "type"
                                   << "RYA";
        // The grid mode is the low byte of 0x0011, the same register as the type.
        QTest::newRow("grid 0") << hv << "0x0011=0x0000"
                                << "grid"
                                << "OFF GRID";
        QTest::newRow("grid 1") << hv << "0x0011=0x0001"
                                << "grid"
                                << "ON GRID";
        QTest::newRow("grid 2") << hv << "0x0011=0x0002"
                                << "grid"
                                << "BACK UP";
        // The phase is the high byte of 0x0012: 0 gives Single, 5 gives Three.
        QTest::newRow("phase 0") << hv << "0x0012=0x0000"
                                 << "phase"
                                 << "Single";
        QTest::newRow("phase 5") << hv << "0x0012=0x0500"
                                 << "phase"
                                 << "Three";
        QTest::newRow("soc 100") << hv << "0x0500=100"
                                 << "soc"
                                 << "SOC:100%";
        // Cell, battery and output voltages are unsigned hundredths of a volt: 5120 gives 51.20 V
        // and 0xFFFF gives 655.35 V.
        QTest::newRow("max cell 5120") << hv << "0x0501=5120"
                                       << "maxCell"
                                       << "51.20V";
        QTest::newRow("min cell 305") << hv << "0x0502=305"
                                      << "minCell"
                                      << "3.05V";
        QTest::newRow("battery 0xFFFF") << hv << "0x0505=0xFFFF"
                                        << "battery"
                                        << "Bat:655.35V";
        QTest::newRow("table 0x030A") << hv << "0x050E=0x030A"
                                      << "table"
                                      << "V3.10";
        QTest::newRow("output 5120") << hv << "0x0510=5120"
                                     << "output"
                                     << "Output:51.20V";
        // Power is the size of the current times the output voltage: 10.0 A x 51.20 V = 512.00 W;
        // 12.3 A x 51.23 V = 630.129, rounded to 630.13; 0.5 A x 0.01 V = 0.005, shown as 0.01.
        QTest::newRow("power 0xFF9C x 5120") << hv << "0x0504=0xFF9C 0x0510=5120"
                                             << "power"
                                             << "Power:512.00W";
        QTest::newRow("power 0x007B x 5123") << hv << "0x0504=0x007B 0x0510=5123"
                                             << "power"
                                             << "Power:630.13W";
        QTest::newRow("power 0x0005 x 1") << hv << "0x0504=0x0005 0x0510=1"
                                          << "power"
                                          << "Power:0.01W";
        QTest::newRow("power 0x0000") << hv << "0x0504=0x0000 0x0510=5120"
                                      << "power"
                                      << "Power:0.00W";
    }

    // Registers a row does not name stay zero, and the serial goes in before the assignments.
    void decode()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, regs);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QByteArray block = BlockBuilder().serial(serial).regs(regs).bytes();
        QCOMPARE(::field(field, block), expected);
    }

    // The serial is the first 20 bytes of the block read as text up to the first zero byte.
    void serialNumber_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ends at zero") << QByteArray("T03AB\0XYZ", 9) << "T03AB";
        // Twenty characters with no zero after them: only the first 19 come out.
        QTest::newRow("19 characters, 20th dropped")
            << QByteArray("T0312345678901234567") << "T031234567890123456";
        // An empty serial leaves all 20 bytes zero, so the text is empty.
        QTest::newRow("empty") << QByteArray() << "";
    }

    void serialNumber()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        QCOMPARE(InfoBlock::serialNumber(BlockBuilder().serial(raw).bytes()), expected);
    }

    // All bytes are 0xFF, so a zero result can only come from a position past the end.
    void shortBlockReadsZeros()
    {
        // Only the second reply's 40 bytes arrived: positions beyond the end
        // decode as 0 and nothing reads outside the block.
        const QByteArray block(40, char(0xFF));
        QCOMPARE(InfoBlock::byteAt(block, 67), quint8(0));
        // The output register 0x0510 sits at byte 41 + 32 = 73, past the 40 bytes, so it decodes
        // as 0.
        QCOMPARE(OverviewText::liveValues(block).outputText, QStringLiteral("Output:0.00V"));
        // An empty block still gives texts, with every value read as 0.
        QCOMPARE(OverviewText::liveValues(QByteArray()).socText, QStringLiteral("SOC:0%"));
    }

    // The frame is 3 header bytes, 50 data bytes (0x32) and 2 CRC bytes, 55 in all.
    void secondPartOfReply()
    {
        // 01 03 32, 25 registers, CRC: the block keeps registers 0x0500..0x0513.
        QByteArray frame = QByteArray::fromHex("010332");
        for (int i = 0; i < 50; ++i)
            frame.append(char(i));
        frame.append("\x12\x34", 2);
        // Only the first 40 data bytes, registers 0x0500..0x0513, are kept; the header, data bytes
        // 40..49 and the CRC are left out, so byte i of the part is data byte i.
        const QByteArray part = InfoBlock::secondPart(frame);
        QCOMPARE(part.size(), 40);
        QCOMPARE(int(part.at(0)), 0);
        QCOMPARE(int(part.at(39)), 39);
    }

    // A label that is not a positive number, here a hex digit, zero or empty, gives no BMS items,
    // and the history list still begins with the BMU.
    void bmsLists_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("bms");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("3") << "3" << QStringList{"BMS1", "BMS2", "BMS3"}
                           << QStringList{"BMU", "BMS1", "BMS2", "BMS3"};
        QTest::newRow("a") << "a" << QStringList{} << QStringList{"BMU"};
        QTest::newRow("0") << "0" << QStringList{} << QStringList{"BMU"};
        QTest::newRow("empty") << "" << QStringList{} << QStringList{"BMU"};
    }

    void bmsLists()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, bms);
        QFETCH(QStringList, history);
        const int n = OverviewText::bmsCount(label);
        QCOMPARE(OverviewText::bmsItems(n), bms);
        QCOMPARE(OverviewText::historySources(n), history);
    }

    // The time text is padded with eight leading spaces, and each field is zero-filled, so 9:05:02
    // shows as 09:05:02.
    void refreshTime()
    {
        const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 2));
        QCOMPARE(OverviewText::refreshTimeText(when), QStringLiteral("        2024-03-07 09:05:02"));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
