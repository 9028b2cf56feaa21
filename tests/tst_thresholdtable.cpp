// Threshold-table tool: word encoding, the last row's rules, CRC, Base64 and
// file name, the refusals, and the written file decoded the way the update
// loads a parameter table.
#include "link/crc.h"
#include "sheet/workbookreader.h"
#include "tools/thresholdtable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Rows = QVector<QStringList>;
Q_DECLARE_METATYPE(ThresholdError)

namespace {

// A sheet row with the six used cells set and the others holding names,
// units and comments that must be ignored.
QStringList tableRow(const QStringList &six)
{
    QStringList row{"Cell OV", "mV", "level 1"};
    for (int i = 0; i < 6; ++i) {
        row << six.value(i);
        if (i < 5)
            row << QStringLiteral("note %1").arg(i);
    }
    row << "comment";
    return row;
}

// A parameter-table file read back as the update reads it: Base64, then the
// text up to the first NUL as hex digit pairs (spaces allowed), the last two
// bytes being CRC-16/Modbus of the rest, low byte first.
struct DecodedTable
{
    QByteArray table;
    bool crcOk = false;
};
DecodedTable decodeParameterFile(const QByteArray &content)
{
    QByteArray text = QByteArray::fromBase64(content);
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    QByteArray bytes = QByteArray::fromHex(text);
    DecodedTable d;
    if (bytes.size() < 2)
        return d;
    const int storedLow = quint8(bytes.at(bytes.size() - 2));
    const int storedHigh = quint8(bytes.at(bytes.size() - 1));
    bytes.chop(2);
    const int crc = crc16Modbus(bytes);
    d.crcOk = crc >= 0 && storedLow == (crc & 0xFF) && storedHigh == (crc >> 8);
    d.table = bytes;
    return d;
}

// The last row of the used range, never part of the table.
const QStringList trailer{"end", "", "", "9999", "", "x", "", "", "", "", "", "", "", "zzzz"};

} // namespace

class TestThresholdTable : public QObject
{
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("-1") << "-1"
                            << "ffff " << true;
        QTest::newRow("65535") << "65535"
                               << "ffff " << true;
        QTest::newRow("256") << "256"
                             << "0100 " << true;
        QTest::newRow("0") << "0"
                           << "0000 " << true;
        QTest::newRow("-32768") << "-32768"
                                << "8000 " << true;
        QTest::newRow("+42") << "+42"
                             << "002a " << true;
        QTest::newRow(" 12 (blanks around)") << " 12 "
                                             << "000c " << true;
        QTest::newRow("empty counts as 0") << ""
                                           << "0000 " << true;
        QTest::newRow("text counts as 0") << "abc"
                                          << "0000 " << true;
        QTest::newRow("12.5 counts as 0") << "12.5"
                                          << "0000 " << true;
        QTest::newRow("65536") << "65536"
                               << "0000 " << false;
        QTest::newRow("-32769") << "-32769"
                                << "0000 " << false;
        QTest::newRow("99999999999999999999") << "99999999999999999999"
                                              << "0000 " << false;
    }
    void words()
    {
        QFETCH(QString, cell);
        QFETCH(QString, word);
        QFETCH(bool, inRange);
        bool ok = !inRange;
        QCOMPARE(thresholdWord(cell, &ok), word);
        QCOMPARE(ok, inRange);
    }

    void modelIndexes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("index");
        QTest::newRow("RYB") << "RYB"
                             << "0";
        QTest::newRow("RYC") << "RYC"
                             << "1";
        QTest::newRow("RYA") << "RYA"
                             << "2";
        QTest::newRow("RXB") << "RXB"
                             << "1";
        QTest::newRow("RXC") << "RXC"
                             << "0";
        QTest::newRow("RXA") << "RXA"
                             << "2";
        QTest::newRow("rxa") << "rxa"
                             << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void modelIndexes()
    {
        QFETCH(QString, type);
        QFETCH(QString, index);
        QCOMPARE(thresholdModelIndex(type), index);
    }

    // Two table rows and the ignored last row; the text and Base64 were
    // computed with an independent CRC implementation.
    void goldenTable()
    {
        const Rows sheet = {tableRow({"-1", "65535", "256", "0", "-32768", "6"}),
                            tableRow({"2", "5", "3", "4", "5", "A55A"}), trailer};
        const ThresholdTable t = encodeThresholdTable(sheet, QStringLiteral("RXA"));
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.tableText,
                 QStringLiteral("ffff ffff 0100 0000 8000 0006 0002 0005 0003 0004 0005 A55A 13FE"));
        QCOMPARE(t.content,
                 QByteArray("ZmZmZiBmZmZmIDAxMDAgMDAwMCA4MDAwIDAwMDYgMDAwMiAwMDA1IDAwMDMgMDAwNCAwMDA1IEE1NU"
                            "EgMTNGRQ=="));
        QCOMPARE(t.fileName, QStringLiteral("RXA-TAB-2-2.5.bin"));
        QCOMPARE(thresholdMessage(t).text,
                 QStringLiteral("加密的阈值表导出成功, 文件名为：RXA-TAB-2-2.5.bin,已存入Data文件夹"));
        QVERIFY(thresholdMessage(t).style.isEmpty());

        // Whatever the last row holds, it changes nothing.
        Rows other = sheet;
        other.last() = tableRow({"7", "7", "7", "7", "7", "zz"});
        QCOMPARE(encodeThresholdTable(other, QStringLiteral("RXA")).tableText, t.tableText);
    }

    // A full table of 89 rows: 1068 bytes, the versions' low bytes at 1057
    // and 1059, the CRC right, for every battery type.
    void fullTableDecodes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("RYB") << "RYB"
                             << "RYB-TAB-0-3.12.bin";
        QTest::newRow("RXA") << "RXA"
                             << "RXA-TAB-2-3.12.bin";
        QTest::newRow("RYC") << "RYC"
                             << "RYC-TAB-1-3.12.bin";
    }
    void fullTableDecodes()
    {
        QFETCH(QString, type);
        QFETCH(QString, fileName);
        Rows sheet;
        for (int r = 0; r < 88; ++r) {
            QStringList six;
            for (int c = 0; c < 6; ++c)
                six << QString::number((r * 6 + c) * 97 % 98304 - 32768);
            sheet << tableRow(six);
        }
        sheet << tableRow({"3", "12", "0", "1", "2", "beef"}) << trailer;
        const ThresholdTable t = encodeThresholdTable(sheet, type);
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.fileName, fileName);
        QVERIFY(!t.content.contains('\n'));

        QTemporaryDir dir;
        ThresholdTable written = t;
        QVERIFY(writeThresholdFile(dir.path(), &written));
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const DecodedTable d = decodeParameterFile(file.readAll());
        QVERIFY(d.crcOk);
        QCOMPARE(d.table.size(), 1068);
        QCOMPARE(quint8(d.table.at(1057)), quint8(3));
        QCOMPARE(quint8(d.table.at(1059)), quint8(12));
        QCOMPARE(d.table.mid(1066), QByteArray::fromHex("beef"));
        // Row 0, column D: -32768 -> 8000; row 1, column F: 7 * 97 - 32768.
        QCOMPARE(d.table.left(2), QByteArray::fromHex("8000"));
        QCOMPARE(d.table.mid(14, 2), QByteArray::fromHex(QByteArray::number(7 * 97 - 32768 + 65536, 16)));
    }

    // A sheet read from a real workbook file (numbers, not texts).
    void fromWorkbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("table.xlsx"));
        const QByteArray script = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['OV', 'mV', 'x', -1, '', 65535, '', 256, '', 0, '', -32768, '', 6])
ws.append(['ver', '', '', 2, '', 5, '', 3, '', 4, '', 5, '', 'A55A'])
ws.append(['last row, ignored'])
wb.save(sys.argv[1])
)";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-"), path});
        QVERIFY(python.waitForStarted());
        python.write(script);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        const SheetRead read = readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        const ThresholdTable t = encodeThresholdTable(read.rows, QStringLiteral("RXA"));
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.tableText,
                 QStringLiteral("ffff ffff 0100 0000 8000 0006 0002 0005 0003 0004 0005 A55A 13FE"));
    }

    void refusals_data()
    {
        QTest::addColumn<Rows>("sheet");
        QTest::addColumn<QString>("type");
        QTest::addColumn<ThresholdError>("error");
        QTest::addColumn<QString>("message");
        const QStringList good = tableRow({"1", "2", "3", "4", "5", "6"});
        const QStringList last = tableRow({"2", "5", "3", "4", "5", "A55A"});
        QTest::newRow("empty sheet") << Rows{} << "RXA" << ThresholdError::NoTableRows
                                     << "The sheet holds no table rows; nothing was written.";
        QTest::newRow("one row only") << Rows{last} << "RXA" << ThresholdError::NoTableRows
                                      << "The sheet holds no table rows; nothing was written.";
        QTest::newRow("65536 in H1") << Rows{tableRow({"1", "2", "65536", "4", "5", "6"}), last, trailer}
                                     << "RXA" << ThresholdError::ValueOutOfRange
                                     << "Cell H1 is outside -32768..65535; nothing was written.";
        QTest::newRow("-32769 in D2 of the last table row")
            << Rows{good, tableRow({"-32769", "5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::ValueOutOfRange << "Cell D2 is outside -32768..65535; nothing was written.";
        QTest::newRow("column N A55 (three digits)")
            << Rows{good, tableRow({"2", "5", "3", "4", "5", "A55"}), trailer} << "RXA"
            << ThresholdError::BadColumnN
            << "Cell N2 must hold four hexadecimal digits; nothing was written.";
        QTest::newRow("column N G55A") << Rows{good, tableRow({"2", "5", "3", "4", "5", "G55A"}), trailer}
                                       << "RXA" << ThresholdError::BadColumnN
                                       << "Cell N2 must hold four hexadecimal digits; nothing was written.";
        QTest::newRow("column N missing")
            << Rows{good, QStringList{"a", "b", "c", "2", "", "5"}, trailer} << "RXA"
            << ThresholdError::BadColumnN
            << "Cell N2 must hold four hexadecimal digits; nothing was written.";
        QTest::newRow("version ../x in D")
            << Rows{good, tableRow({"../x", "5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::BadVersion
            << "Cell D2 must hold the version as a plain number; nothing was written.";
        QTest::newRow("negative sub version in F")
            << Rows{good, tableRow({"2", "-5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::BadVersion
            << "Cell F2 must hold the version as a plain number; nothing was written.";
        QTest::newRow("unknown battery type")
            << Rows{good, last, trailer} << "RZZ" << ThresholdError::UnknownBatteryType
            << "Unknown battery type \"RZZ\"; nothing was written.";
    }
    void refusals()
    {
        QFETCH(Rows, sheet);
        QFETCH(QString, type);
        QFETCH(ThresholdError, error);
        QFETCH(QString, message);
        const ThresholdTable t = encodeThresholdTable(sheet, type);
        QCOMPARE(t.error, error);
        QVERIFY(t.content.isEmpty());
        QVERIFY(t.fileName.isEmpty());
        QCOMPARE(thresholdMessage(t).text, message);
        QCOMPARE(thresholdMessage(t).style, QStringLiteral("color:red;"));
    }

    void writing()
    {
        const Rows sheet = {tableRow({"1", "2", "3", "4", "5", "6"}),
                            tableRow({"2", "5", "3", "4", "5", "A55A"}), trailer};
        QTemporaryDir dir;
        QDir data(dir.path());
        QVERIFY(data.mkdir(QStringLiteral("Data")));
        QVERIFY(data.cd(QStringLiteral("Data")));

        // Missing folder: refused, not created.
        ThresholdTable t = encodeThresholdTable(sheet, QStringLiteral("RXA"));
        QVERIFY(!writeThresholdFile(dir.filePath(QStringLiteral("NoData")), &t));
        QCOMPARE(t.error, ThresholdError::NoDataFolder);
        QCOMPARE(thresholdMessage(t).text,
                 QStringLiteral("The Data folder does not exist; nothing was written."));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("NoData"))));

        // An existing file is replaced whole.
        QFile old(data.filePath(QStringLiteral("RXA-TAB-2-2.5.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
        old.close();
        t = encodeThresholdTable(sheet, QStringLiteral("RXA"));
        QVERIFY(writeThresholdFile(data.path(), &t));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), t.content);
        old.close();
        QVERIFY(decodeParameterFile(t.content).crcOk);

        // A target that cannot be replaced: a failure, no file and no
        // temporary file left behind.
        ThresholdTable blocked = encodeThresholdTable(
            {tableRow({"1"}), tableRow({"3", "0", "", "", "", "0000"}), trailer}, QStringLiteral("RYB"));
        QCOMPARE(blocked.fileName, QStringLiteral("RYB-TAB-0-3.0.bin"));
        QVERIFY(data.mkdir(blocked.fileName));
        const QStringList before = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY(!writeThresholdFile(data.path(), &blocked));
        QCOMPARE(blocked.error, ThresholdError::WriteFailed);
        QVERIFY(thresholdMessage(blocked).text.startsWith(
            QStringLiteral("RYB-TAB-0-3.0.bin could not be written (")));
        QCOMPARE(data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        QVERIFY(QFileInfo(data.filePath(blocked.fileName)).isDir());
    }

    void dataFolderIsUnderWorkingDirectory()
    {
        QCOMPARE(thresholdDataFolder(), QDir::currentPath() + QStringLiteral("/Data/"));
    }
};

QTEST_GUILESS_MAIN(TestThresholdTable)
#include "tst_thresholdtable.moc"
