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
// Lets both enums serve as QTest data columns, QFETCH types and QCOMPARE operands.
Q_DECLARE_METATYPE(ThresholdError)
Q_DECLARE_METATYPE(WordCheck)

namespace {

// A sheet row with the six used cells set and the others holding names,
// units and comments that must be ignored.
QStringList tableRow(const QStringList &six)
{
    // Columns A to C hold labels. The six values fall in D, F, H, J, L and N, with notes in E, G,
    // I, K and M between them, and O holds a comment. A value missing from six gives an empty
    // cell, as in tableRow({"1"}).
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
    // The bytes before the CRC; empty when fewer than two bytes were decoded.
    QByteArray table;
    // True only when the two stored bytes match the computed CRC.
    bool crcOk = false;
};
DecodedTable decodeParameterFile(const QByteArray &content)
{
    QByteArray text = QByteArray::fromBase64(content);
    // Only the text before a NUL is hex; anything after it is dropped.
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    QByteArray bytes = QByteArray::fromHex(text);
    DecodedTable d;
    // Too short to hold a CRC, so the result is an empty table with crcOk false.
    if (bytes.size() < 2)
        return d;
    const int storedLow = quint8(bytes.at(bytes.size() - 2));
    const int storedHigh = quint8(bytes.at(bytes.size() - 1));
    bytes.chop(2);
    const int crc = crc16Modbus(bytes);
    // The golden text ends in "13FE", so storedLow is 0x13 and storedHigh is 0xFE, and the check
    // needs the computed CRC to be 0xFE13; a negative result never matches.
    d.crcOk = crc >= 0 && storedLow == (crc & 0xFF) && storedHigh == (crc >> 8);
    d.table = bytes;
    return d;
}

QString testData(const char *name)
{
    // The folder comes from LW_TEST_DATA; when that is unset, the path is just a slash and the
    // bare name.
    return QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

// The last row of the used range, never part of the table.
const QStringList trailer{"end", "", "", "9999", "", "x", "", "", "", "", "", "", "", "zzzz"};

} // namespace

// Tests the threshold-table encoder: converting single cells to words, model indexes, a golden
// table with its CRC, Base64 and file name, and a full table decoded as the update reads it. It
// also covers each refusal with its message, version forms, tables read from workbook and CSV
// files, and writing into the Data folder.
class TestThresholdTable : public QObject
{
    Q_OBJECT

private slots:
    void words_data()
    {
        // Each cell becomes four lowercase hex digits and a space. Values from -32768 to -1 are
        // written as 16-bit two's complement, so -1 gives ffff and -32768 gives 8000; 1e3 is 1000,
        // giving 03e8.
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("word");
        QTest::addColumn<WordCheck>("check");
        const auto ok = WordCheck::Ok;
        const auto range = WordCheck::OutOfRange;
        const auto fraction = WordCheck::NotWhole;
        QTest::newRow("-1") << "-1"
                            << "ffff " << ok;
        QTest::newRow("65535") << "65535"
                               << "ffff " << ok;
        QTest::newRow("256") << "256"
                             << "0100 " << ok;
        QTest::newRow("0") << "0"
                           << "0000 " << ok;
        QTest::newRow("-32768") << "-32768"
                                << "8000 " << ok;
        QTest::newRow("+42") << "+42"
                             << "002a " << ok;
        QTest::newRow(" 12 (blanks around)") << " 12 "
                                             << "000c " << ok;
        QTest::newRow("5.0 (a CSV column with one decimal)") << "5.0"
                                                             << "0005 " << ok;
        QTest::newRow("-1.000") << "-1.000"
                                << "ffff " << ok;
        QTest::newRow("5.") << "5."
                            << "0005 " << ok;
        QTest::newRow("1e3") << "1e3"
                             << "03e8 " << ok;
        QTest::newRow("65535.0") << "65535.0"
                                 << "ffff " << ok;
        // Empty and non-numeric cells count as zero and are not refused.
        QTest::newRow("empty counts as 0") << ""
                                           << "0000 " << ok;
        QTest::newRow("text counts as 0") << "abc"
                                          << "0000 " << ok;
        QTest::newRow("n/a counts as 0") << "n/a"
                                         << "0000 " << ok;
        // A refused cell still yields "0000 ", with the check set.
        QTest::newRow("12.5 is refused") << "12.5"
                                         << "0000 " << fraction;
        QTest::newRow("0.1 is refused") << "0.1"
                                        << "0000 " << fraction;
        QTest::newRow("1e-05 is refused") << "1e-05"
                                          << "0000 " << fraction;
        // A decimal comma is taken as a fraction, even in "5,0".
        QTest::newRow("12,5 (decimal comma) is refused") << "12,5"
                                                         << "0000 " << fraction;
        QTest::newRow("5,0 (decimal comma) is refused") << "5,0"
                                                        << "0000 " << fraction;
        QTest::newRow("65536") << "65536"
                               << "0000 " << range;
        QTest::newRow("-32769") << "-32769"
                                << "0000 " << range;
        QTest::newRow("65536.0") << "65536.0"
                                 << "0000 " << range;
        QTest::newRow("1e+15") << "1e+15"
                               << "0000 " << range;
        QTest::newRow("99999999999999999999") << "99999999999999999999"
                                              << "0000 " << range;
    }
    void words()
    {
        QFETCH(QString, cell);
        QFETCH(QString, word);
        QFETCH(WordCheck, check);
        // got starts at a value other than the expected check, so the comparison proves that
        // thresholdWord set it.
        WordCheck got = check == WordCheck::Ok ? WordCheck::NotWhole : WordCheck::Ok;
        QCOMPARE(thresholdWord(cell, &got), word);
        QCOMPARE(got, check);
    }

    void modelIndexes_data()
    {
        // The index text for each battery type. RXB and RYB give different indexes, and lower case
        // or an empty type gives an empty index.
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
        // Twelve words, then the CRC as two bytes, low byte first. Column N's hex is copied as
        // written, so "A55A" keeps its capitals.
        const Rows sheet = {tableRow({"-1", "65535", "256", "0", "-32768", "6"}),
                            tableRow({"2", "5", "3", "4", "5", "A55A"}), trailer};
        const ThresholdTable t = encodeThresholdTable(sheet, QStringLiteral("RXA"));
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.tableText,
                 QStringLiteral("ffff ffff 0100 0000 8000 0006 0002 0005 0003 0004 0005 A55A 13FE"));
        // content is the Base64 of tableText, on a single line.
        QCOMPARE(t.content,
                 QByteArray("ZmZmZiBmZmZmIDAxMDAgMDAwMCA4MDAwIDAwMDYgMDAwMiAwMDA1IDAwMDMgMDAwNCAwMDA1IEE1NU"
                            "EgMTNGRQ=="));
        // The battery type, TAB, RXA's model index 2, then the last table row's D and F as "2.5".
        QCOMPARE(t.fileName, QStringLiteral("RXA-TAB-2-2.5.bin"));
        QCOMPARE(thresholdMessage(t).text,
                 QStringLiteral("加密的阈值表导出成功, 文件名为：RXA-TAB-2-2.5.bin,已存入Data文件夹"));
        // A success message has no style; refusals are shown in red.
        QVERIFY(thresholdMessage(t).style.isEmpty());

        // Whatever the last row holds, it changes nothing.
        Rows other = sheet;
        // Replacing the trailer with a row of ordinary values still adds nothing to the table.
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
        // (r × 6 + c) × 97 mod 98304 lies in 0..98303, and 98304 is 65536 + 32768, so subtracting
        // 32768 spans exactly -32768..65535, the accepted range.
        for (int r = 0; r < 88; ++r) {
            QStringList six;
            for (int c = 0; c < 6; ++c)
                six << QString::number((r * 6 + c) * 97 % 98304 - 32768);
            sheet << tableRow(six);
        }
        // The 89th row gives the version 3.12 and the column N value beef; the trailer follows it.
        sheet << tableRow({"3", "12", "0", "1", "2", "beef"}) << trailer;
        const ThresholdTable t = encodeThresholdTable(sheet, type);
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.fileName, fileName);
        // The Base64 content is a single line.
        QVERIFY(!t.content.contains('\n'));

        QTemporaryDir dir;
        ThresholdTable written = t;
        QVERIFY(writeThresholdFile(dir.path(), &written));
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const DecodedTable d = decodeParameterFile(file.readAll());
        QVERIFY(d.crcOk);
        // 89 rows of six two-byte words: 89 × 12 = 1068 bytes.
        QCOMPARE(d.table.size(), 1068);
        // The last row starts at 88 × 12 = 1056. Each word is stored high byte first, so D's low
        // byte is at 1057, F's is at 1059, and N takes 1066 and 1067.
        QCOMPARE(quint8(d.table.at(1057)), quint8(3));
        QCOMPARE(quint8(d.table.at(1059)), quint8(12));
        QCOMPARE(d.table.mid(1066), QByteArray::fromHex("beef"));
        // Row 0, column D: -32768 -> 8000; row 1, column F: 7 * 97 - 32768.
        QCOMPARE(d.table.left(2), QByteArray::fromHex("8000"));
        // Row 1 starts at byte 12 and F is its second word, at byte 14; 7 × 97 − 32768 = −32089,
        // which as a word is 33447.
        QCOMPARE(d.table.mid(14, 2), QByteArray::fromHex(QByteArray::number(7 * 97 - 32768 + 65536, 16)));
    }

    void refusals_data()
    {
        QTest::addColumn<Rows>("sheet");
        QTest::addColumn<QString>("type");
        QTest::addColumn<ThresholdError>("error");
        QTest::addColumn<QString>("message");
        const QStringList good = tableRow({"1", "2", "3", "4", "5", "6"});
        const QStringList last = tableRow({"2", "5", "3", "4", "5", "A55A"});
        // A single row is taken as the trailer, so no table rows are left.
        QTest::newRow("empty sheet") << Rows{} << "RXA" << ThresholdError::NoTableRows
                                     << "The sheet holds no table rows; nothing was written.";
        QTest::newRow("one row only") << Rows{last} << "RXA" << ThresholdError::NoTableRows
                                      << "The sheet holds no table rows; nothing was written.";
        // Cells are named by column letter and 1-based row; H holds the third value.
        QTest::newRow("65536 in H1") << Rows{tableRow({"1", "2", "65536", "4", "5", "6"}), last, trailer}
                                     << "RXA" << ThresholdError::ValueOutOfRange
                                     << "Cell H1 is outside -32768..65535; nothing was written.";
        // -32769 in D2 is reported as out of range rather than as a bad version.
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
        // A row of six cells ends before column N.
        QTest::newRow("column N missing")
            << Rows{good, QStringList{"a", "b", "c", "2", "", "5"}, trailer} << "RXA"
            << ThresholdError::BadColumnN
            << "Cell N2 must hold four hexadecimal digits; nothing was written.";
        // The version cells D and F of the last table row must be whole non-negative numbers,
        // since they go into the file name.
        QTest::newRow("version ../x in D")
            << Rows{good, tableRow({"../x", "5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::BadVersion
            << "Cell D2 must hold the version as a plain number; nothing was written.";
        QTest::newRow("negative sub version in F")
            << Rows{good, tableRow({"2", "-5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::BadVersion
            << "Cell F2 must hold the version as a plain number; nothing was written.";
        QTest::newRow("12.5 in H1") << Rows{tableRow({"1", "2", "12.5", "4", "5", "6"}), last, trailer}
                                    << "RXA" << ThresholdError::NotWholeNumber
                                    << "Cell H1 holds 12.5, not a whole number. Nothing was written.";
        // A fractional version is reported as not whole rather than as a bad version.
        QTest::newRow("version 2.5 in D2")
            << Rows{good, tableRow({"2.5", "5", "3", "4", "5", "A55A"}), trailer} << "RXA"
            << ThresholdError::NotWholeNumber
            << "Cell D2 holds 2.5, not a whole number. Nothing was written.";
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
        // Every refusal leaves content and fileName empty and uses the red style.
        QVERIFY(t.content.isEmpty());
        QVERIFY(t.fileName.isEmpty());
        QCOMPARE(thresholdMessage(t).text, message);
        QCOMPARE(thresholdMessage(t).style, QStringLiteral("color:red;"));
    }

    // Columns D and F of the last table row name the file: a whole number
    // in any form gives its plain digits.
    void versionForms_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("2 and 5") << "2"
                                 << "5"
                                 << "RXA-TAB-2-2.5.bin";
        QTest::newRow("2.0 and 5.00") << "2.0"
                                      << "5.00"
                                      << "RXA-TAB-2-2.5.bin";
        QTest::newRow("2e0 and +5") << "2e0"
                                    << "+5"
                                    << "RXA-TAB-2-2.5.bin";
        QTest::newRow("002 stays as written") << "002"
                                              << "5"
                                              << "RXA-TAB-2-002.5.bin";
    }
    void versionForms()
    {
        QFETCH(QString, main);
        QFETCH(QString, sub);
        QFETCH(QString, fileName);
        const Rows sheet = {tableRow({"-1", "65535", "256", "0", "-32768", "6"}),
                            tableRow({main, sub, "3", "4", "5", "A55A"}), trailer};
        const ThresholdTable t = encodeThresholdTable(sheet, QStringLiteral("RXA"));
        QCOMPARE(t.error, ThresholdError::None);
        QCOMPARE(t.fileName, fileName);
        // The first 59 characters are the twelve five-character words minus the final space; the
        // form of the versions does not change them.
        QCOMPARE(t.tableText.left(59),
                 QStringLiteral("ffff ffff 0100 0000 8000 0006 0002 0005 0003 0004 0005 A55A"));
    }

    // Tables read from files: numbers as a workbook writer stores them,
    // formulas whose stored results are whole numbers (LibreOffice's .xls and
    // .xlsx; FreeXL read the .xls formulas empty, so they became 0000 with the
    // success line), a CSV whose column had one decimal, a semicolon CSV (read
    // as one column before), a 12.5 and formulas that hold no result.
    void fromFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes"); // used when path is empty
        QTest::addColumn<ThresholdError>("error");
        QTest::addColumn<QString>("message");
        const QString written =
            QStringLiteral("加密的阈值表导出成功, 文件名为：RXA-TAB-2-2.5.bin,已存入Data文件夹");
        const QString fraction =
            QStringLiteral("Cell H1 holds 12.5, not a whole number. Nothing was written.");
        QTest::newRow("threshold_numbers.xlsx by openpyxl")
            << testData("threshold_numbers.xlsx") << QByteArray() << ThresholdError::None << written;
        QTest::newRow("threshold_formulas.xls")
            << testData("threshold_formulas.xls") << QByteArray() << ThresholdError::None << written;
        QTest::newRow("threshold_formulas.xlsx")
            << testData("threshold_formulas.xlsx") << QByteArray() << ThresholdError::None << written;
        // CSV fields, separated by commas or semicolons, land in the same columns as a sheet's
        // cells; the third line is the ignored last row.
        QTest::newRow("CSV with one decimal")
            << QString()
            << QByteArray("OV,mV,x,-1.0,,65535.0,,256.0,,0.0,,-32768.0,,6.0\r\n"
                          "ver,,,2.0,,5.0,,3.0,,4.0,,5.0,,A55A\r\nlast\r\n")
            << ThresholdError::None << written;
        QTest::newRow("semicolon CSV") << QString()
                                       << QByteArray("OV;mV;x;-1;;65535;;256;;0;;-32768;;6\r\n"
                                                     "ver;;;2;;5;;3;;4;;5;;A55A\r\nlast\r\n")
                                       << ThresholdError::None << written;
        QTest::newRow("threshold_fraction.xls") << testData("threshold_fraction.xls") << QByteArray()
                                                << ThresholdError::NotWholeNumber << fraction;
        QTest::newRow("threshold_fraction.xlsx") << testData("threshold_fraction.xlsx") << QByteArray()
                                                 << ThresholdError::NotWholeNumber << fraction;
        // The message repeats the cell as written, comma included.
        QTest::newRow("semicolon CSV with 12,5")
            << QString()
            << QByteArray("OV;mV;x;-1;;65535;;12,5;;0;;-32768;;6\r\nver;;;2;;5;;3;;4;;5;;A55A\r\nlast\r\n")
            << ThresholdError::NotWholeNumber
            << "Cell H1 holds 12,5, not a whole number. Nothing was written.";
        QTest::newRow("threshold_noresult.xlsx by openpyxl")
            << testData("threshold_noresult.xlsx") << QByteArray() << ThresholdError::NoStoredResult
            << "Cell D1 holds a formula whose result the file does not keep; open the file in a spreadsheet "
               "application and save it again. Nothing was written.";
    }
    void fromFiles()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(ThresholdError, error);
        QFETCH(QString, message);
        // A row with an empty path reads its bytes as data; the other rows read the named file.
        const SheetRead read = path.isEmpty() ? readFirstSheetData(bytes) : readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // A formula whose result the file does not keep is refused with NoStoredResult.
        const ThresholdTable t = encodeThresholdTable(read, QStringLiteral("RXA"));
        QCOMPARE(t.error, error);
        QCOMPARE(thresholdMessage(t).text, message);
        if (error == ThresholdError::None) {
            QCOMPARE(t.tableText,
                     QStringLiteral("ffff ffff 0100 0000 8000 0006 0002 0005 0003 0004 0005 A55A 13FE"));
            // Every source that succeeds gives the same golden text and a CRC that checks.
            QVERIFY(decodeParameterFile(t.content).crcOk);
        } else {
            QVERIFY(t.content.isEmpty());
            QCOMPARE(thresholdMessage(t).style, QStringLiteral("color:red;"));
        }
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
        // The folder passed must already exist; the call returns false and sets NoDataFolder.
        QVERIFY(!writeThresholdFile(dir.filePath(QStringLiteral("NoData")), &t));
        QCOMPARE(t.error, ThresholdError::NoDataFolder);
        QCOMPARE(thresholdMessage(t).text,
                 QStringLiteral("The Data folder does not exist; nothing was written."));
        // The missing folder is not created.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("NoData"))));

        // An existing file is replaced whole.
        QFile old(data.filePath(QStringLiteral("RXA-TAB-2-2.5.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is longer than the new content, so the equality shows it was cut to the new
        // length, not written over in place.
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
        // A folder with that name stands where the file should go.
        QVERIFY(data.mkdir(blocked.fileName));
        // Hidden entries are listed too, so a leftover temporary file would show up.
        const QStringList before = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY(!writeThresholdFile(data.path(), &blocked));
        QCOMPARE(blocked.error, ThresholdError::WriteFailed);
        QVERIFY(thresholdMessage(blocked).text.startsWith(
            QStringLiteral("RYB-TAB-0-3.0.bin could not be written (")));
        QCOMPARE(data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The blocking folder is still in place.
        QVERIFY(QFileInfo(data.filePath(blocked.fileName)).isDir());
    }

    void dataFolderIsUnderWorkingDirectory()
    {
        // The folder is Data under the working directory, with a trailing slash.
        QCOMPARE(thresholdDataFolder(), QDir::currentPath() + QStringLiteral("/Data/"));
    }
};

QTEST_GUILESS_MAIN(TestThresholdTable)
#include "tst_thresholdtable.moc"
