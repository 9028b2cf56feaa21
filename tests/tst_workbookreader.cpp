// Workbook reading: xlsx from two different writers, xls, our own exports,
// comma- and tab-separated text in several encodings, the number and date
// forms, and files that must fail with a reason instead of a crash.
#include "sheet/sheetgrid.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"
#include "sheet/xlssheet.h"
#include "sheet/xlsxsheet.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using Rows = QVector<QStringList>;
Q_DECLARE_METATYPE(NumberKind)
Q_DECLARE_METATYPE(SheetPlace)

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The rows the sample workbooks hold on their first sheet: openpyxl and xlwt
// wrote them (tests/data/make_writer_fixtures.py), libxlsxwriter writes them
// below. Row 2 column A is a date and time, row 3 column A a time of day, row
// 4 column A is empty.
const Rows sampleRows = {
    {"Date&Time", "Code", "Description", "Log Data"},
    {"2024-03-05T08:09:10", "05", "Cell over voltage", "01 02 0A"},
    {"08:09:10", "7", "12.5", "TRUE"},
    {"", "x", "-0.25", "FALSE"},
    {"2024-03-05T00:00:00", "3", "Bold and plain", "1900-02-28T00:00:00"},
};

// The sample rows written with libxlsxwriter: in the normal mode strings go
// to the shared string table (with a rich-text run), in the constant-memory
// mode they are written inline.
bool writeXlsxwriterSample(const QString &path, bool inlineStrings)
{
    lxw_workbook_options options = {};
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Log");
    lxw_format *when = workbook_add_format(wb);
    format_set_num_format(when, "yyyy-mm-dd hh:mm:ss");
    lxw_format *clock = workbook_add_format(wb);
    format_set_num_format_index(clock, 21); // built-in h:mm:ss
    lxw_format *day = workbook_add_format(wb);
    format_set_num_format_index(day, 14); // built-in m/d/yyyy
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *days = workbook_add_format(wb);
    format_set_num_format(days, "0.00\" days\"");

    const char *header[] = {"Date&Time", "Code", "Description", "Log Data"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    lxw_datetime dt = {2024, 3, 5, 8, 9, 10};
    worksheet_write_datetime(ws, 1, 0, &dt, when);
    worksheet_write_string(ws, 1, 1, "05", nullptr);
    worksheet_write_string(ws, 1, 2, "Cell over voltage", nullptr);
    worksheet_write_string(ws, 1, 3, "01 02 0A", nullptr);
    lxw_datetime t = {0, 0, 0, 8, 9, 10};
    worksheet_write_datetime(ws, 2, 0, &t, clock);
    worksheet_write_number(ws, 2, 1, 7, nullptr);
    worksheet_write_number(ws, 2, 2, 12.5, nullptr);
    worksheet_write_boolean(ws, 2, 3, 1, nullptr);
    worksheet_write_string(ws, 3, 1, "x", nullptr);
    worksheet_write_number(ws, 3, 2, -0.25, nullptr);
    worksheet_write_boolean(ws, 3, 3, 0, nullptr);
    lxw_datetime d = {2024, 3, 5, 0, 0, 0};
    worksheet_write_datetime(ws, 4, 0, &d, day);
    worksheet_write_number(ws, 4, 1, 3, days);
    if (inlineStrings) {
        worksheet_write_string(ws, 4, 2, "Bold and plain", nullptr);
    } else {
        lxw_rich_string_tuple first = {bold, const_cast<char *>("Bold")};
        lxw_rich_string_tuple second = {nullptr, const_cast<char *>(" and plain")};
        lxw_rich_string_tuple *rich[] = {&first, &second, nullptr};
        worksheet_write_rich_string(ws, 4, 2, rich, nullptr);
    }
    lxw_datetime old = {1900, 2, 28, 0, 0, 0};
    worksheet_write_datetime(ws, 4, 3, &old, day);
    lxw_worksheet *other = workbook_add_worksheet(wb, "Other");
    worksheet_write_string(other, 0, 0, "ignored", nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// A minimal workbook whose first sheet's part is given. The archive is written
// by zlib's minizip, so that the test does not write zips with our own code.
// The workbook part and the first sheet are found through absolute targets; a
// second tab lives in "sheet1.xml" and must not be read. The shared strings
// are "first" and "second"; cell style 1 is a date and time (built-in format
// 22). workbookPr goes into <workbookPr> as its attributes; chartFirst puts a
// chart sheet before the tabs.
bool writeRawXlsx(const QString &path, const QByteArray &sheet, const QByteArray &workbookPr, bool chartFirst,
                  const QByteArray &strings = QByteArray(), const QByteArray &styles = QByteArray())
{
    const QByteArray ns = R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
    const auto link = [](const char *id, const char *kind, const char *target) {
        return QByteArray(R"(<Relationship Id=")") + id +
               R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" + kind +
               R"(" Target=")" + target + R"("/>)";
    };
    const QByteArray sheets =
        QByteArray(chartFirst ? R"(<sheet name="C" sheetId="3" r:id="rId9"/>)" : "") +
        R"(<sheet name="S" sheetId="2" r:id="rId7"/><sheet name="T" sheetId="1" r:id="rId1"/>)";
    std::vector<std::pair<const char *, QByteArray>> parts = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"_rels/.rels", R"(<?xml version="1.0"?><Relationships )" + ns + ">" +
                            link("rId1", "officeDocument", "/book/main.xml") + "</Relationships>"},
        {"book/main.xml",
         R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr )" +
             workbookPr + "/><sheets>" + sheets + "</sheets></workbook>"},
        {"book/_rels/main.xml.rels", R"(<?xml version="1.0"?><Relationships )" + ns + ">" +
                                         link("rId7", "worksheet", "/book/sheets/s.xml") +
                                         link("rId1", "worksheet", "worksheets/sheet1.xml") +
                                         link("rId9", "chartsheet", "chartsheets/sheet1.xml") +
                                         link("rId3", "sharedStrings", "strings.xml") +
                                         link("rId4", "styles", "styles.xml") + "</Relationships>"},
        {"book/strings.xml",
         !strings.isNull()
             ? strings
             : R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
               R"(count="2" uniqueCount="2"><si><t>first</t></si><si><t>second</t></si></sst>)"},
        {"book/styles.xml",
         !styles.isNull()
             ? styles
             : R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
               R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="22"/></cellXfs></styleSheet>)"},
        {"book/sheets/s.xml", sheet},
        {"book/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)"
         R"(<c r="A1" t="inlineStr"><is><t>second tab</t></is></c></row></sheetData></worksheet>)"},
    };
    if (chartFirst)
        parts.emplace_back(
            "book/chartsheets/sheet1.xml",
            QByteArray(
                R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetPr/>)"
                R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>)"));

    zipFile zip = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto &[name, data] : parts) {
        ok = ok &&
             zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// One part of a zip archive, read with minizip.
QByteArray zipEntry(const QString &path, const char *name)
{
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return QByteArray();
    QByteArray data;
    if (unzLocateFile(zip, name, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, n);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

QByteArray sheetXml(const QByteArray &sheetData)
{
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension "
           "ref=\"A1\"/><sheetData>" +
           sheetData + "</sheetData></worksheet>";
}

// Sets the uncompressed size of every entry, in the local headers and in the
// central directory, to the given value.
QByteArray withDeclaredSize(QByteArray zip, quint32 size)
{
    const auto put32 = [&](int at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    for (int at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put32(at + 22);
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put32(at + 24);
    return zip;
}

// BIFF records written here byte by byte: type, length, data.
QByteArray le(quint64 value, int bytes)
{
    QByteArray out;
    // Bytes past the eighth are zero (a shift by 64 or more is undefined).
    for (int i = 0; i < bytes; ++i)
        out += char(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
    return out;
}

QByteArray record(quint16 type, const QByteArray &data)
{
    return le(type, 2) + le(quint64(data.size()), 2) + data;
}

QByteArray cellHead(int row, int column)
{
    return le(quint64(row), 2) + le(quint64(column), 2) + le(0, 2);
}

QByteArray doubleBytes(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return le(bits, 8);
}

// A formula whose result is of the kind given (0 text, 1 boolean, 2 error)
// with the value in its third byte; the expression is left empty.
QByteArray formulaRecord(int row, int column, int kind, int value)
{
    return record(0x0006, cellHead(row, column) + le(quint64(kind), 1) + le(0, 1) + le(quint64(value), 1) +
                              le(0, 3) + le(0xFFFF, 2) + le(0, 2) + le(0, 4));
}

// A BIFF8 workbook stream: the shared strings "plain", "ABCdef" (begun as
// 8-bit characters, ended in a CONTINUE record as 16-bit ones) and "温度"
// (wholly in the CONTINUE record), a chart sheet listed before the
// worksheet, and the worksheet's cells of every kind.
QByteArray biffStream(const QByteArray &extraGlobals = QByteArray())
{
    const QByteArray bof = record(0x0809, le(0x0600, 2) + le(0x0005, 2) + le(0, 12));
    const QByteArray sst =
        record(0x00FC, le(3, 4) + le(3, 4) + le(5, 2) + le(0, 1) + "plain" + le(6, 2) + le(0, 1) + "ABC");
    const QByteArray more = record(0x003C, le(1, 1) + QByteArray("d\0e\0f\0", 6) + le(2, 2) + le(1, 1) +
                                               le(0x6E29, 2) + le(0x5EA6, 2));
    const auto sheetEntry = [](quint32 at, int type) {
        return record(0x0085, le(at, 4) + le(0, 1) + le(quint64(type), 1) + le(1, 1) + le(0, 1) + "S");
    };
    const QByteArray eof = record(0x000A, QByteArray());
    const int globalsSize = bof.size() + extraGlobals.size() + sst.size() + more.size() +
                            2 * sheetEntry(0, 0).size() + eof.size();
    const QByteArray chart = record(0x0809, le(0x0600, 2) + le(0x0020, 2) + le(0, 12)) + eof;
    QByteArray sheet = record(0x0809, le(0x0600, 2) + le(0x0010, 2) + le(0, 12));
    for (int c = 0; c < 3; ++c)
        sheet += record(0x00FD, cellHead(0, c) + le(quint64(c), 4));
    sheet +=
        formulaRecord(1, 0, 0, 0) + record(0x04BC, le(0, 8)) + record(0x0207, le(3, 2) + le(0, 1) + "xyz");
    sheet += formulaRecord(1, 1, 0, 0); // its STRING record never comes
    sheet += record(0x0203, cellHead(1, 2) + doubleBytes(2.5));
    // MULRK: 1 and 2 as integers, 1234 / 100 as an integer in hundredths.
    sheet += record(0x00BD, le(2, 2) + le(0, 2) + le(0, 2) + le(1 << 2 | 2, 4) + le(0, 2) +
                                le(2 << 2 | 2, 4) + le(0, 2) + le(1234 << 2 | 3, 4) + le(2, 2));
    // A chart placed on the sheet: its records are not cells.
    sheet += chart.left(chart.size() - eof.size()) + record(0x0203, cellHead(9, 9) + doubleBytes(9)) + eof;
    sheet += record(0x0205, cellHead(3, 0) + le(0x07, 1) + le(1, 1));
    sheet += record(0x0205, cellHead(3, 1) + le(1, 1) + le(0, 1));
    sheet += formulaRecord(3, 2, 1, 0);
    sheet += eof;
    const quint32 chartAt = quint32(globalsSize);
    const quint32 sheetAt = chartAt + quint32(chart.size());
    return bof + extraGlobals + sst + more + sheetEntry(chartAt, 2) + sheetEntry(sheetAt, 0) + eof + chart +
           sheet;
}

// A shared string part with the given <si> items.
QByteArray sstXml(const QByteArray &items)
{
    return R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           items + "</sst>";
}

// Rows 1 .. count, each with a cell in column A: shared string 0, or an
// inline string of the given text.
QByteArray columnCells(int count, const QByteArray &inlineText = QByteArray())
{
    QByteArray cells;
    for (int r = 1; r <= count; ++r) {
        cells += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"").arg(r).toLatin1();
        cells += inlineText.isNull() ? QByteArray(R"( t="s"><v>0</v></c></row>)")
                                     : R"( t="inlineStr"><is><t>)" + inlineText + "</t></is></c></row>";
    }
    return cells;
}

// A BIFF8 workbook stream whose one shared string of `length` 8-bit
// characters begins in the SST record and runs on over CONTINUE records
// (each beginning with its option byte), and whose worksheet refers to it
// from the first `cells` rows of column A.
QByteArray biffSharedString(int length, int cells)
{
    const QByteArray bof = record(0x0809, le(0x0600, 2) + le(0x0005, 2) + le(0, 12));
    const QByteArray text(length, 'A');
    const int first = std::min(length, 8000);
    QByteArray strings = record(0x00FC, le(quint64(cells), 4) + le(1, 4) + le(quint64(length), 2) + le(0, 1) +
                                            text.left(first));
    for (int at = first; at < length; at += 8000)
        strings += record(0x003C, le(0, 1) + text.mid(at, 8000));
    const QByteArray eof = record(0x000A, QByteArray());
    const auto sheetEntry = [](quint32 at) {
        return record(0x0085, le(at, 4) + le(0, 1) + le(0, 1) + le(1, 1) + le(0, 1) + "S");
    };
    QByteArray sheet = record(0x0809, le(0x0600, 2) + le(0x0010, 2) + le(0, 12));
    for (int r = 0; r < cells; ++r)
        sheet += record(0x00FD, cellHead(r, 0) + le(0, 4));
    sheet += eof;
    const quint32 sheetAt = quint32(bof.size() + strings.size() + sheetEntry(0).size() + eof.size());
    return bof + strings + sheetEntry(sheetAt) + eof + sheet;
}

QString testData(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

// The rows of formulas.fods as LibreOffice Calc computed them, read from
// its .xls and .xlsx exports.
const Rows formulaRows = {
    {"Kind", "Result"},
    {"whole", "5"},
    {"whole as a quotient", "5"},
    {"fraction", "12.5"},
    {"text", "abc"},
    {"wide text", "温度℃"},
    {"true", "TRUE"},
    {"false", "FALSE"},
    {"error", "#DIV/0!"},
    {"not available", "#N/A"},
    {"date", "2024-03-05T00:00:00"},
    {"empty text", ""},
    {"number", "7"},
};

// The bytes with a piece replaced; empty when the piece is not there.
QByteArray patched(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    const int at = bytes.indexOf(from);
    return at < 0 ? QByteArray() : bytes.replace(at, from.size(), to);
}

quint32 le32At(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

// A compound file (512-byte sectors) whose "Workbook" stream's first entry
// in its allocation table points back at its own sector: a chain without an
// end. A stream under 4096 bytes is chained by the mini FAT (its first
// sector named at 0x3C of the header), a larger one by the FAT (0x4C).
QByteArray withLoopingChain(QByteArray file)
{
    const int entry = file.indexOf(QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
    if (entry < 0)
        return QByteArray();
    const quint32 start = le32At(file, entry + 0x74);
    const quint32 table = le32At(file, le32At(file, entry + 0x78) < 4096 ? 0x3C : 0x4C);
    const int at = int((table + 1) * 512 + 4 * start);
    for (int i = 0; i < 4; ++i)
        file[at + i] = char((start >> (8 * i)) & 0xFF);
    return file;
}

} // namespace

class TestWorkbookReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    int rawCount = 0;

    QString rawXlsx(const QByteArray &sheetData, const QByteArray &workbookPr = QByteArray(),
                    bool chartFirst = false, const QByteArray &strings = QByteArray(),
                    const QByteArray &styles = QByteArray())
    {
        const QString path = dir.filePath(QStringLiteral("raw-%1.xlsx").arg(++rawCount));
        if (!writeRawXlsx(path, sheetXml(sheetData), workbookPr, chartFirst, strings, styles))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    // A workbook whose shared string part is given; its first row refers to
    // shared strings 0 .. cells - 1.
    QByteArray withStrings(const QByteArray &strings, int cells = 1)
    {
        QByteArray row = "<row r=\"1\">";
        for (int c = 0; c < cells; ++c)
            row += QStringLiteral("<c t=\"s\"><v>%1</v></c>").arg(c).toLatin1();
        return fileBytes(rawXlsx(row + "</row>", QByteArray(), false, strings));
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void numberTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("5.0") << 5.0 << "5";
        QTest::newRow("12.5") << 12.5 << "12.5";
        QTest::newRow("-0.25") << -0.25 << "-0.25";
        QTest::newRow("-0.0") << -0.0 << "0";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
        QTest::newRow("123456789012345") << 123456789012345.0 << "123456789012345";
        QTest::newRow("1e15") << 1e15 << "1e+15";
        QTest::newRow("65535") << 65535.0 << "65535";
    }
    void numberTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value), text);
    }

    void serialDates_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<NumberKind>("kind");
        QTest::addColumn<QString>("text");
        const auto D = NumberKind::Date;
        const auto T = NumberKind::TimeOnly;
        // 2024-03-05 is day 45356 in the 1900 system, 43894 in the 1904 one.
        QTest::newRow("45356 + 08:09:10")
            << 45356 + (8 * 3600 + 9 * 60 + 10) / 86400.0 << false << D << "2024-03-05T08:09:10";
        QTest::newRow("1904: 43894 + 08:09:10")
            << 43894 + (8 * 3600 + 9 * 60 + 10) / 86400.0 << true << D << "2024-03-05T08:09:10";
        QTest::newRow("1904: 0") << 0.0 << true << D << "1904-01-01T00:00:00";
        QTest::newRow("1") << 1.0 << false << D << "1900-01-01T00:00:00";
        QTest::newRow("59") << 59.0 << false << D << "1900-02-28T00:00:00";
        QTest::newRow("60 is the invented leap day") << 60.0 << false << D << "1900-02-29T00:00:00";
        QTest::newRow("61") << 61.0 << false << D << "1900-03-01T00:00:00";
        QTest::newRow("2958465 last day") << 2958465.0 << false << D << "9999-12-31T00:00:00";
        QTest::newRow("2958466 past the last day") << 2958466.0 << false << D << "2958466";
        QTest::newRow("-1 before the first day") << -1.0 << false << D << "-1";
        QTest::newRow("just under midnight rounds up")
            << 45356.9999999 << false << D << "2024-03-06T00:00:00";
        QTest::newRow("time 0.5") << 0.5 << false << T << "12:00:00";
        QTest::newRow("time with a day part") << 1.25 << false << T << "1900-01-01T06:00:00";
        QTest::newRow("plain stays a number") << 45356.5 << false << NumberKind::Plain << "45356.5";
    }
    void serialDates()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(NumberKind, kind);
        QFETCH(QString, text);
        QCOMPARE(serialDateText(serial, date1904, kind), text);
    }

    void formatKinds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<NumberKind>("kind");
        const auto P = NumberKind::Plain;
        const auto D = NumberKind::Date;
        const auto T = NumberKind::TimeOnly;
        QTest::newRow("0 General") << 0 << "" << P;
        QTest::newRow("2 0.00") << 2 << "" << P;
        QTest::newRow("13 # ?/?") << 13 << "" << P;
        QTest::newRow("14 m/d/yyyy") << 14 << "" << D;
        QTest::newRow("17 mmm-yy") << 17 << "" << D;
        QTest::newRow("18 h:mm AM/PM") << 18 << "" << T;
        QTest::newRow("21 h:mm:ss") << 21 << "" << T;
        QTest::newRow("22 m/d/yyyy h:mm") << 22 << "" << D;
        QTest::newRow("23 not a date") << 23 << "" << P;
        QTest::newRow("27 CJK date") << 27 << "" << D;
        QTest::newRow("36 CJK date") << 36 << "" << D;
        QTest::newRow("37 #,##0 ;(#,##0)") << 37 << "" << P;
        QTest::newRow("45 mm:ss") << 45 << "" << T;
        QTest::newRow("47 mmss.0") << 47 << "" << T;
        QTest::newRow("48 ##0.0E+0") << 48 << "" << P;
        QTest::newRow("49 @") << 49 << "" << P;
        QTest::newRow("50 CJK date") << 50 << "" << D;
        QTest::newRow("58 CJK date") << 58 << "" << D;
        QTest::newRow("59 not a date") << 59 << "" << P;
        QTest::newRow("yyyy-mm-dd hh:mm:ss") << 164 << "yyyy-mm-dd hh:mm:ss" << D;
        QTest::newRow("DD/MM/YYYY") << 165 << "DD/MM/YYYY" << D;
        QTest::newRow("mmm") << 165 << "mmm" << D;
        QTest::newRow("[h]:mm:ss") << 165 << "[h]:mm:ss" << T;
        QTest::newRow("mm:ss") << 165 << "mm:ss" << T;
        QTest::newRow("[Red]0.00 (d inside brackets)") << 165 << "[Red]0.00" << P;
        QTest::newRow("[$-804]yyyy\"年\"m\"月\"d\"日\"") << 165 << "[$-804]yyyy\"年\"m\"月\"d\"日\"" << D;
        QTest::newRow("0.00\" days\" (d inside quotes)") << 165 << "0.00\" days\"" << P;
        QTest::newRow("\\d0 (escaped d)") << 165 << "\\d0" << P;
        QTest::newRow("0.00E+00") << 165 << "0.00E+00" << P;
        QTest::newRow("_(* #,##0_) (padding)") << 165 << "_(* #,##0_)" << P;
        QTest::newRow("custom code replaces built-in 14") << 14 << "0.00" << P;
    }
    void formatKinds()
    {
        QFETCH(int, id);
        QFETCH(QString, code);
        QFETCH(NumberKind, kind);
        QCOMPARE(numberFormatKind(id, code), kind);
    }

    // The same sample written by three different writers reads the same.
    void samples_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("xlsx by openpyxl") << testData("sample_openpyxl.xlsx") << sampleRows;
        const QString shared = dir.filePath(QStringLiteral("xlsxwriter.xlsx"));
        QVERIFY(writeXlsxwriterSample(shared, false));
        QTest::newRow("xlsx by libxlsxwriter, shared and rich strings") << shared << sampleRows;
        const QString inlined = dir.filePath(QStringLiteral("xlsxwriter-inline.xlsx"));
        QVERIFY(writeXlsxwriterSample(inlined, true));
        QTest::newRow("xlsx by libxlsxwriter, inline strings") << inlined << sampleRows;
        // Booleans read TRUE and FALSE here too (FreeXL gave 1 and 0).
        QTest::newRow("xls by xlwt") << testData("sample_xlwt.xls") << sampleRows;
    }
    void samples()
    {
        QFETCH(QString, path);
        QFETCH(Rows, rows);
        const SheetRead read = readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
        // The same content from memory.
        QCOMPARE(readFirstSheetData(fileBytes(path)).rows, rows);
    }

    void inlineStringsReallyInline()
    {
        const QString path = dir.filePath(QStringLiteral("check-inline.xlsx"));
        QVERIFY(writeXlsxwriterSample(path, true));
        const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
        QVERIFY(sheet.contains("<sheetData>"));
        QVERIFY(sheet.contains("t=\"inlineStr\""));
    }

    // The used range starts at its first cell, not at A1; the 1904 date
    // system moves dates.
    void usedRangeAnd1904()
    {
        const SheetRead read = readFirstSheet(testData("offset_1904.xlsx"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        const Rows expected = {{"first", ""}, {"", ""}, {"", "2024-03-05T08:09:10"}};
        QCOMPARE(read.rows, expected);
    }

    // Formula cells read as the result the file stores, the same from .xls
    // and .xlsx (LibreOffice Calc wrote both). FreeXL skipped the FORMULA
    // records, so every formula cell of the .xls read empty.
    void formulaResults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("formulas.xls by LibreOffice") << testData("formulas.xls");
        QTest::newRow("formulas.xlsx by LibreOffice") << testData("formulas.xlsx");
    }
    void formulaResults()
    {
        QFETCH(QString, path);
        const SheetRead read = readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, formulaRows);
        QCOMPARE(read.withoutResult, QVector<SheetPlace>());
        QCOMPARE(readFirstSheetData(fileBytes(path)).rows, formulaRows);
    }

    // Records a hand-built BIFF8 stream holds: shared strings continued
    // from 8- to 16-bit characters, a chart sheet before the worksheet, a
    // text formula with its STRING record after a shared-formula record,
    // one without it, MULRK, a chart on the sheet, errors and booleans.
    void biffRecords()
    {
        const SheetRead read = readBiffStream(biffStream());
        QVERIFY2(read.ok(), qPrintable(read.error));
        const Rows expected = {{"plain", "ABCdef", "温度"},
                               {"xyz", "", "2.5"},
                               {"1", "2", "12.34"},
                               {"#DIV/0!", "TRUE", "FALSE"}};
        QCOMPARE(read.rows, expected);
        const QVector<SheetPlace> places{SheetPlace{1, 1}};
        QCOMPARE(read.withoutResult, places);
    }

    void biffFailures_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("reason");
        const QByteArray good = biffStream();
        QTest::newRow("last cell record cut short (a stream may lack its last EOF)")
            << good.left(good.size() - 5) << "the first worksheet is damaged";
        QTest::newRow("password (FILEPASS)")
            << biffStream(record(0x002F, le(0, 6))) << "the workbook is protected by a password";
        QTest::newRow("no BOF") << good.mid(4) << "the workbook is damaged";
        QByteArray noSheet = good;
        // The worksheet's BOUNDSHEET: sheet type, name length 1, 8-bit, "S".
        noSheet[noSheet.lastIndexOf(QByteArray("\x01\x00S", 3)) - 1] = '\x02';
        QTest::newRow("chart sheets only") << noSheet << "the workbook lists no worksheet";
    }
    void biffFailures()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, reason);
        const SheetRead read = readBiffStream(stream);
        QCOMPARE(read.error, reason);
        QVERIFY(read.rows.isEmpty());
    }

    // A formula whose result the file does not hold reads empty and is
    // listed; a text result that is empty is a result.
    void formulasWithoutResult_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QVector<SheetPlace>>("places");
        const QStringList lastRow = {"last row, ignored", "", "", "", "", "", "", "", "", "", "", "", "", ""};
        QTest::newRow("threshold_noresult.xlsx by openpyxl")
            << testData("threshold_noresult.xlsx")
            << Rows{{"OV", "mV", "x", "", "", "65535", "", "", "", "0", "", "-32768", "", "6"},
                    {"ver", "", "", "2", "", "5", "", "3", "", "4", "", "5", "", "A55A"},
                    lastRow}
            << QVector<SheetPlace>{{0, 3}, {0, 7}};
        QTest::newRow("no <v>, empty <v> of a number, boolean, error; empty text result")
            << rawXlsx("<row r=\"2\"><c r=\"B2\"><f>1+1</f></c><c r=\"C2\"><f>1+1</f><v></v></c>"
                       "<c r=\"D2\" t=\"b\"><f>1&lt;2</f><v/></c><c r=\"E2\" t=\"e\"><f>1/0</f><v></v></c>"
                       "<c r=\"F2\" t=\"str\"><f>\"\"</f><v></v></c><c r=\"G2\" t=\"str\"><f>\"\"</f></c>"
                       "<c r=\"H2\"><f>1+1</f><v>2</v></c></row>")
            << Rows{{"", "", "", "", "", "", "2"}}
            << QVector<SheetPlace>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 5}};
    }
    void formulasWithoutResult()
    {
        QFETCH(QString, path);
        QFETCH(Rows, rows);
        QFETCH(QVector<SheetPlace>, places);
        const SheetRead read = readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
        QCOMPARE(read.withoutResult, places);
        for (const SheetPlace &p : places)
            QVERIFY(read.lacksResult(p.row, p.column));
        QVERIFY(!read.lacksResult(0, 4));
    }

    // The first worksheet in tab order is read; a chart sheet before it is
    // passed over.
    void chartSheetFirst_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        // xlwt's sample with its first sheet ("Log") declared a chart sheet
        // in its BOUNDSHEET record (the sheet type byte before the name).
        const QByteArray xls = fileBytes(testData("sample_xlwt.xls"));
        const QByteArray chartFirst =
            patched(xls, QByteArray("\x00\x00\x03\x00Log", 7), QByteArray("\x00\x02\x03\x00Log", 7));
        QVERIFY(!chartFirst.isEmpty());
        QTest::newRow(".xls, chart sheet before the tabs") << chartFirst << Rows{{"ignored"}};
        QTest::newRow(".xls, as written") << xls << sampleRows;
        QTest::newRow(".xlsx, chart sheet before the tabs")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", QByteArray(), true))
            << Rows{{"1"}};
    }
    void chartSheetFirst()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        const SheetRead read = readFirstSheetData(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
    }

    // The date system of an .xlsx: date1904 "1" and "true" both mean 1904
    // (the schema's boolean allows either); 43894 is 2024-03-05 there and
    // 2020-03-04 in the 1900 system.
    void date1904Spellings_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::newRow("date1904=\"true\"") << "date1904=\"true\""
                                           << "2024-03-05T08:09:10";
        QTest::newRow("date1904=\"1\"") << "date1904=\"1\""
                                        << "2024-03-05T08:09:10";
        QTest::newRow("date1904=\"false\"") << "date1904=\"false\""
                                            << "2020-03-04T08:09:10";
        QTest::newRow("no date1904") << ""
                                     << "2020-03-04T08:09:10";
    }
    void date1904Spellings()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        const SheetRead read = readFirstSheet(rawXlsx(
            "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43894.339699074074</v></c></row>", attribute.toUtf8()));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, Rows{{text}});
    }

    // Hand-written sheet parts: absolute relationship targets, cells without
    // a reference, formula results, phonetic runs, a dimension that lies.
    void handWrittenParts_data()
    {
        QTest::addColumn<QByteArray>("sheetData");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("cells without references follow each other")
            << QByteArray("<row r=\"2\"><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
                          "<row><c r=\"C3\"><v>3</v></c></row>")
            << Rows{{"a", "2", ""}, {"", "", "3"}};
        QTest::newRow("formula results and error")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
                          "<c r=\"B1\"><f>1+1</f><v>2</v></c><c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c></row>")
            << Rows{{"xy", "2", "#DIV/0!"}};
        QTest::newRow("rich inline string without its phonetic reading")
            << QByteArray("<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><r><t>电池</t></r><r><t "
                          "xml:space=\"preserve\"> 1 </t></r><rPh sb=\"0\" "
                          "eb=\"1\"><t>でんち</t></rPh></is></c></row>")
            << Rows{{"电池 1 "}};
        QTest::newRow("escaped characters")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b_x005F_x0041_ "
                          "_x00e9_ _xZZZZ_ _x12</t></is></c></row>")
            << Rows{{"a\rb_x0041_ \u00e9 _xZZZZ_ _x12"}};
        QTest::newRow("dimension A1 but cells further out")
            << QByteArray(
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"4\"><c r=\"D4\"><v>4</v></c></row>")
            << Rows{{"1", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "", "4"}};
        QTest::newRow("a styled empty cell counts to the used range")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B2\" s=\"0\"/></row>")
            << Rows{{"1", ""}, {"", ""}};
        QTest::newRow("shared strings 0 and 1 of two")
            << QByteArray(
                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")
            << Rows{{"first", "second"}};
        QTest::newRow("no cells") << QByteArray() << Rows{};
    }
    void handWrittenParts()
    {
        QFETCH(QByteArray, sheetData);
        QFETCH(Rows, rows);
        const SheetRead read = readFirstSheet(rawXlsx(sheetData));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
    }

    // Our own exports read back row for row, as text (".xls") and as a
    // workbook (".xlsx").
    void ownExports_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("tab-separated GB2312 .xls") << "export.xls";
        QTest::newRow("workbook .xlsx") << "export.xlsx";
    }
    void ownExports()
    {
        QFETCH(QString, name);
        TableContent table;
        table.header = QStringList{"Date&Time", "Code", "Description", "Log Data"};
        table.rows = {{"2024-12-01 12:00:00", "05", "电池单体过压, level 2", "01 02 0a ff"},
                      {"2024-12-02 13:01:02", "", "Tamper \"open\"", "00"},
                      {"2024-12-03 14:02:03", "112", "温度 ℃", ""},
                      {"2024-12-04 15:03:04", "7", "a,b", "1"}};
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY2(writeTableFile(path, table, &error), qPrintable(error));
        const SheetRead read = readFirstSheet(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        Rows expected = Rows{table.header} + table.rows;
        QCOMPARE(read.rows, expected);
    }

    void textTables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        const QString quoted = QStringLiteral("Code,Text\r\n\"05\",\"a, \"\"b\"\"\"\r\n7,\"two\nlines\"\r\n");
        const Rows quotedRows = {{"Code", "Text"}, {"05", "a, \"b\""}, {"7", "two\nlines"}};
        QTest::newRow("UTF-8 CSV with quotes") << quoted.toUtf8() << quotedRows;
        QTest::newRow("UTF-8 CSV with BOM") << QByteArray("\xEF\xBB\xBF") + quoted.toUtf8() << quotedRows;
        const QString tabs = QStringLiteral("温度\t℃\n\"1\t2\"\t3\n");
        const Rows tabRows = {{"温度", "℃"}, {"1\t2", "3"}};
        QByteArray le("\xFF\xFE");
        for (QChar c : tabs)
            le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
        QTest::newRow("UTF-16LE with BOM, tabs") << le << tabRows;
        QByteArray be("\xFE\xFF");
        for (QChar c : tabs)
            be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
        QTest::newRow("UTF-16BE with BOM, tabs") << be << tabRows;
        QTest::newRow("GB18030 without BOM")
            << QTextCodec::codecForName("GB18030")->fromUnicode(QStringLiteral("电池\t5\t\n"))
            << Rows{{"电池", "5"}};
        QTest::newRow("tab in the first line wins over commas")
            << QByteArray("a,b\tc\n1,2\t3\n") << Rows{{"a,b", "c"}, {"1,2", "3"}};
        QTest::newRow("semicolons (a decimal-comma spreadsheet's CSV)")
            << QByteArray("Code;Value\r\n5;12,5\r\n\"a;b\";\"1,0\"\r\n")
            << Rows{{"Code", "Value"}, {"5", "12,5"}, {"a;b", "1,0"}};
        QTest::newRow("semicolon inside quotes does not count")
            << QByteArray("\"a;b\",c\n1;2,3\n") << Rows{{"a;b", "c"}, {"1;2", "3"}};
        QTest::newRow("tab inside quotes does not count, semicolon does")
            << QByteArray("\"a\tb\";c,d\n") << Rows{{"a\tb", "c,d"}};
        QTest::newRow("quoted line break: the first line goes on")
            << QByteArray("\"a\nb,c\";d\n") << Rows{{"a\nb,c", "d"}};
        QTest::newRow("a quote inside a field opens nothing")
            << QByteArray("5\" disk;1\n") << Rows{{"5\" disk", "1"}};
        QTest::newRow("CR line ends") << QByteArray("a,b\r1,2\r") << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("blank lines and trailing separators outside the range")
            << QByteArray("\n\n,,x,,\n\n,,y,z,,\n\n\n") << Rows{{"x", ""}, {"", ""}, {"y", "z"}};
        QTest::newRow("quote inside an unquoted field stays")
            << QByteArray("5\" disk,1\n") << Rows{{"5\" disk", "1"}};
        QTest::newRow("only separators") << QByteArray("\t\t\n\t\n") << Rows{};
    }
    void textTables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        const SheetRead read = readFirstSheetData(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
    }

    // Damaged, hostile and foreign files: a failure with a reason, no rows.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // a piece of the reason
        QTest::addColumn<int>("entryLimit"); // bytes, 0 for the tool's own limit
        const QByteArray good = fileBytes(testData("sample_openpyxl.xlsx"));
        QVERIFY(!good.isEmpty());
        QTest::newRow("empty file") << QByteArray() << "empty" << 0;
        QTest::newRow("truncated zip") << good.left(good.size() / 2) << "damaged" << 0;
        QTest::newRow("zip entries claim 4 GB")
            << withDeclaredSize(good, 0xFFFFFFF0u) << "larger than 200 MB" << 0;
        QByteArray random(4096, 0);
        QRandomGenerator gen(12345);
        for (char &b : random)
            b = char(gen.bounded(256));
        QTest::newRow("random binary") << random << "neither a workbook nor a text table" << 0;
        QTest::newRow("OLE2 header, garbage after")
            << QByteArray::fromHex("D0CF11E0A1B11AE1") + random << "damaged" << 0;
        QTest::newRow("zip without a workbook")
            << fileBytes(rawXlsx("")).replace("book/main.xml", "book/xxxx.xml") << "no workbook" << 0;
        QTest::newRow("cell in row 1048577")
            << fileBytes(rawXlsx("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"))
            << "more than 1,048,576 rows" << 0;
        QTest::newRow("cell beyond column XFD")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")) << "beyond column 16384"
            << 0;
        QTest::newRow("missing shared string")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>"))
            << "missing shared string" << 0;
        QTest::newRow("shared string index 2 of two (the count itself)")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>"))
            << "missing shared string" << 0;
        QTest::newRow("negative shared string index")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>"))
            << "missing shared string" << 0;
        const QByteArray xls = fileBytes(testData("formulas.xls"));
        QVERIFY(xls.size() > 4096);
        QTest::newRow(".xls cut short") << xls.left(3000) << "damaged" << 0;
        QTest::newRow(".xls with 1024-byte sectors")
            << patched(xls, QByteArray("\xFE\xFF\x09\x00", 4), QByteArray("\xFE\xFF\x0A\x00", 4)) << "damaged"
            << 0;
        QByteArray farFat = xls;
        farFat.replace(0x4C, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
        QTest::newRow(".xls whose FAT lies beyond the file") << farFat << "damaged (FAT)" << 0;
        QTest::newRow(".xls whose stream chain loops") << withLoopingChain(xls) << "damaged" << 0;
        QTest::newRow(".xls without a Workbook stream")
            << patched(xls, QByteArray("W\0o\0r\0k", 8), QByteArray("W\0x\0r\0k", 8)) << "holds no workbook"
            << 0;
        // The LABELSST record of A1 ("Kind"): type FD 00, length 10, row 0,
        // column 0, style, then the string index, set here past the list.
        QByteArray pastList = xls;
        const int labelSst = xls.indexOf(QByteArray("\xFD\x00\x0A\x00\x00\x00\x00\x00", 8));
        QVERIFY(labelSst > 0);
        pastList.replace(labelSst + 10, 4, QByteArray("\xFF\xFF\x00\x00", 4));
        QTest::newRow(".xls shared string index past the list") << pastList << "missing shared string" << 0;
        // A damaged shared string part would give the cells after the break
        // wrong or empty texts: it is refused with the place it breaks.
        QTest::newRow("shared strings break in their second entry")
            << withStrings(sstXml("<si><t>first</t></si><si><t>second</x></si><si><t>third</t></si>"))
            << "book/strings.xml is damaged in shared string 2 at character" << 0;
        QTest::newRow("shared strings cut short")
            << withStrings(sstXml("<si><t>first</t></si><si><t>sec").chopped(6))
            << "book/strings.xml is damaged in shared string 2" << 0;
        QTest::newRow("shared strings that are no XML")
            << withStrings("first\nsecond\n", 1) << "book/strings.xml is damaged in shared string 1" << 0;
        QTest::newRow("shared strings with an undeclared entity")
            << withStrings(sstXml("<si><t>a&bogus;b</t></si>"))
            << "book/strings.xml is damaged in shared string 1" << 0;
        QTest::newRow("styles damaged")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356</v></c></row>", QByteArray(),
                                 false, QByteArray(), "<styleSheet><cellXfs><xf numFmtId=\"22\"></cellXfs>"))
            << "book/styles.xml is damaged at character" << 0;
        QTest::newRow("CSV quote on line 2 never closed")
            << QByteArray("Code,Text\n5,\"open\n7,x\n8,y\n")
            << "the quoted field that opens on line 2 is never closed" << 0;
        QTest::newRow("CSV quote on line 3 never closed, CRLF lines")
            << QByteArray("a,b\r\nc,d\r\n\"x,y\r\nz\r\n") << "opens on line 3 is never closed" << 0;
        QTest::newRow("CSV quote after a quoted line break never closed")
            << QByteArray("a;\"b\nc\"\n\"d\n") << "opens on line 3 is never closed" << 0;
        QTest::newRow("broken sheet XML")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")) << "damaged" << 0;
        QTest::newRow("binary workbook over the size limit")
            << QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(3000, '\0') << "larger than 2048 bytes"
            << 2048;
        QTest::newRow("text over the size limit")
            << QByteArray(3000, 'x') << "larger than 2048 bytes" << 2048;
        QTest::newRow("text with 1048577 lines") << QByteArray(1048576, '\n') + "x\n"
                                                 << "more than 1,048,576 rows" << 0;
        QTest::newRow("used range A1:XFD1048576")
            << fileBytes(rawXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                 "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"))
            << "more than 20,000,000 cells" << 0;
    }
    void failures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QFETCH(int, entryLimit);
        SheetLimits limits;
        if (entryLimit > 0)
            limits.maxEntryBytes = entryLimit;
        const SheetRead fromMemory = readFirstSheetData(bytes, limits);
        QVERIFY(!fromMemory.ok());
        QVERIFY2(fromMemory.error.contains(reason), qPrintable(fromMemory.error));
        QVERIFY(fromMemory.rows.isEmpty());
        const QString path = dir.filePath(QStringLiteral("failure.bin"));
        QVERIFY(writeBytes(path, bytes));
        const SheetRead fromFile = readFirstSheet(path, limits);
        QCOMPARE(fromFile.error, fromMemory.error);
        QVERIFY(fromFile.rows.isEmpty());
    }

    // The text of a sheet is budgeted as its cells hand it out: a cell that
    // refers to a shared string costs the string's length each time, so a
    // few kilobytes of file cannot expand to gigabytes.
    void textBudget_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("biff");        // a BIFF workbook stream, not a file
        QTest::addColumn<int>("maxTextChars"); // 0: the tool's own limit
        QTest::addColumn<QString>("reason");   // a piece of the reason; empty: read
        const QByteArray thousand(1000, 'x');
        const QByteArray oneString = sstXml("<si><t>" + thousand + "</t></si>");
        QTest::newRow(".xlsx: one long shared string in every cell")
            << fileBytes(rawXlsx(columnCells(20), QByteArray(), false, oneString)) << false << 10000
            << "the cells hold more than 10,000 characters of text";
        QTest::newRow(".xlsx: the same string in a few cells")
            << fileBytes(rawXlsx(columnCells(10), QByteArray(), false, oneString)) << false << 10000 << "";
        QTest::newRow(".xlsx: the shared strings alone over the budget")
            << fileBytes(rawXlsx(columnCells(1), QByteArray(), false,
                                 sstXml("<si><t>" + QByteArray(10001, 'y') + "</t></si>")))
            << false << 10000 << "the shared strings hold more than 10,000 characters of text";
        QTest::newRow(".xlsx: inline strings")
            << fileBytes(rawXlsx(columnCells(11, thousand))) << false << 10000
            << "the cells hold more than 10,000 characters of text";
        QTest::newRow(".xls: a shared string over CONTINUE records in every cell")
            << biffSharedString(3000, 4) << true << 10000
            << "the cells hold more than 10,000 characters of text";
        QTest::newRow(".xls: the same string in three cells")
            << biffSharedString(3000, 3) << true << 10000 << "";
        QTest::newRow(".xls: the shared strings alone over the budget")
            << biffSharedString(20000, 1) << true << 10000
            << "the shared strings hold more than 10,000 characters of text";
        QTest::newRow("CSV: long fields")
            << QByteArray(thousand + ",").repeated(11) + "\n"
            << false << 10000 << "the cells hold more than 10,000 characters of text";
        // 3 KB of file, whose cells would hold 100 million characters.
        const QByteArray bomb =
            fileBytes(rawXlsx(columnCells(100), QByteArray(), false,
                              sstXml("<si><t>" + QByteArray(1000000, 'z') + "</t></si>")));
        QVERIFY(bomb.size() < 8192);
        QTest::newRow("the tool's limit: a 1 MB shared string in 100 cells")
            << bomb << false << 0 << "the cells hold more than 67,108,864 characters of text";
    }
    void textBudget()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, biff);
        QFETCH(int, maxTextChars);
        QFETCH(QString, reason);
        SheetLimits limits;
        if (maxTextChars > 0)
            limits.maxTextChars = maxTextChars;
        const SheetRead read = biff ? readBiffStream(bytes, limits) : readFirstSheetData(bytes, limits);
        if (reason.isEmpty()) {
            QVERIFY2(read.ok(), qPrintable(read.error));
            QVERIFY(!read.rows.isEmpty());
            QVERIFY(read.rows.first().first().size() >= 1000);
            return;
        }
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(reason), qPrintable(read.error));
        QVERIFY(read.rows.isEmpty());
    }

    // A device or a pipe is refused by what it is, before it is read: the
    // size it states (0) says nothing.
    void specialFiles_data()
    {
        QTest::addColumn<QString>("path"); // "FIFO": a named pipe made here
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "FOLDER"
                                  << "it is a folder";
#ifndef Q_OS_WIN
        QTest::newRow("/dev/zero") << "/dev/zero"
                                   << "not a regular file";
        QTest::newRow("a named pipe nobody writes to") << "FIFO"
                                                       << "not a regular file";
#endif
    }
    void specialFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        if (path == QLatin1String("FOLDER")) {
            path = dir.filePath(QStringLiteral("folder.xlsx"));
            QVERIFY(QDir().mkpath(path));
        }
#ifndef Q_OS_WIN
        if (path == QLatin1String("FIFO")) {
            path = dir.filePath(QStringLiteral("pipe.csv"));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
#endif
        const SheetRead read = readFirstSheet(path);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(reason), qPrintable(read.error));
    }

    // The cell limit holds for the range spanned and for the cells found,
    // even when a file repeats one cell.
    void cellLimit_data()
    {
        QTest::addColumn<QByteArray>("sheetData");
        QTest::addColumn<bool>("ok");
        QByteArray same;
        for (int i = 0; i < 11; ++i)
            same += "<c r=\"B2\"><v>1</v></c>";
        QTest::newRow("B2 eleven times") << QByteArray("<row r=\"2\">" + same + "</row>") << false;
        QTest::newRow("A1:B5, ten cells") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                        "<row r=\"5\"><c r=\"B5\"><v>1</v></c></row>")
                                          << true;
        QTest::newRow("A1:C4, twelve cells") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                           "<row r=\"4\"><c r=\"C4\"><v>1</v></c></row>")
                                             << false;
    }
    void cellLimit()
    {
        QFETCH(QByteArray, sheetData);
        QFETCH(bool, ok);
        SheetLimits limits;
        limits.maxCells = 10;
        const SheetRead read = readFirstSheetData(fileBytes(rawXlsx(sheetData)), limits);
        QCOMPARE(read.ok(), ok);
        if (!ok) {
            QCOMPARE(read.error, QStringLiteral("the used range holds more than 10 cells"));
            QVERIFY(read.rows.isEmpty());
        }
    }

    // Entries that inflate to more than they declare: unpacking stops at
    // the declared size and the entry fails its check; nothing is read.
    void inflatesBeyondDeclaredSize()
    {
        QByteArray cells;
        for (int r = 1; r <= 200; ++r)
            cells += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>").arg(r).toLatin1();
        const QByteArray honest = fileBytes(rawXlsx(cells));
        SheetLimits limits;
        limits.maxEntryBytes = 1 << 20;
        QCOMPARE(readFirstSheetData(honest, limits).rows.size(), 200);
        const SheetRead read = readFirstSheetData(withDeclaredSize(honest, 100), limits);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(QLatin1String("damaged")), qPrintable(read.error));
        QVERIFY(read.rows.isEmpty());
    }

    // The limit counts the inflated bytes: a sheet part over it is refused
    // although its archive entry is small.
    void entryLimit()
    {
        QByteArray cells;
        for (int r = 1; r <= 200; ++r)
            cells += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>").arg(r).toLatin1();
        SheetLimits limits;
        limits.maxEntryBytes = 2048;
        const SheetRead read = readFirstSheetData(fileBytes(rawXlsx(cells)), limits);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(QLatin1String("larger than 2048 bytes")), qPrintable(read.error));
        QVERIFY(read.rows.isEmpty());
    }

    void missingFile()
    {
        const QString path = dir.filePath(QStringLiteral("does-not-exist.xlsx"));
        const SheetRead read = readFirstSheet(path);
        QVERIFY(!read.ok());
        QVERIFY(!read.error.isEmpty());
        const QString warning = sheetFailureText(path, read.error);
        // The path as the system writes it (backslashes on Windows).
        QVERIFY(warning.contains(QDir::toNativeSeparators(path)));
        QVERIFY(warning.contains(read.error));
    }
};

QTEST_GUILESS_MAIN(TestWorkbookReader)
#include "tst_workbookreader.moc"
