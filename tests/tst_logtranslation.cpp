// Log translation from a workbook: exported history tables translate back
// row for row, the BMU and BMS tables, the battery families, and the early
// ends (short row, no device) that leave nothing behind.
#include "history/bmurecords.h"
#include "history/logtranslation.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>

using Rows = QVector<QStringList>;
using Outcome = LogTranslation::Outcome;
// Registering both types as metatypes lets them serve as QTest data columns in sheets_data.
Q_DECLARE_METATYPE(LogDevice)
Q_DECLARE_METATYPE(Outcome)

namespace {

// Reads a named file from the directory given by LW_TEST_DATA and returns an empty array if it
// cannot be opened, so a missing file shows up as a failed size check instead of a crash.
QByteArray testData(const char *name)
{
    // An unset LW_TEST_DATA gives an empty prefix, so the path becomes "/" plus the name.
    QFile f(QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The column titles that open every sheet here; translation never outputs this first row, as the
// header-only cases below show.
const QStringList header{"Date&Time", "Code", "Description", "Log Data"};

// 23 data bytes of a code-5 record.
const QString stopData =
    QStringLiteral("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

} // namespace

class TestLogTranslation : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs raw cell text with what translatedDate, translatedCode and translatedBytes
    // must return.
    void cellForms_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shownDate");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("bytes");
        // Character 10 becomes a blank and at most 19 characters are kept: "2024-03-05T08:09:10"
        // turns its 'T' into a blank.
        QTest::newRow("ISO date with T, code 05") << "2024-03-05T08:09:10"
                                                  << "2024-03-05 08:09:10"
                                                  << "05" << 5 << "01 02 0a" << QByteArray("\x01\x02\x0a");
        QTest::newRow("date with blank, code 112") << "2024-03-05 08:09:10"
                                                   << "2024-03-05 08:09:10"
                                                   << "112" << 112 << "0102ff" << QByteArray("\x01\x02\xff");
        // The ".250" lies past character 19 and is cut; a code that is not a number reads as 0;
        // hex pairs are read across colons, dashes or blanks and in either case.
        QTest::newRow("date with milliseconds, code text")
            << "2024-03-05T08:09:10.250"
            << "2024-03-05 08:09:10"
            << "abc" << 0 << "01:02-0A" << QByteArray("\x01\x02\x0a");
        // A 10-character date still gets the blank at index 10, so "2024-03-05" becomes
        // "2024-03-05 " with a trailing blank.
        QTest::newRow("date only, empty code and data") << "2024-03-05"
                                                        << "2024-03-05 "
                                                        << "" << 0 << "" << QByteArray();
        // Cutting to 19 characters gives "20255-255-255 255:2", and then the '2' at index 10 is
        // replaced by a blank, giving "20255-255- 55 255:2".
        QTest::newRow("overlong date from a broken record") << "20255-255-255 255:255:255"
                                                            << "20255-255- 55 255:2"
                                                            << "255" << 255 << "ff" << QByteArray("\xff");
    }
    // The three helpers are checked one by one, so a failure points to date, code or bytes alone.
    void cellForms()
    {
        QFETCH(QString, date);
        QFETCH(QString, shownDate);
        QFETCH(QString, code);
        QFETCH(int, value);
        QFETCH(QString, data);
        QFETCH(QByteArray, bytes);
        QCOMPARE(translatedDate(date), shownDate);
        QCOMPARE(translatedCode(code), value);
        QCOMPARE(translatedBytes(data), bytes);
    }

    // Each case gives a sheet, device and battery family, and the outcome, rows, message and title
    // that translateLogSheet must return.
    void sheets_data()
    {
        QTest::addColumn<Rows>("sheet");
        QTest::addColumn<LogDevice>("device");
        QTest::addColumn<QString>("battery");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("message");
        // The fifth cell "extra" does not appear in any expected row, so cells past Log Data are
        // dropped.
        const Rows stop = {header, {"2024-03-05T08:09:10", "05", "Stop Charging", stopData, "extra"}};
        QTest::newRow("BMU code 5, Tessel LV")
            << stop << LogDevice::Bmu << "Tessel LV" << Outcome::Translated
            << Rows{{"2024-03-05 08:09:10", "05", "Stop Charging", " | Stop Charging |"}} << "";
        // The same bytes give a different Details text for the HV family.
        QTest::newRow("BMU code 5, Tessel HV")
            << stop << LogDevice::Bmu << "Tessel HV" << Outcome::Translated
            << Rows{{"2024-03-05 08:09:10", "05", "Stop Charging", "| Not defined. |"}} << "";
        // "Tessel" is neither LV nor HV, so the row is translated but Details stays empty.
        QTest::newRow("BMU, no battery family: details empty")
            << stop << LogDevice::Bmu << "Tessel" << Outcome::Translated
            << Rows{{"2024-03-05 08:09:10", "05", "Stop Charging", ""}} << "";
        // The code cell is copied as written: "5" stays "5", while "05" stays "05" above.
        QTest::newRow("BMU, empty data: details empty")
            << Rows{header, {"2024-03-05 08:09:10", "5", "Stop Charging", ""}} << LogDevice::Bmu
            << "Tessel LV" << Outcome::Translated << Rows{{"2024-03-05 08:09:10", "5", "Stop Charging", ""}}
            << "";
        // A BMS row has 18 cells: date, code and name, then fourteen blanks, with the decoded
        // message of code 106 in the last cell.
        QStringList serialChanged{"2024-03-05 08:09:10",
                                  "106",
                                  "Serial number",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "serial number was changed."};
        // The second row gets a different date, so a dropped or repeated last row makes the
        // comparison fail.
        QStringList lastSerialChanged = serialChanged;
        lastSerialChanged[0] = QStringLiteral("2024-03-06 08:09:10");
        QTest::newRow("BMS shows every row, the last one too")
            << Rows{header,
                    {"2024-03-05 08:09:10", "106", "Serial number", "00"},
                    {"2024-03-06 08:09:10", "106", "Serial number", "00"}}
            << LogDevice::Bms << "Tessel HV" << Outcome::Translated << Rows{serialChanged, lastSerialChanged}
            << "";
        QTest::newRow("BMS, one data row")
            << Rows{header, {"2024-03-05 08:09:10", "106", "Serial number", "00"}} << LogDevice::Bms
            << "Tessel HV" << Outcome::Translated << Rows{serialChanged} << "";
        // A sheet that holds only its header, or nothing at all, still counts as Translated, with
        // no rows and no message.
        QTest::newRow("header only, BMU")
            << Rows{header} << LogDevice::Bmu << "Tessel LV" << Outcome::Translated << Rows{} << "";
        QTest::newRow("header only, BMS")
            << Rows{header} << LogDevice::Bms << "Tessel LV" << Outcome::Translated << Rows{} << "";
        QTest::newRow("empty sheet") << Rows{} << LogDevice::Bmu << "Tessel LV" << Outcome::Translated
                                     << Rows{} << "";
        // A three-cell row sits between two good rows; the expected empty result shows that the
        // good row before it is discarded too.
        const Rows shortRow = {header, stop[1], {"2024-03-05", "05", "Stop"}, stop[1]};
        QTest::newRow("short row ends the translation")
            << shortRow << LogDevice::Bmu << "Tessel LV" << Outcome::ShortRow << Rows{}
            << "Please choose the correct data file!!";
        // ShortRow wins over NoDevice, so row lengths are checked before the device is.
        QTest::newRow("short row is found before the missing device")
            << shortRow << LogDevice::None << "Tessel LV" << Outcome::ShortRow << Rows{}
            << "Please choose the correct data file!!";
        // The first row is skipped without any length check, so even a one-cell header lets the
        // data row through.
        QTest::newRow("short header row is skipped")
            << Rows{{"x"}, stop[1]} << LogDevice::Bmu << "Tessel LV" << Outcome::Translated
            << Rows{{"2024-03-05 08:09:10", "05", "Stop Charging", " | Stop Charging |"}} << "";
        QTest::newRow("no device") << stop << LogDevice::None << "Tessel LV" << Outcome::NoDevice << Rows{}
                                   << "Please choose BMU or BMS first.";
    }
    // The title is "Remind" exactly when a message is set, and empty otherwise.
    void sheets()
    {
        QFETCH(Rows, sheet);
        QFETCH(LogDevice, device);
        QFETCH(QString, battery);
        QFETCH(Outcome, outcome);
        QFETCH(Rows, rows);
        QFETCH(QString, message);
        const LogTranslation t = translateLogSheet(sheet, device, battery);
        QCOMPARE(t.outcome, outcome);
        QCOMPARE(t.rows, rows);
        QCOMPARE(t.message, message);
        QCOMPARE(t.title, message.isEmpty() ? QString() : QStringLiteral("Remind"));
    }

    // A translation that ended early leaves nothing for the next one: the
    // good sheet translates the same before and after.
    void earlyEndLeavesNothingBehind()
    {
        const Rows good = {header, {"2024-03-05 08:09:10", "05", "Stop Charging", stopData}};
        const LogTranslation first = translateLogSheet(good, LogDevice::Bmu, QStringLiteral("Tessel LV"));
        // Two good rows come before the short one, so any rows gathered before the early end would
        // show up in a later call if they were kept.
        const Rows bad = {header, good[1], good[1], {"short"}};
        QCOMPARE(translateLogSheet(bad, LogDevice::Bmu, QStringLiteral("Tessel LV")).outcome,
                 Outcome::ShortRow);
        QCOMPARE(translateLogSheet(good, LogDevice::None, QStringLiteral("Tessel LV")).outcome,
                 Outcome::NoDevice);
        const LogTranslation again = translateLogSheet(good, LogDevice::Bmu, QStringLiteral("Tessel LV"));
        // Exactly one row proves that nothing from the earlier calls was carried over into this
        // result.
        QCOMPARE(again.rows.size(), 1);
        QCOMPARE(again.rows, first.rows);
    }

    // A BMU history page decoded, exported as our ".xls" text and as our
    // ".xlsx" workbook, read back and translated: every row comes back with
    // its date, code and name, and Details decoded from the record's own
    // bytes.
    void exportedHistoryTranslatesBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("battery");
        QTest::newRow(".xls text, Tessel LV") << "bmu.xls"
                                              << "Tessel LV";
        QTest::newRow(".xlsx workbook, Tessel HV") << "bmu.xlsx"
                                                   << "Tessel HV";
    }
    void exportedHistoryTranslatesBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, battery);
        // The size check on the next line guards the record indexing below against a missing or
        // truncated file.
        const QByteArray page = testData("bmu_page.bin");
        QCOMPARE(page.size(), HistoryPage::PageSize);
        TableContent table;
        table.header = header;
        table.rows = decodeBmuHistoryPage(page, QStringLiteral("T02A1234567890"));
        QTemporaryDir dir;
        QString error;
        // Each data row writes the same decoded table in one of two file forms, and the first
        // sheet is read back from it.
        QVERIFY2(writeTableFile(dir.filePath(name), table, &error), qPrintable(error));
        const SheetRead read = readFirstSheet(dir.filePath(name));
        QVERIFY2(read.ok(), qPrintable(read.error));

        const LogTranslation t = translateLogSheet(read.rows, LogDevice::Bmu, battery);
        QCOMPARE(t.outcome, Outcome::Translated);
        // One translated row per record, in page order, so t.rows[i] lines up with table.rows[i]
        // and with record i of the page.
        QCOMPARE(t.rows.size(), HistoryPage::RecordsPerPage);
        const bool lv = battery == QLatin1String("Tessel LV");
        for (int i = 0; i < t.rows.size(); ++i) {
            const QStringList &exported = table.rows[i];
            const QStringList &row = t.rows[i];
            QCOMPARE(row.size(), 4);
            if (exported[0].size() == 19) // the page's one broken date is cut, not kept
                QCOMPARE(row[0], exported[0]);
            QCOMPARE(row[1], exported[1]);
            QCOMPARE(row[2], exported[2]);
            // The code is the record's first byte, and the data is DataSize bytes from DataOffset,
            // so Details is checked against the raw page and not against the exported Log Data
            // text.
            const int code = quint8(page.at(i * HistoryPage::RecordSize));
            const QByteArray data =
                page.mid(i * HistoryPage::RecordSize + HistoryPage::DataOffset, HistoryPage::DataSize);
            if (lv) // every LV code has a detail form (HV leaves some codes bare)
                QVERIFY(!row[3].isEmpty());
            QCOMPARE(row[3], lv ? decodeBmuDetailsLv(code, data) : decodeBmuDetailsHv(code, data));
        }
        // The same sheet as BMS: every row, the last record included.
        const LogTranslation bms = translateLogSheet(read.rows, LogDevice::Bms, battery);
        QCOMPARE(bms.rows.size(), HistoryPage::RecordsPerPage);
        // Only date, code and name are compared, because a BMS row lays out its details
        // differently from a BMU row.
        QCOMPARE(bms.rows.last().mid(0, 3), t.rows.last().mid(0, 3));
    }

    // A real date cell (a number with a date format) shows as date and time.
    void dateCell()
    {
        // Builds a workbook whose date cell holds a true date number rather than text, to check
        // how it is read back.
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("dates.xlsx")));
        lxw_workbook *wb = workbook_new(path.constData());
        QVERIFY(wb);
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        lxw_format *when = workbook_add_format(wb);
        // The format uses slashes, yet the expected row below shows dashes, so the shown date is
        // built from the cell's value and not from its format string.
        format_set_num_format(when, "yyyy/mm/dd hh:mm:ss");
        for (int c = 0; c < 4; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), header[c].toUtf8().constData(), nullptr);
        // The fields are year, month, day, hour, minute and second, and should come back as
        // "2024-03-05 08:09:10".
        lxw_datetime dt = {2024, 3, 5, 8, 9, 10};
        worksheet_write_datetime(ws, 1, 0, &dt, when);
        // The code is stored as a number, and the expected row shows it read back as "5".
        worksheet_write_number(ws, 1, 1, 5, nullptr);
        worksheet_write_string(ws, 1, 2, "Stop Charging", nullptr);
        worksheet_write_string(ws, 1, 3, stopData.toUtf8().constData(), nullptr);
        // The file only exists on disk once workbook_close returns, so this call must come before
        // readFirstSheet.
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

        const SheetRead read = readFirstSheet(QFile::decodeName(path));
        QVERIFY2(read.ok(), qPrintable(read.error));
        const LogTranslation t = translateLogSheet(read.rows, LogDevice::Bmu, QStringLiteral("Tessel LV"));
        const Rows expected = {{"2024-03-05 08:09:10", "5", "Stop Charging", " | Stop Charging |"}};
        QCOMPARE(t.rows, expected);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLogTranslation)
#include "tst_logtranslation.moc"
