// The threshold-table tool on the Tool page: a table kept in a workbook
// becomes a parameter-table file in the Data folder of the working directory
// that the update's own loader decodes and whose CRC checks; everything that
// would give a table of the wrong length, or cannot be read or written, is
// refused in red and writes nothing.
#include "link/bmulink.h"
#include "link/crc.h"
#include "pagewindowsupport.h"
#include "update/updatefiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <xlsxwriter.h>

using Rows = QVector<QStringList>;

namespace {

constexpr int WordColumns[] = {3, 5, 7, 9, 11, 13}; // D F H J L N

// A value from -32768 to 65535 for a cell, spread over the whole range.
int cellValue(int row, int k)
{
    return int((qint64(row * 6 + k) * 7919 + 12345) % 98304) - 32768;
}

// A threshold sheet: tableRows rows of 15 cells (names and units between the
// number columns), the last table row carrying the versions in D and F and
// the last word as text in N, then one closing row whose values would be
// refused if they were read.
Rows thresholdSheet(int tableRows, const QString &main, const QString &sub, const QString &lastWord)
{
    Rows sheet;
    for (int r = 0; r < tableRows; ++r) {
        QStringList cells;
        for (int c = 0; c < 15; ++c)
            cells << QStringLiteral("name%1_%2").arg(r).arg(c);
        for (int k = 0; k < 6; ++k)
            cells[WordColumns[k]] = QString::number(cellValue(r, k));
        sheet << cells;
    }
    QStringList &last = sheet.last();
    last[3] = main;
    last[5] = sub;
    last[13] = lastWord;
    sheet << QStringList{"end", "", "", "99999", "", "-40000", "", "x", "", "", "", "", "", "12345"};
    return sheet;
}

// The table bytes the sheet stands for, worked out word by word: each value
// as a 16-bit two's complement word, high byte first; the last word from N.
QByteArray expectedTable(const Rows &sheet)
{
    QByteArray bytes;
    const int tableRows = sheet.size() - 1;
    for (int r = 0; r < tableRows; ++r) {
        for (int k = 0; k < 6; ++k) {
            const QString cell = sheet[r].value(WordColumns[k]);
            if (r == tableRows - 1 && k == 5) {
                bytes += QByteArray::fromHex(cell.toLatin1());
                continue;
            }
            const quint16 word = quint16(cell.toInt() & 0xFFFF);
            bytes += char(word >> 8);
            bytes += char(word & 0xFF);
        }
    }
    return bytes;
}

// An integer in its plain form; "0001" stays text, as a cell formatted as
// text keeps it.
bool isPlainInteger(const QString &text)
{
    bool ok = false;
    return QString::number(text.toInt(&ok)) == text && ok;
}

// Comma-separated text, as a spreadsheet saves a ".csv".
QByteArray csvBytes(const Rows &sheet)
{
    QByteArray out;
    for (const QStringList &row : sheet)
        out += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    return out;
}

// A workbook whose plain integer cells are real numbers.
bool writeWorkbook(const QString &path, const Rows &sheet)
{
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(name.constData());
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    for (int r = 0; r < sheet.size(); ++r) {
        for (int c = 0; c < sheet[r].size(); ++c) {
            const QString &cell = sheet[r][c];
            if (cell.isEmpty())
                continue;
            if (isPlainInteger(cell))
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.toInt(), nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), cell.toUtf8().constData(), nullptr);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

QByteArray testData(const char *name)
{
    QFile f(QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestThresholdToolWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesTableFile_data();
    void writesTableFile();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void unwritableFileLeavesNothing();
    void unreadableFileIsRefused();
    void cancelledDialogDoesNothing();
    void successAfterRefusalLosesTheRed();
    void numberFormsAndFormulas_data();
    void numberFormsAndFormulas();

private:
    template <typename T> T *child(const char *name)
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        Q_ASSERT(c);
        return c;
    }
    QString sheetFile(const QString &name, const Rows &sheet);
    void load(const QString &type, const QString &path);
    QPlainTextEdit *log() { return child<QPlainTextEdit>("textEdit_PT"); }
    QStringList dataEntries() const;

    QString m_startDir;
    QTemporaryDir *m_work = nullptr; // the working directory of one test
    PageTest::PickerWindow *m_window = nullptr;
    PageTest::BoxWatch *m_boxes = nullptr;
};

void TestThresholdToolWindow::initTestCase()
{
    m_startDir = QDir::currentPath();
}

void TestThresholdToolWindow::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("Data")));
    QVERIFY(QDir::setCurrent(m_work->path()));
    m_window = new PageTest::PickerWindow;
    QVERIFY(PageTest::showHistoryPage(*m_window, "tab_13"));
    m_boxes = new PageTest::BoxWatch;
}

void TestThresholdToolWindow::cleanup()
{
    delete m_boxes;
    m_boxes = nullptr;
    delete m_window;
    m_window = nullptr;
    QDir::setCurrent(m_startDir);
    delete m_work;
    m_work = nullptr;
}

// The sheet as a file beside the Data folder (".xlsx" gets a workbook,
// anything else comma-separated text).
QString TestThresholdToolWindow::sheetFile(const QString &name, const Rows &sheet)
{
    const QString path = QDir(m_work->path()).filePath(name);
    if (name.endsWith(QLatin1String(".xlsx"))) {
        if (!writeWorkbook(path, sheet))
            qWarning() << "workbook not written" << path;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(csvBytes(sheet)) < 0)
            qWarning() << f.errorString();
    }
    return path;
}

void TestThresholdToolWindow::load(const QString &type, const QString &path)
{
    auto *types = child<QComboBox>("comboBox_Bat_Type");
    const int index = types->findText(type);
    if (index >= 0)
        types->setCurrentIndex(index);
    m_window->answer = path;
    QTest::mouseClick(child<QPushButton>("Btn_PT_Load"), Qt::LeftButton);
}

QStringList TestThresholdToolWindow::dataEntries() const
{
    return QDir(QDir(m_work->path()).filePath(QStringLiteral("Data")))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestThresholdToolWindow::writesTableFile_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("tableRows");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("lastWord");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("RXA, 89 rows, workbook, version 2.5, A55A") << "rxa.xlsx"
                                                               << "RXA" << 89 << "2"
                                                               << "5"
                                                               << "A55A"
                                                               << "RXA-TAB-2-2.5.bin";
    QTest::newRow("RYB, 89 rows, csv, version 3.12, mixed-case N") << "ryb.csv"
                                                                   << "RYB" << 89 << "3"
                                                                   << "12"
                                                                   << "0f0F"
                                                                   << "RYB-TAB-0-3.12.bin";
    QTest::newRow("RYC, one table row, csv") << "ryc.csv"
                                             << "RYC" << 1 << "1"
                                             << "0"
                                             << "FFFF"
                                             << "RYC-TAB-1-1.0.bin";
    QTest::newRow("RXC, three rows, workbook") << "rxc.xlsx"
                                               << "RXC" << 3 << "10"
                                               << "7"
                                               << "0001"
                                               << "RXC-TAB-0-10.7.bin";
}

// The written file is all the Data folder gains; the update's loader gives
// back exactly the table's words and a CRC that matches them.
void TestThresholdToolWindow::writesTableFile()
{
    QFETCH(QString, sheetName);
    QFETCH(QString, type);
    QFETCH(int, tableRows);
    QFETCH(QString, main);
    QFETCH(QString, sub);
    QFETCH(QString, lastWord);
    QFETCH(QString, fileName);
    const Rows sheet = thresholdSheet(tableRows, main, sub, lastWord);
    load(type, sheetFile(sheetName, sheet));

    QCOMPARE(m_window->asked, QStringList{QStringLiteral("选择Excel文件|Exel file(*.csv *.xls *.xlsx)")});
    QCOMPARE(m_boxes->titles, QStringList());
    QCOMPARE(log()->toPlainText(),
             QStringLiteral("加密的阈值表导出成功, 文件名为：%1,已存入Data文件夹").arg(fileName));
    QVERIFY(!log()->styleSheet().contains(QLatin1String("red")));
    QCOMPARE(dataEntries(), QStringList{fileName});

    QFile file(QDir(m_work->path()).filePath(QStringLiteral("Data/") + fileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.contains('\n'));
    const ParameterTableFile table = decodeTableFile(content);
    QCOMPARE(table.data, expectedTable(sheet));
    QCOMPARE(table.data.size(), tableRows * 12);
    QCOMPARE(table.expectedCrc, fileCrcText(table.data));
    // The same CRC worked out here: low byte first.
    const int crc = crc16Modbus(table.data);
    QCOMPARE(table.expectedCrc, QStringLiteral("%1%2")
                                    .arg(crc & 0xFF, 2, 16, QLatin1Char('0'))
                                    .arg((crc >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                    .toUpper());
}

void TestThresholdToolWindow::refusalsWriteNothing_data()
{
    QTest::addColumn<Rows>("sheet");
    QTest::addColumn<bool>("dataFolder");
    QTest::addColumn<QString>("message");
    QTest::newRow("a single row: no table rows")
        << Rows{{"a", "b", "c", "1", "", "2", "", "3", "", "4", "", "5", "", "A55A"}} << true
        << "The sheet holds no table rows; nothing was written.";
    Rows sheet = thresholdSheet(3, "2", "5", "A55");
    QTest::newRow("column N with three digits")
        << sheet << true << "Cell N3 must hold four hexadecimal digits; nothing was written.";
    sheet = thresholdSheet(3, "2", "5", "A55AB");
    QTest::newRow("column N with five digits")
        << sheet << true << "Cell N3 must hold four hexadecimal digits; nothing was written.";
    sheet = thresholdSheet(3, "2", "5", "A55A");
    sheet[1][7] = QStringLiteral("65536");
    QTest::newRow("65536 in H2") << sheet << true << "Cell H2 is outside -32768..65535; nothing was written.";
    sheet = thresholdSheet(3, "2", "5", "A55A");
    sheet[0][3] = QStringLiteral("-32769");
    QTest::newRow("-32769 in D1") << sheet << true
                                  << "Cell D1 is outside -32768..65535; nothing was written.";
    QTest::newRow("no Data folder") << thresholdSheet(3, "2", "5", "A55A") << false
                                    << "The Data folder does not exist; nothing was written.";
}

// Each refusal replaces the log with one red line and leaves the Data folder
// as it was (or absent).
void TestThresholdToolWindow::refusalsWriteNothing()
{
    QFETCH(Rows, sheet);
    QFETCH(bool, dataFolder);
    QFETCH(QString, message);
    if (!dataFolder)
        QVERIFY(QDir(m_work->path()).rmdir(QStringLiteral("Data")));
    log()->setPlainText(QStringLiteral("an earlier line"));
    load(QStringLiteral("RXA"), sheetFile(QStringLiteral("table.csv"), sheet));
    QCOMPARE(log()->toPlainText(), message);
    QCOMPARE(log()->styleSheet(), QStringLiteral("color:red;"));
    QCOMPARE(m_boxes->titles, QStringList());
    if (dataFolder)
        QCOMPARE(dataEntries(), QStringList());
    else
        QVERIFY(!QFileInfo::exists(QDir(m_work->path()).filePath(QStringLiteral("Data"))));
}

// The target name is taken by a folder: the write fails, is reported in
// red, and no temporary or partial file is left beside it.
void TestThresholdToolWindow::unwritableFileLeavesNothing()
{
    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("Data/RXA-TAB-2-2.5.bin")));
    load(QStringLiteral("RXA"), sheetFile(QStringLiteral("table.csv"), thresholdSheet(89, "2", "5", "A55A")));
    QVERIFY2(log()->toPlainText().startsWith(QLatin1String("RXA-TAB-2-2.5.bin could not be written (")),
             qPrintable(log()->toPlainText()));
    QVERIFY(log()->toPlainText().endsWith(QLatin1String("); nothing was written.")));
    QCOMPARE(log()->styleSheet(), QStringLiteral("color:red;"));
    QCOMPARE(dataEntries(), QStringList{"RXA-TAB-2-2.5.bin"});
    QVERIFY(QFileInfo(QDir(m_work->path()).filePath(QStringLiteral("Data/RXA-TAB-2-2.5.bin"))).isDir());
}

// A file the reader cannot take: the "Remind" box names it, the log says so
// in red, nothing is written.
void TestThresholdToolWindow::unreadableFileIsRefused()
{
    const QString path = QDir(m_work->path()).filePath(QStringLiteral("cut.xlsx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10));
    f.close();
    load(QStringLiteral("RXA"), path);
    QCOMPARE(m_boxes->titles, QStringList{"Remind"});
    QVERIFY(m_boxes->texts.value(0).contains(QLatin1String("cut.xlsx")));
    QCOMPARE(log()->toPlainText(), m_boxes->texts.value(0));
    QCOMPARE(log()->styleSheet(), QStringLiteral("color:red;"));
    QCOMPARE(dataEntries(), QStringList());
}

void TestThresholdToolWindow::cancelledDialogDoesNothing()
{
    log()->setPlainText(QStringLiteral("an earlier line"));
    load(QStringLiteral("RXA"), QString());
    QCOMPARE(m_window->asked.size(), 1);
    QCOMPARE(log()->toPlainText(), QStringLiteral("an earlier line"));
    QCOMPARE(m_boxes->titles, QStringList());
    QCOMPARE(dataEntries(), QStringList());
}

void TestThresholdToolWindow::successAfterRefusalLosesTheRed()
{
    load(QStringLiteral("RYA"), sheetFile(QStringLiteral("bad.csv"), thresholdSheet(2, "1", "1", "zz")));
    QCOMPARE(log()->styleSheet(), QStringLiteral("color:red;"));
    load(QStringLiteral("RYA"), sheetFile(QStringLiteral("good.csv"), thresholdSheet(2, "1", "1", "abcd")));
    QCOMPARE(log()->toPlainText(),
             QStringLiteral("加密的阈值表导出成功, 文件名为：RYA-TAB-2-1.1.bin,已存入Data文件夹"));
    QCOMPARE(log()->styleSheet(), QString());
    QCOMPARE(dataEntries(), QStringList{"RYA-TAB-2-1.1.bin"});
}

void TestThresholdToolWindow::numberFormsAndFormulas_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // empty: the table is written
    QTest::newRow("formulas with whole results, .xls by LibreOffice (read empty by FreeXL)")
        << "formulas.xls" << testData("threshold_formulas.xls") << "";
    QTest::newRow("formulas with whole results, .xlsx by LibreOffice")
        << "formulas.xlsx" << testData("threshold_formulas.xlsx") << "";
    QTest::newRow("CSV whose columns had one decimal")
        << "decimals.csv"
        << QByteArray("OV,mV,x,-1.0,,65535.0,,256.0,,0.0,,-32768.0,,6.0\r\n"
                      "ver,,,2.0,,5.0,,3.0,,4.0,,5.0,,A55A\r\nlast\r\n")
        << "";
    QTest::newRow("semicolon CSV") << "semicolons.csv"
                                   << QByteArray("OV;mV;x;-1;;65535;;256;;0;;-32768;;6\r\n"
                                                 "ver;;;2;;5;;3;;4;;5;;A55A\r\nlast\r\n")
                                   << "";
    QTest::newRow("12.5 from a formula, .xls by LibreOffice")
        << "fraction.xls" << testData("threshold_fraction.xls")
        << "Cell H1 holds 12.5, not a whole number. Nothing was written.";
    QTest::newRow("12.5 in a CSV") << "fraction.csv"
                                   << QByteArray("OV,mV,x,-1,,65535,,12.5,,0,,-32768,,6\r\n"
                                                 "ver,,,2,,5,,3,,4,,5,,A55A\r\nlast\r\n")
                                   << "Cell H1 holds 12.5, not a whole number. Nothing was written.";
    QTest::newRow("formulas without stored results, .xlsx by openpyxl")
        << "noresult.xlsx" << testData("threshold_noresult.xlsx")
        << "Cell D1 holds a formula whose result the file does not keep; open the file in a spreadsheet "
           "application and save it again. Nothing was written.";
}

// Whole numbers in any form (formula results, "5.0", a semicolon CSV) give
// the table that plain integers give, named by the versions 2 and 5; a
// fraction or a formula without a stored result is refused in red naming
// the cell, and nothing is written.
void TestThresholdToolWindow::numberFormsAndFormulas()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(!bytes.isEmpty());
    const QString path = QDir(m_work->path()).filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    f.close();
    log()->setPlainText(QStringLiteral("an earlier line"));
    load(QStringLiteral("RXA"), path);
    QCOMPARE(m_boxes->titles, QStringList());
    if (!message.isEmpty()) {
        QCOMPARE(log()->toPlainText(), message);
        QCOMPARE(log()->styleSheet(), QStringLiteral("color:red;"));
        QCOMPARE(dataEntries(), QStringList());
        return;
    }
    QCOMPARE(log()->toPlainText(),
             QStringLiteral("加密的阈值表导出成功, 文件名为：RXA-TAB-2-2.5.bin,已存入Data文件夹"));
    QCOMPARE(dataEntries(), QStringList{"RXA-TAB-2-2.5.bin"});
    QFile file(QDir(m_work->path()).filePath(QStringLiteral("Data/RXA-TAB-2-2.5.bin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ParameterTableFile table = decodeTableFile(file.readAll());
    QCOMPARE(table.data, QByteArray::fromHex("ffffffff0100000080000006000200050003000400"
                                             "05a55a"));
    QCOMPARE(table.expectedCrc, fileCrcText(table.data));
}

QTEST_MAIN(TestThresholdToolWindow)
#include "tst_thresholdtoolwindow.moc"
