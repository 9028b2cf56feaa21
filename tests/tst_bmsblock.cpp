// The 420-byte BMS data block: collection, values, alarms, table shapes.
#include "link/mailbox.h"
#include "live/bmsblock.h"

#include <QLocale>
#include <QSet>
#include <QtTest>

using BmsBlock::Shape;
// Registers Shape so that shapes_data and placements_data can use it as a column type.
Q_DECLARE_METATYPE(BmsBlock::Shape)

namespace {

// Builds a zeroed block of BmsBlock::Size bytes and writes each field at its offset; a later field
// overwrites an earlier one where they overlap.
QByteArray blockWith(const QList<QPair<int, QByteArray>> &fields)
{
    QByteArray block(BmsBlock::Size, '\0');
    for (const auto &f : fields)
        block.replace(f.first, f.second.size(), f.second);
    return block;
}

// Gives the two big-endian bytes of v, so word(0x0357) is 03 57. Only the low 16 bits count.
QByteArray word(int v)
{
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF));
}

QByteArray byte(int v)
{
    return QByteArray(1, char(v));
}

} // namespace

class TestBmsBlock : public QObject
{
    Q_OBJECT

private slots:
    // In a French locale the decimal separator is a comma, so expected texts such as "51.3V" show
    // that valueList formats without regard to the default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    // Steps 1 to 3 give 128 bytes each and step 4 gives 36, so 3*128+36 = 420 bytes, the block
    // size. Steps 0 and 5 give nothing.
    void chunks_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("size");
        QTest::newRow("step 0") << 0 << 0;
        QTest::newRow("step 1") << 1 << 128;
        QTest::newRow("step 3") << 3 << 128;
        QTest::newRow("step 4") << 4 << 36;
        QTest::newRow("step 5") << 5 << 0;
    }

    void chunks()
    {
        QFETCH(int, step);
        // 01 03 82, 130 data bytes numbered from 0, CRC.
        QByteArray frame = QByteArray::fromHex("010382");
        for (int i = 0; i < 130; ++i)
            frame.append(char(i));
        frame.append("\xAA\xBB", 2);
        // For step 1 the part is 128 data bytes starting at data index 2, so its first byte is 2
        // and its last is 129.
        const QByteArray part = BmsBlock::chunk(frame, step);
        QTEST(part.size(), "size");
        if (!part.isEmpty()) {
            // The first register of the window is skipped.
            QCOMPARE(int(part.at(0)), 2);
            // Each data byte holds its own index and the part starts at index 2, so the last byte
            // is size+1; a 36-byte part ends with 37.
            QCOMPARE(int(quint8(part.back())), part.size() + 1);
        }
    }

    void selectFrame_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("wire");
        // selectRequest gets index+1, so index 2 asks for BMS 3, and the 03 appears in the data
        // bytes.
        QTest::newRow("BMS3") << 2 << QByteArray::fromHex("0110055000020400038100 5993");
    }

    void selectFrame()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, wire);
        QCOMPARE(Mailbox::selectRequest(Mailbox::BmsData, quint16(index + 1)), wire);
    }

    void ready_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("ready");
        // Only the first frame counts as ready; neither the 81 00 reply nor a select echo does.
        QTest::newRow("01 03 02 88 01") << QByteArray::fromHex("0103028801AAAA") << true;
        QTest::newRow("01 03 02 81 00") << QByteArray::fromHex("0103028100AAAA") << false;
        QTest::newRow("select echo") << QByteArray::fromHex("0110055000024114") << false;
    }

    void ready()
    {
        QFETCH(QByteArray, frame);
        QTEST(BmsBlock::isReady(frame), "ready");
    }

    void values_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        using namespace BmsBlock;
        // The current word is signed: 0xFF9C is -100 tenths, shown as -10.0A with "Charging".
        // Positive values are labelled "DisCharging".
        QTest::newRow("current 0xFF9C") << 52 << word(0xFF9C) << int(Current) << "Charging:-10.0A";
        QTest::newRow("current 0x0064") << 52 << word(0x0064) << int(Current) << "DisCharging:10.0A";
        // 0xFFFB is -5, so the sign is kept even below one ampere: -0.5A.
        QTest::newRow("current 0xFFFB") << 52 << word(0xFFFB) << int(Current) << "Charging:-0.5A";
        // The highest temperature word is at offset 6 and its sensor number at byte 10; the lowest
        // is at 8 with its number at 11. Both words are signed, so 0xFFF6 is -10.
        QTest::newRow("max temp 0xFFF6 No.7")
            << 6 << word(0xFFF6) + word(0) + byte(7) << int(MaxCellTemp) << "-10℃ (No.7)";
        QTest::newRow("min temp 0x0019 No.12")
            << 8 << word(0x0019) + byte(0) + byte(12) << int(MinCellTemp) << "25℃ (No.12)";
        // The highest cell voltage word is at 0 with its number at byte 4, and the lowest at 2
        // with its number at byte 5.
        QTest::newRow("max cell 3456 No.9")
            << 0 << word(3456) + word(0) + byte(9) << int(MaxCellVoltage) << "3456mV (No.9)";
        QTest::newRow("min cell 3301 No.128")
            << 2 << word(3301) + byte(0) + byte(128) << int(MinCellVoltage) << "3301mV (No.128)";
        // 0x0357 is 855 tenths of a percent, shown as 85.5%. Likewise 0x0201 is 513, shown as
        // 51.3V.
        QTest::newRow("soc 0x0357") << 48 << word(0x0357) << int(Soc) << "85.5%";
        QTest::newRow("total 0x0201") << 40 << word(0x0201) << int(TotalVoltage) << "51.3V";
        // A value below one volt keeps its leading zero: 5 tenths shows as 0.5V.
        QTest::newRow("output 0x0005") << 46 << word(0x0005) << int(OutputVoltage) << "0.5V";
        // Bit fields are shown in binary with a fixed width: 8 digits for a byte and 16 for a
        // word.
        QTest::newRow("switch 0xA1") << 45 << byte(0xA1) << int(SwitchState) << "10100001";
        QTest::newRow("warning 1 0x8001") << 54 << word(0x8001) << int(Warning1) << "1000000000000001";
        QTest::newRow("warning 3 0x0005") << 58 << word(0x0005) << int(Warning3) << "0000000000000101";
        QTest::newRow("fault 2 0x03") << 95 << byte(0x03) << int(Fault2) << "00000011";
        // Version bytes are read second byte first: 0x0A,0x03 gives V3.10 and 0x02,0x01 gives
        // V1.2, each followed by its section letter.
        QTest::newRow("section A 0x0A 0x03") << 60 << byte(0x0A) + byte(0x03) << int(SectionA) << "V3.10-A";
        QTest::newRow("section B 0x02 0x01") << 62 << byte(0x02) + byte(0x01) << int(SectionB) << "V1.2-B";
        // A running value of 1 shows B and a value of 2 shows A.
        QTest::newRow("running 1") << 64 << byte(1) << int(RunningSection) << "B";
        QTest::newRow("running 2") << 64 << byte(2) << int(RunningSection) << "A";
        QTest::newRow("table A 0x04 0x02") << 90 << byte(0x04) + byte(0x02) << int(TableA) << "V2.4";
        QTest::newRow("table B 0x00 0x01") << 92 << byte(0x00) + byte(0x01) << int(TableB) << "V1.0";
        // The serial stops at the first zero byte, so the junk after it never shows.
        QTest::newRow("serial") << 66 << QByteArray("BMS-SN-0042\0junk", 16) << int(SerialNumber)
                                << "BMS-SN-0042";
        QTest::newRow("cell 1") << 96 << word(3312) << int(FirstCellVoltage) << "3312";
        // The 128 cell words start at 96, two bytes each, so the last one is at 350; 65535 is
        // shown unsigned.
        QTest::newRow("cell 128") << 96 + 254 << word(65535) << int(FirstCellVoltage) + 127 << "65535";
        QTest::newRow("temperature 1") << 354 << byte(23) << int(FirstTemperature) << "23";
        // A sensor byte is signed like the block's extremes: 250 is -6 degrees C.
        QTest::newRow("temperature 64") << 417 << byte(250) << int(FirstTemperature) + 63 << "-6";
        // 127 and 128 lie on either side of the signed-byte boundary, so 128 reads as -128.
        QTest::newRow("temperature 63 at 127") << 416 << byte(127) << int(FirstTemperature) + 62 << "127";
        QTest::newRow("temperature 62 at 128") << 415 << byte(128) << int(FirstTemperature) + 61 << "-128";
    }

    void values()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(int, value);
        const QStringList list = BmsBlock::valueList(blockWith({{offset, bytes}}));
        // The list has 212 entries even when the block holds a single field.
        QCOMPARE(list.size(), 212);
        QTEST(list.at(value), "text");
    }

    void gaugeAndFirmware()
    {
        const QByteArray block = blockWith({{48, word(0x0357)}, {60, byte(1) + byte(2) + byte(3) + byte(4)}});
        // The gauge drops the tenth, so 85.5% gives 85.
        QCOMPARE(BmsBlock::gaugeValue(block), 85);
        // A running byte of 0 at offset 64 picks section A, whose bytes 1 and 2 at offset 60 give
        // V2.1-A.
        QCOMPARE(BmsBlock::firmwareText(block), QStringLiteral("V2.1-A"));
        // A running byte of 1 at offset 64 picks section B at offset 62, whose bytes 3 and 4 give
        // V4.3-B.
        QCOMPARE(BmsBlock::firmwareText(blockWith({{62, byte(3) + byte(4) + byte(1)}})),
                 QStringLiteral("V4.3-B"));
        // A short block reads as zeros.
        QCOMPARE(BmsBlock::valueList(QByteArray()).at(BmsBlock::Current), QStringLiteral("DisCharging:0.0A"));
    }

    void alarms_data()
    {
        QTest::addColumn<int>("level3");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("cells"); // "row,column"
        // In these rows each set bit lands at row 12+bit/4 and column bit%4: bit 0 goes to 12,0,
        // bit 2 to 12,2, bit 4 to 13,0 and bit 15 to 15,3.
        QTest::newRow("0x0005") << 0x0005 << QStringList{"Battery Over Voltage;", "Cell Over Voltage;"}
                                << QStringList{"12,0", "12,2"};
        QTest::newRow("0x8000") << 0x8000 << QStringList{"Current Sensor Failure;"} << QStringList{"15,3"};
        QTest::newRow("0x0010") << 0x0010 << QStringList{"Voltage Sensor Failure;"} << QStringList{"13,0"};
        QTest::newRow("0x0000") << 0x0000 << QStringList{} << QStringList{};
    }

    void alarms()
    {
        QFETCH(int, level3);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, cells);
        // Lines and cells come in rising bit order, so 0x0005 lists bit 0 before bit 2; zero gives
        // empty lists.
        QCOMPARE(BmsBlock::alarmLines(quint16(level3)), lines);
        QStringList got;
        for (const BmsBlock::Cell &c : BmsBlock::alarmCells(quint16(level3)))
            got << QStringLiteral("%1,%2").arg(c.row).arg(c.column);
        QCOMPARE(got, cells);
    }

    // The numbers of a block: the same bytes the value list shows as text.
    void decodeGivesNumbers()
    {
        QByteArray block(BmsBlock::Size, '\0');
        const auto put = [&](int pos, const QByteArray &bytes) { block.replace(pos, bytes.size(), bytes); };
        put(0, QByteArray::fromHex("0D05"));  // highest cell 3333 mV
        put(2, QByteArray::fromHex("0CE4"));  // lowest cell 3300 mV
        put(4, QByteArray::fromHex("0711"));  // cells 7 and 17
        put(6, QByteArray::fromHex("FFFB"));  // highest temperature -5
        put(52, QByteArray::fromHex("FF9C")); // -10.0 A: charging
        put(58, QByteArray::fromHex("8001")); // warning level 3
        put(66, QByteArray("BMS-SERIAL\0junk"));
        put(96, QByteArray::fromHex("0CE5"));           // cell 1
        put(96 + 2 * 127, QByteArray::fromHex("0D06")); // cell 128
        put(354, QByteArray::fromHex("19"));            // temperature 1: 25
        put(354 + 1, QByteArray::fromHex("FD"));        // temperature 2: -3, a winter morning
        put(354 + 63, QByteArray::fromHex("1E"));       // temperature 64: 30
        // decode gives numbers rather than text: current in tenths of an ampere and sensor bytes
        // as signed values.
        const BmsBlock::Data d = BmsBlock::decode(block);
        QCOMPARE(d.maxCellMilliVolts, 3333);
        QCOMPARE(d.minCellMilliVolts, 3300);
        // The cell numbers come from bytes 4 and 5, 0x07 and 0x11, which give 7 and 17.
        QCOMPARE(d.maxCellNumber, 7);
        QCOMPARE(d.minCellNumber, 17);
        QCOMPARE(d.maxTemperature, -5);
        QCOMPARE(d.currentDeciAmps, -100);
        QCOMPARE(d.warning3, quint16(0x8001));
        QCOMPARE(d.serial, QStringLiteral("BMS-SERIAL"));
        QCOMPARE(d.cellMilliVolts.size(), 128);
        // 0x0CE5 is 3301 and 0x0D06 is 3334.
        QCOMPARE(d.cellMilliVolts.first(), 3301);
        QCOMPARE(d.cellMilliVolts.last(), 3334);
        QCOMPARE(d.temperatures.size(), 64);
        QCOMPARE(d.temperatures.first(), 25);
        QCOMPARE(d.temperatures.at(1), -3);
        QCOMPARE(d.temperatures.last(), 30);
        const QStringList text = BmsBlock::valueList(block);
        QCOMPARE(text.at(BmsBlock::FirstCellVoltage), QString::number(d.cellMilliVolts.first()));
        // The cells table shows a sensor byte as the signed value the BMS's
        // own extremes give, not as 253.
        QCOMPARE(text.at(BmsBlock::FirstTemperature + 1), QStringLiteral("-3"));
        QCOMPARE(text.at(BmsBlock::Warning3), QStringLiteral("1000000000000001"));
    }

    void alarmNamesFollowBits()
    {
        const QStringList names = BmsBlock::alarmNames();
        // There is one name per bit of the 16-bit alarm word, in bit order, matching the cells
        // that alarmCells places.
        QCOMPARE(names.size(), 16);
        QCOMPARE(names.at(0), QStringLiteral("Battery OverVoltage"));
        QCOMPARE(names.at(2), QStringLiteral("Cells OverVoltage"));
        QCOMPARE(names.at(13), QStringLiteral("Short Circuit Alarm"));
        QCOMPARE(names.at(15), QStringLiteral("I-Sensor Failure"));
    }

    // RYA and RYB map to Lv and RXA maps to Rxa; every other name, including the empty one, maps
    // to Other. voltageLabels counts the "No." labels, cells plus sensors.
    void shapes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("voltageLabels");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<QString>("lastLabel"); // "row,column,text"
        // RXA has 160 cell labels and 60 sensor labels, and its last row, 30, fills the 31-row
        // table.
        QTest::newRow("RXA") << "RXA" << Shape::Rxa << 160 + 60 << 30 << "30,11,No.60";
        QTest::newRow("RYB") << "RYB" << Shape::Lv << 16 + 8 << 3 << "3,15,No.8";
        QTest::newRow("RYA") << "RYA" << Shape::Lv << 16 + 8 << 3 << "3,15,No.8";
        QTest::newRow("RXB") << "RXB" << Shape::Other << 128 + 64 << 24 << "24,15,No.64";
        QTest::newRow("RXC") << "RXC" << Shape::Other << 128 + 64 << 24 << "24,15,No.64";
        QTest::newRow("empty") << "" << Shape::Other << 128 + 64 << 24 << "24,15,No.64";
    }

    void shapes()
    {
        QFETCH(QString, type);
        QFETCH(Shape, shape);
        QFETCH(int, voltageLabels);
        QFETCH(int, lastRow);
        QFETCH(QString, lastLabel);
        QCOMPARE(BmsBlock::shapeOf(batteryModelFromName(type)), shape);
        const QVector<BmsBlock::Label> labels = BmsBlock::cellsTableLabels(shape);
        int numbers = 0;
        int maxRow = 0;
        QSet<QPair<int, int>> used;
        for (const BmsBlock::Label &l : labels) {
            if (l.text.startsWith(QLatin1String("No."))) {
                ++numbers;
                QCOMPARE(l.column % 2, 1); // number labels in the odd columns
            }
            // maxRow counts a label's span, so a 4-row module label starting at row 16 reaches row
            // 19.
            maxRow = qMax(maxRow, l.row + l.rowSpan - 1);
            QVERIFY2(!used.contains({l.row, l.column}), qPrintable(l.text));
            used.insert({l.row, l.column});
            // Every label must fit the 17-column by 31-row table.
            QVERIFY(l.column >= 0 && l.column < 17 && l.row >= 0 && l.row < 31);
            // Only these four texts are headings; module names and "No." labels must have heading
            // set to false.
            QCOMPARE(l.heading, l.text == QLatin1String("Module") || l.text == QLatin1String("Item") ||
                                    l.text == QLatin1String("Cell No.") ||
                                    l.text == QStringLiteral("Temp.-℃"));
        }
        QCOMPARE(numbers, voltageLabels);
        QCOMPARE(maxRow, lastRow);
        const BmsBlock::Label &last = labels.back();
        QCOMPARE(QStringLiteral("%1,%2,%3").arg(last.row).arg(last.column).arg(last.text), lastLabel);

        // Every value lands right of its number label, never on a label.
        for (int pass = 0; pass < 2; ++pass) {
            for (const BmsBlock::Placement &p : BmsBlock::cellsTablePlacements(shape, pass)) {
                QVERIFY(!used.contains({p.row, p.column}));
                // The cell just left of each value must hold a label, which pairs each value with
                // its "No." label.
                QVERIFY(used.contains({p.row, p.column - 1}));
            }
        }
    }

    // RXA lists modules 1 to 5 twice: voltage blocks of 4 rows from row 0, then temperature blocks
    // of 2 rows from row 21, with row 20 left between them.
    void rxaModules()
    {
        const QVector<BmsBlock::Label> labels = BmsBlock::cellsTableLabels(Shape::Rxa);
        QStringList modules;
        for (const BmsBlock::Label &l : labels) {
            if (l.text.startsWith(QLatin1String("Module ")))
                modules << QStringLiteral("%1:%2x%3").arg(l.text).arg(l.row).arg(l.rowSpan);
        }
        QCOMPARE(modules, (QStringList{"Module 1:0x4", "Module 2:4x4", "Module 3:8x4", "Module 4:12x4",
                                       "Module 5:16x4", "Module 1:21x2", "Module 2:23x2", "Module 3:25x2",
                                       "Module 4:27x2", "Module 5:29x2"}));
    }

    void placements_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first"); // "value@row,column"
        QTest::addColumn<QString>("last");
        // Values are valueList indices. The counts fit cells at 20 to 147 and sensors at 148 to
        // 211: the LV shape ends at 148+7=155 and RXA pass 0 at 148+59=207.
        QTest::newRow("RXA pass 0") << Shape::Rxa << 0 << 128 + 60 << "20@0,2"
                                    << "207@30,12";
        // Pass 1 places only 32 values, 20 to 51, into rows 16 to 19, which are module 5's voltage
        // rows.
        QTest::newRow("RXA pass 1") << Shape::Rxa << 1 << 32 << "20@16,2"
                                    << "51@19,16";
        QTest::newRow("LV") << Shape::Lv << 0 << 16 + 8 << "20@0,2"
                            << "155@3,16";
        QTest::newRow("other") << Shape::Other << 0 << 128 + 64 << "20@0,2"
                               << "211@24,16";
    }

    void placements()
    {
        QFETCH(Shape, shape);
        QFETCH(int, pass);
        const QVector<BmsBlock::Placement> p = BmsBlock::cellsTablePlacements(shape, pass);
        const auto text = [](const BmsBlock::Placement &x) {
            return QStringLiteral("%1@%2,%3").arg(x.value).arg(x.row).arg(x.column);
        };
        // QTEST compares each value with the column of that name in the current row.
        QTEST(p.size(), "count");
        QTEST(text(p.first()), "first");
        QTEST(text(p.last()), "last");
    }
};

// Runs under a QCoreApplication, which is enough because no widget is created.
QTEST_GUILESS_MAIN(TestBmsBlock)
#include "tst_bmsblock.moc"
