// CSV recording of a monitoring session: rows written as they come and
// handed to the system at once, read back with the same values, a crash's
// half-written last row left out, bad recordings refused.
#include "charts/trendcsv.h"
#include "charts/trendcsvwriter.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// Registers TrendSample and a vector of it with Qt's meta-type system, which QTest::addColumn and
// QFETCH need in order to carry these types through the data tables of rows and roundTrip.
Q_DECLARE_METATYPE(TrendSample)
Q_DECLARE_METATYPE(QVector<TrendSample>)

namespace {

// Fills every TrendSample field in one call so each data row fits on one line; the warning words
// are stored in the order given, which is the order the CSV field lists them in.
TrendSample sample(const QDateTime &t, double soc, double v, double i, double p, int maxMv, int minMv,
                   int maxT, int minT, QVector<quint16> warnings)
{
    TrendSample s;
    s.time = t;
    s.soc = soc;
    s.batteryVoltage = v;
    s.current = i;
    s.power = p;
    s.maxCellMilliVolts = maxMv;
    s.minCellMilliVolts = minMv;
    s.maxCellTemperature = maxT;
    s.minCellTemperature = minT;
    s.warnings = warnings;
    return s;
}

// Times on one fixed day with an explicit UTC offset in seconds; the rows below expect the default
// 3600 to be written as +01:00, -5 * 3600 as -05:00 and 0 as Z.
QDateTime at(int h, int m, int s, int offsetSeconds = 3600)
{
    return QDateTime(QDate(2026, 12, 13), QTime(h, m, s), Qt::OffsetFromUTC, offsetSeconds);
}

// The exact header that TrendCsv::header must return and that every file must start with; the
// temperature columns hold a non-ASCII degree sign, so byte comparisons go through toUtf8.
QString headerLine()
{
    return QStringLiteral("Time,SOC(%),Bat_V (V),Current(A),Power(W),Cell_Max_V(mV),Cell_Min_V(mV),"
                          "Cell_Max_T(℃),Cell_Min_T(℃),Warnings");
}

QByteArray recording(const QStringList &rows)
{
    QByteArray data = headerLine().toUtf8() + '\n';
    for (const QString &r : rows)
        data += r.toUtf8() + '\n';
    return data;
}

// Counts LF bytes, so a row not yet ended by a line feed is not counted; returning -1 when the
// file cannot be opened makes any comparison with a real count fail.
int lineCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count('\n');
}

} // namespace

// Qt Test runs these slots in the order declared, so initTestCase sets the German default locale
// for every test after it, and all number formatting and parsing must ignore that locale.
class TestTrendCsv : public QObject
{
    Q_OBJECT

private slots:
    // Decimal commas of the user's locale must not reach the file.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Each row pairs a sample with the exact line the writer must produce. Traced for the first
    // row: SOC 85 becomes 85.0 and current -10 becomes -10.0 (one decimal), voltage 51.2 becomes
    // 51.20 and power 512 becomes 512.00 (two decimals), cell millivolts and temperatures stay
    // integers, and warning 3 becomes 0x0003. Several words are joined by spaces; an empty list
    // leaves the last field empty.
    void rows_data()
    {
        QTest::addColumn<TrendSample>("sample");
        QTest::addColumn<QString>("row");
        QTest::newRow("charging, two warnings")
            << sample(at(9, 30, 5), 85, 51.2, -10, 512, 3312, 3300, 25, -3, {0x0003})
            << "2026-12-13T09:30:05+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003";
        QTest::newRow("discharging, no warning word")
            << sample(at(23, 59, 59, -5 * 3600), 7.5, 48.05, 0.5, 24.03, 3100, 3012, 0, -20, {})
            << "2026-12-13T23:59:59-05:00,7.5,48.05,0.5,24.03,3100,3012,0,-20,";
        QTest::newRow("UTC, several words")
            << sample(at(0, 0, 0, 0), 100, 0, 0, 0, 0, 0, 0, 0, {0xFFFF, 0x0000, 0x4A0B})
            << "2026-12-13T00:00:00Z,100.0,0.00,0.0,0.00,0,0,0,0,0xFFFF 0x0000 0x4A0B";
    }

    void rows()
    {
        QFETCH(TrendSample, sample);
        // QTEST fetches the expected line from the "row" column and compares it with the formatted
        // sample.
        QTEST(TrendCsv::row(sample), "row");
    }

    void header() { QCOMPARE(TrendCsv::header(), headerLine()); }

    // The empty session checks that a header-only file reads back as zero samples. The second row
    // crosses negative, zero and positive current, and it tells an explicit 0x0000 word apart from
    // an empty list. In the third row the wall clock goes from 02:59:55 at +02:00 to 02:00:00 at
    // +01:00, which is 00:59:55 and then 01:00:00 UTC, so the offset has to survive the round
    // trip.
    void roundTrip_data()
    {
        QTest::addColumn<QVector<TrendSample>>("samples");
        QTest::newRow("empty session") << QVector<TrendSample>();
        QTest::newRow("three samples over a sign change")
            << QVector<TrendSample>{sample(at(9, 30, 0), 85, 51.2, -10, 512, 3312, 3300, 25, 24, {0x0003}),
                                    sample(at(9, 30, 5), 85, 51.19, 0, 0, 3311, 3301, 25, 24, {0x0000}),
                                    sample(at(9, 30, 10), 84.9, 51.1, 12.3, 628.53, 3309, 3299, 26, 24, {})};
        QTest::newRow("cold, across an offset change") << QVector<TrendSample>{
            sample(at(2, 59, 55, 7200), 12, 47.5, 3.3, 156.75, 3050, 2990, -4, -11, {0x8000}),
            sample(at(2, 0, 0, 3600), 12, 47.49, 3.3, 156.72, 3049, 2990, -4, -12, {0x8000, 0x0001})};
    }

    void roundTrip()
    {
        QFETCH(QVector<TrendSample>, samples);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.csv"));
        {
            // The writer lives in an inner block so it is destroyed before the file is read back.
            TrendCsvWriter w;
            QVERIFY2(w.open(path), qPrintable(w.errorString()));
            for (const TrendSample &s : samples)
                QVERIFY(w.append(s));
            QCOMPARE(w.rowsWritten(), samples.size());
        }
        const TrendCsv::ReadResult r = TrendCsv::readFile(path);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(!r.truncatedTail);
        QCOMPARE(r.samples.size(), samples.size());
        // Whole samples are compared, so every double written as text must parse back to the same
        // value, for example power 628.53 printed with two decimals.
        for (int i = 0; i < samples.size(); ++i)
            QCOMPARE(r.samples[i], samples[i]);
    }

    void fileStartsWithMarkAndHeader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.csv"));
        // Opening alone must put the UTF-8 byte-order mark and the header on disk, because a
        // second QFile reads them while the writer is still open.
        TrendCsvWriter w;
        QVERIFY(w.open(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + headerLine().toUtf8() + '\n');
    }

    // Each row reaches the file while the writer is still open: a crash
    // right after a sample loses nothing already recorded.
    void eachRowOnDiskAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("live.csv"));
        TrendCsvWriter w;
        QVERIFY(w.open(path));
        // Only the header line counts here, because the mark has no line feed of its own.
        QCOMPARE(lineCount(path), 1);
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(w.append(sample(at(10, 0, i * 5), 50, 50, 1, 50, 3300, 3290, 20, 19, {})));
            QCOMPARE(lineCount(path), 1 + i);
            // The recording is parsed while the writer still holds it open, as it would be found
            // after a crash.
            const TrendCsv::ReadResult r = TrendCsv::readFile(path);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.samples.size(), i);
        }
    }

    void reopenStartsAfresh()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("again.csv"));
        TrendCsvWriter w;
        QVERIFY(w.open(path));
        QVERIFY(w.append(sample(at(10, 0, 0), 50, 50, 1, 50, 3300, 3290, 20, 19, {})));
        // A recording of that name is replaced only when the caller allows it.
        TrendCsvWriter other;
        // A second writer may not take over a recording that already exists, and the refused open
        // must leave the file as it was; the next check reads that file back as one sample.
        QVERIFY(!other.open(path));
        QVERIFY(other.errorString().contains(QLatin1String("exists already")));
        QCOMPARE(TrendCsv::readFile(path).samples.size(), 1);
        // Replace::File lets the same writer reopen the path: the row count starts again at zero
        // and the file holds only the header.
        QVERIFY2(w.open(path, Replace::File), qPrintable(w.errorString()));
        QCOMPARE(w.rowsWritten(), 0);
        QCOMPARE(TrendCsv::readFile(path).samples.size(), 0);
    }

    // On a device supplied by the caller, the writer writes the header and the rows without the
    // byte-order mark, and close leaves the device itself open; the output must equal recording()
    // byte for byte.
    void attachedDeviceGetsNoMark()
    {
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        TrendCsvWriter w;
        QVERIFY(w.attach(&out));
        QVERIFY(w.append(sample(at(9, 30, 5), 85, 51.2, -10, 512, 3312, 3300, 25, -3, {0x0003})));
        w.close();
        QVERIFY(out.isOpen()); // the caller's device stays open
        QCOMPARE(out.data(),
                 recording({QStringLiteral(
                     "2026-12-13T09:30:05+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003")}));
    }

    // A directory cannot be opened as a file: the writer must report why, stay closed and refuse
    // appends. attach refuses a device opened only for reading and a null pointer.
    void writerFailures()
    {
        QTemporaryDir dir;
        TrendCsvWriter w;
        QVERIFY(!w.open(dir.path())); // a folder
        QVERIFY(!w.errorString().isEmpty());
        QVERIFY(!w.isOpen());
        QVERIFY(!w.append(TrendSample()));
        QBuffer readOnly;
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        QVERIFY(!w.attach(&readOnly));
        QVERIFY(!w.attach(nullptr));
    }

    void badRecordings_data()
    {
        const QString good =
            QStringLiteral("2026-12-13T09:30:05+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("line");
        QTest::newRow("nothing") << QByteArray() << 1;
        QTest::newRow("foreign header") << QByteArray("a,b,c\n") << 1;
        QTest::newRow("header in another order")
            << QByteArray(
                   "SOC(%),Time,Bat_V (V),Current(A),Power(W),Cell_Max_V(mV),Cell_Min_V(mV),Cell_Max_T(℃),"
                   "Cell_Min_T(℃),Warnings\n")
            << 1;
        QTest::newRow("nine fields")
            << recording({good, QStringLiteral(
                                    "2026-12-13T09:30:10+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3")})
            << 3;
        QTest::newRow("eleven fields") << recording({good + QStringLiteral(",x")}) << 2;
        QTest::newRow("decimal comma")
            << recording(
                   {QStringLiteral("2026-12-13T09:30:05+01:00,85.0,51;20,-10.0,512.00,3312,3300,25,-3,")})
            << 2;
        QTest::newRow("bad time") << recording({QStringLiteral(
                                         "13.12.2026 09:30,85.0,51.20,-10.0,512.00,3312,3300,25,-3,")})
                                  << 2;
        QTest::newRow("not a number")
            << recording(
                   {QStringLiteral("2026-12-13T09:30:05+01:00,nan,51.20,-10.0,512.00,3312,3300,25,-3,")})
            << 2;
        QTest::newRow("infinite power")
            << recording({QStringLiteral("2026-12-13T09:30:05+01:00,85,51.20,-10.0,inf,3312,3300,25,-3,")})
            << 2;
        QTest::newRow("mV with decimals")
            << recording({QStringLiteral("2026-12-13T09:30:05+01:00,85,51.20,-10.0,1,3312.5,3300,25,-3,")})
            << 2;
        QTest::newRow("warning word too wide")
            << recording(
                   {QStringLiteral("2026-12-13T09:30:05+01:00,85,51.20,-10.0,1,3312,3300,25,-3,0x10000")})
            << 2;
        QTest::newRow("warning word without 0x")
            << recording({QStringLiteral("2026-12-13T09:30:05+01:00,85,51.20,-10.0,1,3312,3300,25,-3,0003")})
            << 2;
        QTest::newRow("empty row inside") << recording({good, QString(), good}) << 3;
    }

    void badRecordings()
    {
        QFETCH(QByteArray, data);
        // parse works on bytes without a file; only the line of the first error is checked, not
        // its message.
        const TrendCsv::ReadResult r = TrendCsv::parse(data);
        QVERIFY(!r.ok());
        QTEST(r.errorLine, "line");
    }

    // What a crash in the middle of writing a row leaves behind.
    void halfWrittenLastRow_data()
    {
        // Each tail is appended after one complete row. A tail that does not parse is dropped and
        // flagged as truncated. A complete last row without a line feed still counts as a sample
        // and is not flagged, and an empty tail is an ordinary end.
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("samples");
        QTest::newRow("cut in the voltage") << QByteArray("2026-12-13T09:30:10+01:00,85.0,51.") << true << 1;
        QTest::newRow("cut in the time") << QByteArray("2026-12-13T09:3") << true << 1;
        QTest::newRow("complete but no line feed")
            << QByteArray("2026-12-13T09:30:10+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003") << false
            << 2;
        QTest::newRow("nothing after the last line feed") << QByteArray() << false << 1;
    }

    void halfWrittenLastRow()
    {
        QFETCH(QByteArray, tail);
        const QByteArray data =
            recording({QStringLiteral(
                "2026-12-13T09:30:05+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003")}) +
            tail;
        const TrendCsv::ReadResult r = TrendCsv::parse(data);
        // The read as a whole still succeeds when the last row is cut.
        QVERIFY2(r.ok(), qPrintable(r.error));
        QTEST(r.truncatedTail, "truncated");
        QTEST(r.samples.size(), "samples");
        // The complete row before the tail is read back with its exact value in every case.
        QCOMPARE(r.samples[0].batteryVoltage, 51.2);
    }

    void windowsLineEndsAndMark()
    {
        // A file saved with CRLF line ends and the byte-order mark must read the same: the CR and
        // the mark are stripped, and the word 0x0003 comes back as 3.
        QByteArray data = "\xEF\xBB\xBF" + headerLine().toUtf8() +
                          "\r\n2026-12-13T09:30:05+01:00,85.0,51.20,-10.0,512.00,3312,3300,25,-3,0x0003\r\n";
        const TrendCsv::ReadResult r = TrendCsv::parse(data);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.samples.size(), 1);
        QCOMPARE(r.samples[0].warnings, QVector<quint16>{3});
    }
};

// QTEST_APPLESS_MAIN creates no application object; these tests work on files, buffers and strings
// only.
QTEST_APPLESS_MAIN(TestTrendCsv)
#include "tst_trendcsv.moc"
