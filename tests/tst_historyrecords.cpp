// Record decoders of the device logs: page cutting, BMU and BMS live pages,
// and the detail texts of translated log rows.
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historypage.h"
#include "link/hexcommand.h"
#include "link/mailbox.h"

#include <QFile>
#include <QtTest>

namespace {

// Turns hex text into bytes, so records and frames can be written as hex strings.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A 30-byte record: code, six date bytes, data (zero-filled to 23 bytes).
QByteArray record(int code, const QByteArray &date, const QByteArray &data)
{
    // Builds a 30-byte record in which longer date or data is cut to 6 and 23 bytes and shorter
    // ones are zero-padded; record(2, someDate, hex("01")) gives 02, the six date bytes, 01 and
    // then 22 zero bytes.
    QByteArray r;
    r.append(char(code));
    r.append(date.left(6).leftJustified(6, '\0'));
    r.append(data.left(23).leftJustified(23, '\0'));
    return r;
}

// A page holding the given records first and empty (all-zero) records after.
QByteArray page(const QVector<QByteArray> &records)
{
    // Records are concatenated and padded with zeros to HistoryPage::PageSize; the padding decodes
    // as empty records, so the decoders still produce a row for every slot.
    QByteArray p;
    for (const QByteArray &r : records)
        p.append(r);
    return p.leftJustified(HistoryPage::PageSize, '\0');
}

// Decodes as "2024-12-31 23:59:59": the bytes are plain binary rather than BCD, 0x18 being 24
// added to the year 2000.
const QByteArray someDate = hex("180c1f173b3b");

QStringList blank(int n)
{
    // n empty strings, for detail rows where only some of the 14 columns carry text.
    return QVector<QString>(n).toList();
}

QString testData(const char *name)
{
    // Test data files are looked up in the directory named by the LW_TEST_DATA environment
    // variable.
    return qEnvironmentVariable("LW_TEST_DATA") + QLatin1Char('/') + name;
}

} // namespace

// Pure decoder tests with no network or window involved, hence QTEST_GUILESS_MAIN at the end.
class TestHistoryRecords : public QObject
{
    Q_OBJECT
private slots:
    // Where a log ends: the BMU hands out erased records past its last one.
    void logEndsIn_data()
    {
        // A 600-byte page is 20 records of 30 bytes, the last one at offset 570. In these rows the
        // log ends when that last slot is all 0xFF or all zero, when the page is shorter than 600
        // bytes, or when it is empty; one non-FF byte in the last slot, or an erased first record,
        // does not end it.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("ends");
        QByteArray full(600, '\x11');
        QTest::newRow("twenty records") << full << false;
        QByteArray erasedLast = full;
        erasedLast.replace(570, 30, QByteArray(30, '\xFF'));
        QTest::newRow("last record erased") << erasedLast << true;
        QByteArray blankLast = full;
        blankLast.replace(570, 30, QByteArray(30, '\0'));
        QTest::newRow("last record blank") << blankLast << true;
        QByteArray almostErased = erasedLast;
        almostErased[599] = '\x00';
        QTest::newRow("last record partly FF") << almostErased << false;
        QByteArray erasedFirst = full;
        erasedFirst.replace(0, 30, QByteArray(30, '\xFF'));
        QTest::newRow("only the first record erased") << erasedFirst << false;
        QTest::newRow("short page") << full.left(599) << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("all erased") << QByteArray(600, '\xFF') << true;
    }
    void logEndsIn()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, ends);
        // The global scope operator is needed because this slot has the same name as the function
        // under test.
        QCOMPARE(::logEndsIn(page), ends);
    }

    void quantity_data();
    void quantity();
    void pageRequest_data();
    void pageRequest();
    void readyFlag_data();
    void readyFlag();
    void chunks_data();
    void chunks();

    void goldenBmuPage();
    void bmuLiveRow_data();
    void bmuLiveRow();

    void bmuDetailsHv_data();
    void bmuDetailsHv();
    void bmuDetailsLv_data();
    void bmuDetailsLv();

    void bmsLiveRow_data();
    void bmsLiveRow();
    void bmsEventRows_data();
    void bmsEventRows();
    void bmsWords();
    void warningBits_data();
    void warningBits();
    void bmsDetails_data();
    void bmsDetails();
};

void TestHistoryRecords::quantity_data()
{
    // Pages are records divided by 20 and rounded up; text that is not a plain unsigned number
    // fitting 32 bits gives 0 pages.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pages");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("leading blank") << " 5" << 0;
    QTest::newRow("trailing letter") << "5a" << 0;
    QTest::newRow("minus") << "-20" << 0;
    QTest::newRow("4294967296") << "4294967296" << 0;
    QTest::newRow("far too large") << "123456789012345678901234567890" << 0;
    // 1 to 20 records fit one page and 21 need two; leading zeros are accepted, so "0060" is 60
    // records and 3 pages.
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("20") << "20" << 1;
    QTest::newRow("21") << "21" << 2;
    QTest::newRow("40") << "40" << 2;
    QTest::newRow("leading zeros") << "0060" << 3;
    // The largest 32-bit value still parses: 4294967295 / 20 = 214748364.75, rounded up to
    // 214748365.
    QTest::newRow("4294967295") << "4294967295" << 214748365;
}

void TestHistoryRecords::quantity()
{
    QFETCH(QString, text);
    QFETCH(int, pages);
    QCOMPARE(historyPagesFor(text), pages);
}

void TestHistoryRecords::pageRequest_data()
{
    // Each row pairs a device number with the full select frame; the device fills the two bytes
    // before 8100, high byte first (64 becomes 0040), and the last two bytes are the CRC.
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("bytes");
    // CRCs computed independently of this code base.
    QTest::newRow("BMU") << 0 << hex("011005a000020400008100a6d7");
    QTest::newRow("BMS3") << 3
                          << hex("011005a000020400038100"
                                 "56d7");
    QTest::newRow("BMS64") << 64 << hex("011005a000020400408100a703");
}

void TestHistoryRecords::pageRequest()
{
    QFETCH(int, device);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Mailbox::selectRequest(Mailbox::HistoryPage, quint16(device)), bytes);
}

void TestHistoryRecords::readyFlag_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("ready");
    // Only the register-read reply carrying 8801 counts as ready; 8800 and 0001 each differ in one
    // byte and are not ready, and neither a write echo nor a frame too short to hold data is
    // ready.
    QTest::newRow("8801") << hex("0103028801c000") << true;
    QTest::newRow("8800") << hex("0103028800c000") << false;
    QTest::newRow("0001") << hex("0103020001c000") << false;
    QTest::newRow("write echo") << hex("011005a00002c000") << false;
    QTest::newRow("too short") << hex("010302") << false;
}

void TestHistoryRecords::readyFlag()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, ready);
    QCOMPARE(historyPageReady(frame), ready);
}

void TestHistoryRecords::chunks_data()
{
    // Steps 1 to 5 cut a 600-byte page into four 128-byte chunks and an 88-byte tail (4 × 128 + 88
    // = 600); steps 0 and 6 fall outside that range and give nothing.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("size");
    QTest::newRow("step 0") << 0 << 0;
    QTest::newRow("step 1") << 1 << 128;
    QTest::newRow("step 4") << 4 << 128;
    QTest::newRow("step 5") << 5 << 88;
    QTest::newRow("step 6") << 6 << 0;
}

void TestHistoryRecords::chunks()
{
    QFETCH(int, step);
    QFETCH(int, size);
    // 01 03 82, a sequence register, 128 data bytes counting up, CRC.
    QByteArray frame = hex("010382ffff");
    // The data bytes count up from 0, so a chunk's first and last byte show exactly where it was
    // cut.
    for (int i = 0; i < 128; ++i)
        frame.append(char(i));
    frame.append(hex("abcd"));
    const QByteArray chunk = historyChunk(frame, step);
    QCOMPARE(chunk.size(), size);
    if (size > 0) {
        // A non-empty chunk starts at the first data byte after the two sequence bytes and stops
        // before the CRC; step 5 takes only the first 88 data bytes.
        QCOMPARE(quint8(chunk.front()), quint8(0));
        QCOMPARE(quint8(chunk.back()), quint8(size - 1));
    }
}

void TestHistoryRecords::goldenBmuPage()
{
    // bmu_page.bin holds one raw page and bmu_page_rows.txt its 20 expected rows, one per line
    // with tab-separated columns.
    QFile bin(testData("bmu_page.bin"));
    QVERIFY(bin.open(QIODevice::ReadOnly));
    const QByteArray p = bin.readAll();
    QCOMPARE(p.size(), HistoryPage::PageSize);
    QFile golden(testData("bmu_page_rows.txt"));
    QVERIFY(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines =
        QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 20);

    const TextRows rows = decodeBmuHistoryPage(p, QStringLiteral("T02A1234567890"));
    QCOMPARE(rows.size(), 20);
    for (int k = 0; k < rows.size(); ++k) {
        // Each row has date, code, name and data hex; the hex column is 69 characters, three ("hh
        // ") for each of the 23 data bytes.
        QCOMPARE(rows[k].size(), 4);
        QCOMPARE(rows[k].join(QLatin1Char('\t')), lines[k]);
        QCOMPARE(rows[k][3].size(), 69);
    }
    // The golden page holds a code-2 record with d0 != 0: on an HV system
    // only its name changes.
    const TextRows hv = decodeBmuHistoryPage(p, QStringLiteral("T03B0000000001"));
    QCOMPARE(hv[2][2], QStringLiteral("Events appear"));
    // Every other row stays the same, as row 1 shows.
    QCOMPARE(hv[1], rows[1]);
}

void TestHistoryRecords::bmuLiveRow_data()
{
    // Each row is one record placed first on an otherwise empty page, the serial given to the
    // decoder, and the expected date, code text and name.
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    const QString lv = QStringLiteral("T02XYZ");
    const QString hv = QStringLiteral("T03XYZ");
    // Codes 0 to 2 are shown with two digits ("00", "01", "02"), while codes from 3 up are shown
    // in plain decimal ("3", "120").
    QTest::newRow("code 0, 2024-12-31 23:59:59")
        << record(0, hex("180c1f173b3b"), {}) << lv << "2024-12-31 23:59:59"
        << "00"
        << "Power ON";
    // Date bytes 0a 0c 0d 0e 0f 10 read as binary 10, 12, 13, 14, 15 and 16, giving 2010-12-13
    // 14:15:16.
    QTest::newRow("date not BCD") << record(1, hex("0a0c0d0e0f10"), {}) << lv << "2010-12-13 14:15:16"
                                  << "01"
                                  << "Power OFF";
    QTest::newRow("code 3") << record(3, someDate, {}) << lv << "2024-12-31 23:59:59"
                            << "3"
                            << "No Defined";
    QTest::newRow("code 8") << record(8, someDate, {}) << lv << "2024-12-31 23:59:59"
                            << "8"
                            << "No Defined";
    QTest::newRow("code 9") << record(9, someDate, {}) << lv << "2024-12-31 23:59:59"
                            << "9"
                            << "No Defined";
    QTest::newRow("code 10") << record(10, someDate, {}) << lv << "2024-12-31 23:59:59"
                             << "10"
                             << "No Defined";
    QTest::newRow("code 120") << record(120, someDate, {}) << lv << "2024-12-31 23:59:59"
                              << "120"
                              << "Parameters table updating done";
    // For code 2 the name depends on the serial and on d0: a serial starting with upper-case "T03"
    // gives "Events disappear" or "Events appear" from d0, and any other serial, lower case or
    // empty, gives "Events record".
    QTest::newRow("code 2, d0 0, T03") << record(2, someDate, hex("00")) << hv << "2024-12-31 23:59:59"
                                       << "02"
                                       << "Events disappear";
    QTest::newRow("code 2, d0 1, T03") << record(2, someDate, hex("01")) << hv << "2024-12-31 23:59:59"
                                       << "02"
                                       << "Events appear";
    QTest::newRow("code 2, d0 0, T02") << record(2, someDate, hex("00")) << lv << "2024-12-31 23:59:59"
                                       << "02"
                                       << "Events record";
    QTest::newRow("code 2, d0 0, t03 lower case") << record(2, someDate, hex("00")) << "t03XYZ"
                                                  << "2024-12-31 23:59:59"
                                                  << "02"
                                                  << "Events record";
    QTest::newRow("code 2, d0 0, no serial") << record(2, someDate, hex("00")) << ""
                                             << "2024-12-31 23:59:59"
                                             << "02"
                                             << "Events record";
    QTest::newRow("code 255") << record(255, someDate, {}) << lv << "2024-12-31 23:59:59"
                              << "255"
                              << "No Defined";
    QTest::newRow("code 39") << record(39, someDate, {}) << lv << "2024-12-31 23:59:59"
                             << "39"
                             << "BCU Hardware failt";
}

void TestHistoryRecords::bmuLiveRow()
{
    QFETCH(QByteArray, rec);
    QFETCH(QString, serial);
    QFETCH(QString, date);
    QFETCH(QString, code);
    QFETCH(QString, name);
    const TextRows rows = decodeBmuHistoryPage(page({rec}), serial);
    QCOMPARE(rows.size(), 20);
    // The fourth column is whatever recordDataHex shows for the record's data from offset 0.
    QCOMPARE(rows[0], (QStringList{date, code, name, recordDataHex(rec, 0)}));
    // Empty records after it are shown too.
    QCOMPARE(rows[19][0], QStringLiteral("2000-00-00 00:00:00"));
    QCOMPARE(rows[19][1], QStringLiteral("00"));
}

void TestHistoryRecords::bmuDetailsHv_data()
{
    // Each row gives a log code, its data bytes from d0 on, and the detail text the HV decoder
    // must produce; multi-byte fields here are read high byte first.
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    // Code 0: d0 picks bootloader or firmware update and d1 the section, and d2 and d3 are version
    // digits in decimal, so 01 05 is V1.5 and 02 ff is V2.255.
    QTest::newRow("0 bootloader A") << 0 << hex("00000105")
                                    << "| Bootloader || Running section: A || Current Version: V1.5 |";
    QTest::newRow("0 update B") << 0 << hex("010102ff")
                                << "| F/W Update || Running section: B || Current Version: V2.255 |";
    // For code 1, d0 values outside the table, here 0 and 8, give "Not defined.".
    QTest::newRow("1 d0 0") << 1 << hex("00") << "| Not defined. |";
    QTest::newRow("1 d0 6") << 1 << hex("06") << "| SMA enables  signal loss. |";
    QTest::newRow("1 d0 8") << 1 << hex("08") << "| Not defined. |";
    // Code 2 worked through: reason 0x0003, warning word 0x0005 (bits 0 and 2, two names), cells
    // 0x0fa0 = 4000 mV and 0x0c80 = 3200 mV, temperatures 0x1e = 30 and 5, total 0x07d0 = 2000
    // shown as 200.0 V, SOC 0x32 = 50 and SOH 0x64 = 100.
    QTest::newRow("2 warnings 0x0005")
        << 2
        << hex("0003"
               "0005"
               "0fa0"
               "0c80"
               "1e05"
               "07d0"
               "3264")
        << QString::fromUtf8(
               "| Cell Voltage too Low |Battery Over Voltage;Cells OverVoltage;"
               "| Cell_Max._V:4000mV || Cell_Min._V:3200mV || Battery_Temp_Max:30℃ |"
               "| Battery_Temp_Min:5℃ || Battery Total Voltage:200.0V || SOC:50% || SOH:100% |");
    // Reason 0x0019 = 25 has no name, and a zero warning word prints "None".
    QTest::newRow("2 no warnings, reason 25")
        << 2
        << hex("0019"
               "0000"
               "0000"
               "0000"
               "0000"
               "0000"
               "0000")
        << QString::fromUtf8(
               "| Not defined |None| Cell_Max._V:0mV || Cell_Min._V:0mV || Battery_Temp_Max:0℃ |"
               "| Battery_Temp_Min:0℃ || Battery Total Voltage:0.0V || SOC:0% || SOH:0% |");
    // Fields beyond the end of short data read as 0 instead of failing, while reason 0x0018 is
    // still named.
    QTest::newRow("2 short data reads 0")
        << 2 << hex("0018c0") // d2 present, d3 missing: the warning field reads 0
        << QString::fromUtf8("| BMU detect AirSwitch abnormal |None| Cell_Max._V:0mV || Cell_Min._V:0mV |"
                             "| Battery_Temp_Max:0℃ || Battery_Temp_Min:0℃ || Battery Total Voltage:0.0V |"
                             "| SOC:0% || SOH:0% |");
    // Code 32: d0 is the old and d1 the new system state; an unlisted 0x0c on both sides prints
    // "Not defined" twice, with its own separators.
    QTest::newRow("32 standby to active") << 32 << hex("0300") << "| SYS_STANDBY --> SYS_ACTIVE |";
    QTest::newRow("32 init to fault") << 32 << hex("040b") << "| SYS_INIT --> SYS_FAULT |";
    QTest::newRow("32 unlisted") << 32 << hex("0c0c") << "| Not defined -->| Not defined |";
    // Code 33: d0 is the erased section and d1 and d2 the version.
    QTest::newRow("33") << 33 << hex("010203") << "| Erased section: B || FW Version: V2.3 |";
    // Code 36: running time 0x00000e10 = 3600 s; current 0xff9c is signed -100, shown as -10.0 A;
    // output 0x07d0 = 2000 is shown as 200.0 V and the accumulated 0x4e20 = 20000 as 2000.00 V;
    // type byte 01 is RXB; the final word 0x1801 names its set bits.
    QTest::newRow("36 full")
        << 36
        << hex("00000e10"
               "10"
               "08"
               "0d05"
               "0ce4"
               "23"
               "14"
               "ff9c"
               "07d0"
               "4e20"
               "02"
               "01"
               "05"
               "1801")
        << QString::fromUtf8(
               "| Running Time: 3600s || BMU detected Cells Qty: 16 || BMU detected Temp. Qty: 8 |"
               "| BMU detected Cell_V_Max: 3333mV || BMU detected Cell_V_Min: 3300mV |"
               "| BMU detected Temp_Max: 35℃ || BMU detected Temp_Min: 20℃ |"
               "| BMU detected Current: -10.0A || BMU detected Output_V: 200.0V |"
               "| BMU detected All Cells Accum_V: 2000.00V || BMS Address: 2 |"
               "| Moduel type: RXB || Moduel Number: 5 |"
               "| Cell OverVoltage; Output Voltage differs too much from the accumulator voltage; |");
    // A running time with the top bit set, 0x80000000, prints 0 s; type byte 00 is RXC, and a zero
    // final word adds no names, leaving "|||".
    QTest::newRow("36 running time 2^31")
        << 36
        << hex("80000000"
               "00"
               "00"
               "0000"
               "0000"
               "00"
               "00"
               "0000"
               "0000"
               "0000"
               "00"
               "00"
               "00"
               "0000")
        << QString::fromUtf8("| Running Time: 0s || BMU detected Cells Qty: 0 || BMU detected Temp. Qty: 0 |"
                             "| BMU detected Cell_V_Max: 0mV || BMU detected Cell_V_Min: 0mV |"
                             "| BMU detected Temp_Max: 0℃ || BMU detected Temp_Min: 0℃ |"
                             "| BMU detected Current: 0.0A || BMU detected Output_V: 0.0V |"
                             "| BMU detected All Cells Accum_V: 0.00V || BMS Address: 0 |"
                             "| Moduel type: RXC || Moduel Number: 0 |||");
    // Code 38: 0x01f4 = 500 is 50.0 A, 0x0ed8 = 3800 is 380.0 V, 0x0b54 = 2900 is 290.0 V, status
    // 03 is SYS_ACTIVE, 0x19 = 25 ℃, inverter byte 01 and a BMS count of 3.
    QTest::newRow("38 three BMS, GOODWE")
        << 38
        << hex("01f4"
               "01f4"
               "0ed8"
               "0b54"
               "03"
               "19"
               "01"
               "03")
        << QString::fromUtf8("| Charge Max. Current:50.0A || Discharge Max. Current:50.0A |"
                             "| Charge Max. Voltage:380.0V || Discharge Min. Voltage:290.0V | SYS_ACTIVE |"
                             "| Battery Temperature:25℃ || GOODWE HV || BMS Qty:3 |");
    // An unlisted status 0x0c prints "Not defined", and with inverter 02 and four BMS the text
    // ends after the temperature, with no inverter or count part.
    QTest::newRow("38 four BMS, inverter 2")
        << 38
        << hex("0000"
               "0000"
               "0000"
               "0000"
               "0c"
               "00"
               "02"
               "04")
        << QString::fromUtf8("| Charge Max. Current:0.0A || Discharge Max. Current:0.0A |"
                             "| Charge Max. Voltage:0.0V || Discharge Min. Voltage:0.0V || Not defined |"
                             "| Battery Temperature:0℃ |");
    QTest::newRow("39 d0 2") << 39 << hex("02") << "| Air switch can not be disconnected! |";
    // Code 39 with d0 3 gives empty text, while d0 2 has a message.
    QTest::newRow("39 d0 3") << 39 << hex("03") << "";
    // An unnamed d0 for code 101 still prints the version from d1 and d2.
    QTest::newRow("101 d0 3") << 101 << hex("030104") << "| Not defined. || Version:V1.4 |";
    // Code 105: d0 0x0a names the BMS table and 00 the BMU table; the expected text uses a
    // full-width colon.
    QTest::newRow("105 BMS") << 105 << hex("0a0102")
                             << QString::fromUtf8(
                                    "| BMS Parameters table Update || Parameters table： V1.2 |");
    QTest::newRow("105 BMU") << 105 << hex("000102")
                             << QString::fromUtf8(
                                    "| BMU Parameters table Update || Parameters table： V1.2 |");
    QTest::newRow("111 d0 1") << 111 << hex("01") << "| Calibrated by Inverter |";
    QTest::newRow("116 d0 5") << 116 << hex("05") << "| BMS reports not assigned to the address |";
    // Code 118: status 03, temperatures 5 and 0x28 = 40, SOC 0x5a = 90, SOH 100 and current
    // temperature 0x19 = 25, followed by three warning words printed as 16-digit binary strings:
    // 0x0005, 0x8000 and 0xffff.
    QTest::newRow("118")
        << 118
        << hex("03"
               "05"
               "28"
               "5a"
               "64"
               "19"
               "07d0"
               "0d05"
               "0ce4"
               "0023"
               "0014"
               "0005"
               "8000"
               "ffff")
        << QString::fromUtf8(
               "| System Status:SYS_ACTIVE || Environment_Temp_Min:5℃ || Environment_Temp_Max:40℃ |"
               "| SOC:90% || SOH:100% || Battery Total Voltage:200.0V || Cell_HV:3333mV |"
               "| Cell_LV:3300mV || Battery Current_Temp:25℃ || Battery_Temp_Max:35℃ |"
               "| Battery_Temp_Min:20℃ || BMS Warning1:0000000000000101 |"
               "| BMS Warning2:1000000000000000 || BMS Warning3:1111111111111111 |");
    // Code 104 has no HV detail layout and falls back to "Not defined.", as does 200.
    QTest::newRow("104 has no detail form") << 104 << hex("01") << "| Not defined. |";
    QTest::newRow("200") << 200 << hex("01") << "| Not defined. |";
    // Empty data gives empty text even for code 2, whereas short data still prints every field.
    QTest::newRow("empty data") << 2 << QByteArray() << "";
}

void TestHistoryRecords::bmuDetailsHv()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(decodeBmuDetailsHv(code, data), text);
}

void TestHistoryRecords::bmuDetailsLv_data()
{
    // LV records read multi-byte fields low byte first, the reverse of the HV decoder.
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    // Expected text shared by both code-2 rows, with %1 filled by the current, the only field in
    // which they differ.
    const QString block = QString::fromUtf8(
        "| System Status:BMU_POLICY || Environment_Temp_Min:5℃ || Environment_Temp_Max:40℃ || SOC:90% |"
        "| SOH:100% || Battery Total Voltage:51.2V || Output Voltage:51.0V || Current:%1A |"
        "| Cell_HV:3333mV || Cell_LV:3300mV || Battery_Temp_Max:35℃ || Battery_Temp_Min:20℃ |"
        "| BMS Warning1:0000000000000101 || BMS Warning2:1000000000000000 || BMS Warning3:0000000100000000 "
        "|");
    // Bytes in order: status 04 (BMU_POLICY), temperatures 5 and 40, SOC 90, SOH 100, current 9cff
    // = -100 shown as -10.0, total 0002 = 512 shown as 51.2 V, cells 3333 and 3300 mV,
    // temperatures 35 and 20, warnings 0x0005, 0x8000 and 0x0100, and finally output fe01 = 510
    // shown as 51.0 V; the text prints the fields in its own order.
    QTest::newRow("2 current -10.0") << 2
                                     << hex("04"
                                            "05"
                                            "28"
                                            "5a"
                                            "64"
                                            "9cff"
                                            "0002"
                                            "050d"
                                            "e40c"
                                            "23"
                                            "14"
                                            "0500"
                                            "0080"
                                            "0001"
                                            "fe01")
                                     << block.arg(QStringLiteral("-10.0"));
    // 6400 is +100, shown as 10.0 with no sign.
    QTest::newRow("2 current 10.0") << 2
                                    << hex("04"
                                           "05"
                                           "28"
                                           "5a"
                                           "64"
                                           "6400"
                                           "0002"
                                           "050d"
                                           "e40c"
                                           "23"
                                           "14"
                                           "0500"
                                           "0080"
                                           "0001"
                                           "fe01")
                                    << block.arg(QStringLiteral("10.0"));
    // Code 118 uses the same layout; status 08 is unlisted, and every field missing from the
    // one-byte data reads as 0.
    QTest::newRow("118 status block")
        << 118 << hex("08")
        << QString::fromUtf8(
               "| Not defined || Environment_Temp_Min:0℃ || Environment_Temp_Max:0℃ || SOC:0% || SOH:0% |"
               "| Battery Total Voltage:0.0V || Output Voltage:0.0V || Current:0.0A || Cell_HV:0mV || "
               "Cell_LV:0mV |"
               "| Battery_Temp_Max:0℃ || Battery_Temp_Min:0℃ || BMS Warning1:0000000000000000 |"
               "| BMS Warning2:0000000000000000 || BMS Warning3:0000000000000000 |");
    // Code 0 prints d0 and d1 as the version.
    QTest::newRow("0") << 0 << hex("0105") << "| Running Version:V1.5 |";
    QTest::newRow("1 d0 2") << 1 << hex("02") << "| Shutdown due to Low SOC. |";
    QTest::newRow("1 d0 5") << 1 << hex("05") << "| Not defined. |";
    // Code 5's text starts with a space.
    QTest::newRow("5") << 5 << hex("00") << " | Stop Charging |";
    // Codes 101 to 105 take a target byte: 0x55 gives the BMU text including the updating section,
    // 0x53 gives the BMS text without it, and an unknown 0x41 gives only "Not defined".
    QTest::newRow("101 BMU section B")
        << 101 << hex("55010105") << "| BMU Update || Updating Section B || F/W Version:V1.5 |";
    QTest::newRow("101 BMS section 2") << 101 << hex("53020103") << "| BMS Update || F/W Version:V1.3 |";
    QTest::newRow("102 unknown target") << 102 << hex("41") << "| Not defined |";
    QTest::newRow("103 BMS section A")
        << 103 << hex("5300") << "| BMS Update failure || Updating Section A |";
    QTest::newRow("104") << 104 << hex("010207") << "| Updating Section B || F/W Version:V2.7 |";
    QTest::newRow("105") << 105 << hex("55010203")
                         << "| BMU Updating || P/T Version:V1.2 || P/T No.3 table updating |";
    // Code 106 prints a fixed text whatever its data.
    QTest::newRow("106") << 106 << hex("00") << "No record data";
    QTest::newRow("120 BMS") << 120 << hex("530109") << "| BMS Updating done || P/T Version:V1.9 |";
    QTest::newRow("3") << 3 << hex("00") << "| Not defined |";
    QTest::newRow("empty data") << 2 << QByteArray() << "";
}

void TestHistoryRecords::bmuDetailsLv()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(decodeBmuDetailsLv(code, data), text);
    // For code 2 the whole detail text is the status block, so formatStatusBlockLv must return the
    // same string.
    if (code == 2)
        QCOMPARE(formatStatusBlockLv(data), text);
}

void TestHistoryRecords::bmsLiveRow_data()
{
    // BMS codes below 10 are printed with two digits and the rest in plain decimal; codes 3, 8, 9,
    // 10 and 120 carry different names here than in the BMU log.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("codeText");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "00"
                       << "Power ON";
    QTest::newRow("3") << 3 << "03"
                       << "Timing Record";
    QTest::newRow("8") << 8 << "08"
                       << "SOC calibration rough";
    QTest::newRow("9") << 9 << "09"
                       << "SOC calibration fine";
    QTest::newRow("10") << 10 << "10"
                        << "SOC calibration Stop";
    QTest::newRow("21") << 21 << "21"
                        << "Cells voltage / temperature fault";
    QTest::newRow("22") << 22 << "22"
                        << "Not defined";
    QTest::newRow("111") << 111 << "111"
                         << "DateTime Calibration";
    QTest::newRow("112") << 112 << "112"
                         << "Not defined";
    QTest::newRow("120") << 120 << "120"
                         << "Not defined";
}

void TestHistoryRecords::bmsLiveRow()
{
    QFETCH(int, code);
    QFETCH(QString, codeText);
    QFETCH(QString, name);
    // Eight data bytes are given, yet the hex column shows all 23 data bytes, each followed by a
    // space.
    const QByteArray rec = record(code, someDate, hex("0102030405060708"));
    const BmsPageRows rows = decodeBmsHistoryPage(page({rec}));
    QCOMPARE(rows.history.size(), 20);
    QCOMPARE(rows.history[0],
             (QStringList{"2024-12-31 23:59:59", codeText, name,
                          "01 02 03 04 05 06 07 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "}));
    QVERIFY(rows.events.isEmpty()); // only code 2 gives events rows
}

void TestHistoryRecords::bmsEventRows_data()
{
    // Events rows on a live BMS page come from code-2 records. The words are low byte first: d0-d1
    // is level 1 and is not shown, d2-d3 is level 2, d4-d5 is level 3, and d6-d7 is the fault word
    // shown as "Alarm"; each non-zero shown word gives one row.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QStringList>("details");
    // 05 00 is 0x0005, bits 0 and 2.
    QTest::newRow("level 2 0x0005") << hex("0000"
                                           "0500")
                                    << QStringList{"Warning Level2"}
                                    << QStringList{"Battery Over Voltage;Cells OverVoltage;"};
    QTest::newRow("level 2 bit 7 only")
        << hex("0000"
               "8000")
        << QStringList{"Warning Level2"} << QStringList{"DisCharging High Temperature(Cells);"};
    // A level-1 word alone, even 0xffff, gives no events row, and empty data gives none either.
    QTest::newRow("level 1 only") << hex("ffff") << QStringList{} << QStringList{};
    QTest::newRow("all zero") << QByteArray() << QStringList{} << QStringList{};
    QTest::newRow("level 3 bit 14 live name")
        << hex("0000"
               "0000"
               "0040")
        << QStringList{"Warning Level3"} << QStringList{"Tamper Abnormal;"};
    // 00 e0 is 0xe000, bits 13 to 15; in the live naming bit 14 is "Tamper Abnormal".
    QTest::newRow("level 2 bits 13 to 15 live names")
        << hex("0000"
               "00e0")
        << QStringList{"Warning Level2"}
        << QStringList{"Inversly Connection;Tamper Abnormal;AirSwitch Abnormal;"};
    QTest::newRow("fault high byte") << hex("0000"
                                            "0000"
                                            "0000"
                                            "0080")
                                     << QStringList{"Alarm"} << QStringList{"Functional Safety Failure;"};
    // Rows come out in the order level 2, level 3, Alarm, and each word names all of its set bits.
    QTest::newRow("all three, in order") << hex("0100"
                                                "0100"
                                                "1000"
                                                "0101")
                                         << QStringList{"Warning Level2", "Warning Level3", "Alarm"}
                                         << QStringList{"Battery Over Voltage;", "Cells Imbalance;",
                                                        "Cells Voltage Sensor Failure;Main Relay Failure;"};
}

void TestHistoryRecords::bmsEventRows()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, levels);
    QFETCH(QStringList, details);
    // Year byte 0x19 = 25 gives 2025, and a seconds byte of 0xff is printed as 255 with no range
    // check; its data gives one level-2 row for bit 0.
    const QByteArray other = record(2, hex("1901020304ff"), hex("00000100"));
    const BmsPageRows rows =
        decodeBmsHistoryPage(page({record(4, someDate, data), record(2, someDate, data), other}));
    QCOMPARE(rows.history[1][2], QStringLiteral("Events record"));
    // The third record adds one more events row after those of the second.
    QCOMPARE(rows.events.size(), levels.size() + 1);
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(rows.events[i], (QStringList{QStringLiteral("2024-12-31 23:59:59"), levels[i], details[i]}));
    QCOMPARE(rows.events.back(),
             (QStringList{"2025-01-02 03:04:255", "Warning Level2", "Battery Over Voltage;"}));
}

void TestHistoryRecords::bmsWords()
{
    // The translated form names each word separately and prints "None" for a zero word.
    const BmsWords none = decodeBmsWords(QByteArray(23, '\0'));
    QCOMPARE(none.warning1, QStringLiteral("None"));
    QCOMPARE(none.fault, QStringLiteral("None"));
    // Low byte first: 1100 is 0x0011 (bits 0 and 4), 0040 is 0x4000 (bit 14, translation name),
    // 0080 is 0x8000, and 0300 is 0x0003 (fault bits 0 and 1).
    const BmsWords w = decodeBmsWords(hex("1100"
                                          "0040"
                                          "0080"
                                          "0300"));
    QCOMPARE(w.warning1, QStringLiteral("Battery Over Voltage;Cells Imbalance;"));
    QCOMPARE(w.warning2, QStringLiteral("Interlock switch Abnormal;"));
    QCOMPARE(w.warning3, QStringLiteral("AirSwitch Abnormal;"));
    QCOMPARE(w.fault, QStringLiteral("Cells Voltage Sensor Failure;Temperature Sensor Failure;"));
}

// One row per bit of the status words: the name the BMU's HV log and the
// translation give it, the name the live BMS log gives it (they differ in bit
// 14 only), and the name of the same bit of the fault word.
void TestHistoryRecords::warningBits_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("liveWarning");
    QTest::addColumn<QString>("fault");
    // Indexed by bit number; row n checks the word 1 << n.
    const struct
    {
        const char *warning;
        const char *liveWarning;
        const char *fault;
    } bits[16] = {
        {"Battery Over Voltage;", "Battery Over Voltage;", "Cells Voltage Sensor Failure;"},
        {"Battery Under Voltage;", "Battery Under Voltage;", "Temperature Sensor Failure;"},
        {"Cells OverVoltage;", "Cells OverVoltage;", "BIC Communication Failure;"},
        {"Cells UnderVoltage;", "Cells UnderVoltage;", "Pack Voltage Sensor Failure;"},
        {"Cells Imbalance;", "Cells Imbalance;", "Current Sensor Failure;"},
        {"Charging High Temperature(Cells);", "Charging High Temperature(Cells);", "Charging Mos Failure;"},
        {"Charging Low Temperature(Cells);", "Charging Low Temperature(Cells);", "DisCharging Mos Failure;"},
        {"DisCharging High Temperature(Cells);", "DisCharging High Temperature(Cells);",
         "PreCharging Mos Failure;"},
        {"DisCharging Low Temperature(Cells);", "DisCharging Low Temperature(Cells);", "Main Relay Failure;"},
        {"Charging OverCurrent(Cells);", "Charging OverCurrent(Cells);", "PreCharging Failed;"},
        {"DisCharging OverCurrent(Cells);", "DisCharging OverCurrent(Cells);", "Heating Device Failure;"},
        {"Charging OverCurrent(Hardware);", "Charging OverCurrent(Hardware);", "Radiator Failure;"},
        {"Short Circuit;", "Short Circuit;", "BIC Balance Failure;"},
        {"Inversly Connection;", "Inversly Connection;", "Cells Failure;"},
        {"Interlock switch Abnormal;", "Tamper Abnormal;", "PCB Temperature Sensor Failure;"},
        {"AirSwitch Abnormal;", "AirSwitch Abnormal;", "Functional Safety Failure;"},
    };
    // Row names follow the format, such as "bit 3, word 0x0008".
    for (int bit = 0; bit < 16; ++bit)
        QTest::addRow("bit %d, word 0x%04x", bit, 1u << bit)
            << bit << QString::fromLatin1(bits[bit].warning) << QString::fromLatin1(bits[bit].liveWarning)
            << QString::fromLatin1(bits[bit].fault);
}

void TestHistoryRecords::warningBits()
{
    QFETCH(int, bit);
    QFETCH(QString, warning);
    QFETCH(QString, liveWarning);
    QFETCH(QString, fault);
    const uint word = 1u << bit;
    // Splitting the word into hi and lo lets each decoder be fed it in its own byte order.
    const char hi = char(word >> 8), lo = char(word & 0xFF);

    // BMU HV log, code 2: the warning field d2-d3, high byte first, follows
    // the fault reason.
    const QString hv = decodeBmuDetailsHv(2, QByteArray("\x00\x00", 2) + hi + lo);
    // Each name ends with ';' and the cell voltage part follows the field directly, so the check
    // also pins where the field sits.
    QVERIFY2(hv.contains(QLatin1Char('|') + warning + QStringLiteral("| Cell_Max._V:")), qPrintable(hv));

    // The Translation and Live name tables differ only in bit 14.
    QCOMPARE(bmsWarningNames(word, WarningNames::Translation), warning);
    QCOMPARE(bmsWarningNames(word, WarningNames::Live), liveWarning);
    QCOMPARE(bmsFaultNames(word), fault);

    // Translated BMS row: the same bit in the level-3 and the fault word
    // (low byte first).
    const BmsWords words = decodeBmsWords(QByteArray(4, '\0') + lo + hi + lo + hi);
    QCOMPARE(words.warning3, warning);
    QCOMPARE(words.fault, fault);

    // Live BMS page, "Events record": level-2 word and fault word.
    const QByteArray data = QByteArray(2, '\0') + lo + hi + QByteArray(2, '\0') + lo + hi;
    const BmsPageRows rows = decodeBmsHistoryPage(page({record(2, someDate, data)}));
    QCOMPARE(rows.events.size(), 2);
    QCOMPARE(rows.events[0], (QStringList{"2024-12-31 23:59:59", "Warning Level2", liveWarning}));
    QCOMPARE(rows.events[1], (QStringList{"2024-12-31 23:59:59", "Alarm", fault}));
}

void TestHistoryRecords::bmsDetails_data()
{
    // hv selects the battery family given to the decoder; columns is the expected list of texts.
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hv");
    QTest::addColumn<QStringList>("columns");

    // A status record: level-1 bit 0, fault bit 1, d8 = 0x19 (charge MOS,
    // relay, air switch), SOC 90, SOH 99, 51.2 V, 51.0 V, -10.0 A, cells.
    const QByteArray status = hex("0100"
                                  "0000"
                                  "0000"
                                  "0200"
                                  "19"
                                  "5a"
                                  "63"
                                  "0002"
                                  "fe01"
                                  "9cff"
                                  "050d"
                                  "e40c"
                                  "23"
                                  "14");
    // Column order: level-1, level-2, level-3 and fault names, switch text, SOC, SOH, voltage,
    // output voltage, current, cell high and low, and maximum and minimum temperature; base leaves
    // the switch column empty.
    const QStringList base{"Battery Over Voltage;",
                           "None",
                           "None",
                           "Temperature Sensor Failure;",
                           "",
                           "90%",
                           "99%",
                           "51.2",
                           "51.0",
                           "-10.0",
                           "3333",
                           "3300",
                           "35",
                           "20"};
    // Returns base with one column replaced.
    auto with = [&](int column, const QString &text) {
        QStringList c = base;
        c[column] = text;
        return c;
    };
    // From the same d8 = 0x19, the HV family names the relay and the air switch, while LV names
    // the two MOS switches and the relay.
    QTest::newRow("2 HV switches") << 2 << status << true << with(4, "| Relay is on; || Air Switch is on; |");
    QTest::newRow("2 LV switches")
        << 2 << status << false
        << with(4, "| Charge Mos_Switch is on; || DisCharge Mos_Switch is off; || Relay is on; |");
    QByteArray noSwitch = status;
    // With d8 zero the switch column is empty; code 19 decodes with the same layout as code 2.
    noSwitch[8] = 0;
    QTest::newRow("19 switches off") << 19 << noSwitch << true << base;
    QByteArray positive = status;
    // d15-d16 become 0x0064 = 100, shown as 10.0.
    positive[15] = char(0x64);
    positive[16] = 0;
    QStringList positiveColumns = with(9, "10.0");
    positiveColumns[4] = "| Charge Mos_Switch is on; || DisCharge Mos_Switch is off; || Relay is on; |";
    QTest::newRow("3 current +10.0") << 3 << positive << false << positiveColumns;
    // Code 8 with d8 = 1 puts "Battery Charging" in column 4 and shows the SOH byte 99 as the
    // target SOC.
    QStringList soc = with(4, "Battery Charging");
    soc[6] = "Target SOC:99%";
    QByteArray charging = status;
    charging[8] = 1;
    QTest::newRow("8 calibration") << 8 << charging << true << soc;
    QStringList cells = base;
    cells[10] = "Cell NO.12";
    cells[11] = "Cell NO.13";
    cells[12] = "Cell NO.35";
    cells[13] = "Cell NO.20";
    cells.append("Faulted Module_NO.:0#");
    QByteArray cellFault = status;
    // For code 21, d17 to d20 are cell numbers shown in columns 10 to 13, and d21 is appended as a
    // fifteenth column, the module number.
    cellFault[17] = 12;
    cellFault[18] = 13;
    cellFault[19] = 35;
    cellFault[20] = 20;
    cellFault[21] = 0;
    cells[4] = "| Relay is on; || Air Switch is on; |";
    QTest::newRow("21 cell positions") << 21 << cellFault << true << cells;
    // Data ending at d17: the missing cells and module read 0, current 9cff still gives -10.0, and
    // zero words print "None".
    QTest::newRow("21 short data") << 21
                                   << hex("0000"
                                          "0000"
                                          "0000"
                                          "0000"
                                          "00"
                                          "00"
                                          "00"
                                          "0000"
                                          "0000"
                                          "9cff"
                                          "0c")
                                   << false
                                   << QStringList{"None",      "None",       "None",
                                                  "None",      "",           "0%",
                                                  "0%",        "0.0",        "0.0",
                                                  "-10.0",     "Cell NO.12", "Cell NO.0",
                                                  "Cell NO.0", "Cell NO.0",  "Faulted Module_NO.:0#"};
    // Code 0: the final bytes 04 05 print as V5.4, later byte first.
    QTest::newRow("0") << 0 << hex("000001000405") << true
                       << QStringList{"Runing Section:B", "FW version:V5.4"};
    // Code 1: d0 picks the reason from a family-specific list; 02 on HV and 03 on LV are listed,
    // while LV 04 gives an empty first column, and section and version read 0 where the data is
    // short.
    QTest::newRow("1 HV") << 1 << hex("0203000000") << true
                          << QStringList{"BMU Power off And communication between BMU and BMS failed",
                                         "Runing Section:A", "FW version:V0.0"};
    QTest::newRow("1 LV") << 1 << hex("0303") << false
                          << QStringList{"BMS off due to battery UnderVoltage", "Runing Section:A",
                                         "FW version:V0.0"};
    QTest::newRow("1 LV unlisted") << 1 << hex("04") << false
                                   << QStringList{"", "Runing Section:A", "FW version:V0.0"};
    // HV codes 101 and 104: d1 picks area B or A, and each version pair prints later byte first
    // (01 02 as V2.1, 03 04 as V4.3); 104 labels them old and new.
    QTest::newRow("101 HV") << 101 << hex("0101020304") << true
                            << QStringList{"Target Area:B", "Before Update: V2.1", "After Update: V4.3"};
    QTest::newRow("104 HV") << 104 << hex("0001020304") << true
                            << QStringList{"Target Area:A", "Old Version: V2.1", "New Version: V4.3"};
    // On LV, codes 102 and 103 take the area from d0, 0xaa giving A and 0xbb giving B.
    QTest::newRow("102 LV AA") << 102 << hex("aa000105") << false
                               << QStringList{"Target Area:A", "Current Version: V5.1"};
    QTest::newRow("103 LV BB") << 103 << hex("bb000105") << false
                               << QStringList{"Target Area:B", "Current Version: V5.1"};
    QTest::newRow("105") << 105 << hex("00010203") << true << QStringList{"Threshold table version:V1.3"};
    // Code 107: temperature bytes 0x2d = 45 and 5, then eight little-endian words in tenths of an
    // ampere, from 100 shown as 10.0 A to 1000 shown as 100.0 A and 1 shown as 0.1 A; the labels
    // are checked exactly as listed.
    QTest::newRow("107") << 107
                         << hex("2d05"
                                "6400"
                                "c800"
                                "2c01"
                                "9001"
                                "e803"
                                "0100"
                                "0200"
                                "0300")
                         << true
                         << QStringList{QString::fromUtf8("TempH:45℃"),
                                        QString::fromUtf8("TempL:5℃"),
                                        "Charge I1:10.0A",
                                        "Charge I2:20.0A",
                                        "Charge I3:30.0A",
                                        "Charge I4:40.0A",
                                        "DisCharge I1:100.0A",
                                        "Charge I2:0.1A",
                                        "Charge I3:0.2A",
                                        "Charge I4:0.3A"};
    // Code 110 fills only SOC 0x37 = 55 and SOH 0x62 = 98, in columns 5 and 6 of the 14.
    QStringList socSoh = blank(14);
    socSoh[5] = "55%";
    socSoh[6] = "98%";
    QTest::newRow("110") << 110 << hex("3762") << false << socSoh;
    QTest::newRow("111") << 111 << hex("00") << true << QStringList{"N/A"};
    // Code 20 reads d0 = 0x05 (bits 0 and 2) as functional-safety codes whose names differ between
    // HV and LV, and puts the same prefix with "None" in column 1.
    QStringList safetyHv = base;
    safetyHv[0] =
        "BMS functional safety fault code:0# register Overtime;BMU Cells Sampling occupancy anomaly;";
    safetyHv[1] = "BMS functional safety fault code:None";
    safetyHv[4] = "| Relay is on; || Air Switch is on; |";
    QByteArray safety = status;
    safety[0] = 0x05;
    QTest::newRow("20 HV") << 20 << safety << true << safetyHv;
    QStringList safetyLv = safetyHv;
    safetyLv[0] = "BMS functional safety fault code:Cells Over Voltage;Cells Over Temperature;";
    safetyLv[4] = "| Charge Mos_Switch is on; || DisCharge Mos_Switch is off; || Relay is on; |";
    QTest::newRow("20 LV") << 20 << safety << false << safetyLv;
    // Code 17 shows only the high cell voltage, in column 10.
    QStringList balancing = blank(14);
    balancing[10] = "3333";
    QTest::newRow("17 balancing") << 17 << status << true << balancing;
    // Code 106 gives 14 empty columns and a fixed message.
    QStringList serial = blank(14);
    serial.append("serial number was changed.");
    QTest::newRow("106") << 106 << hex("00") << true << serial;
    // Code 108 shows only the voltage and the two temperatures, the latter with a ℃ suffix.
    QStringList calibration = blank(14);
    calibration[7] = "51.2";
    calibration[12] = QString::fromUtf8("35℃");
    calibration[13] = QString::fromUtf8("20℃");
    QTest::newRow("108") << 108 << status << true << calibration;
    // A code with no name gives one empty column, and empty data gives no columns at all.
    QTest::newRow("50 without a name") << 50 << hex("01") << true << QStringList{""};
    QTest::newRow("empty data") << 2 << QByteArray() << true << QStringList{};
}

void TestHistoryRecords::bmsDetails()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(bool, hv);
    QFETCH(QStringList, columns);
    // hv chooses between BatteryFamily::TesselHv and TesselLv.
    QCOMPARE(decodeBmsDetails(code, data, hv ? BatteryFamily::TesselHv : BatteryFamily::TesselLv), columns);
}

QTEST_GUILESS_MAIN(TestHistoryRecords)
#include "tst_historyrecords.moc"
