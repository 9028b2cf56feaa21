// Table export: the text and workbook forms, the proposed names, and the
// three export buttons of the main window with their dialogs.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "livetestsupport.h"
#include "platform/platformrules.h"
#include "sheet/tableexport.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Reads a whole file. A file that cannot be opened reads as an empty array, so here a missing file
// and an empty one compare the same.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One part of a zip archive, read with the system's unzip.
QByteArray zipPart(const QString &archive, const QString &part)
{
    // Runs the system's unzip with -p, which prints the named member to standard output; a machine
    // without unzip gets empty results.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, part});
    // A run lasting over ten seconds, or one that exits with an error, gives an empty array, which
    // the XML readers in workbookCells see as a document with no elements.
    if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

// The cells of the first sheet of a workbook as rows of texts, shared
// strings resolved; missing cells are empty.
QVector<QStringList> workbookCells(const QString &path)
{
    // Each t element is appended in order, so a position in this list is the number that a
    // shared-string cell holds in its v element.
    QStringList shared;
    QXmlStreamReader strings(zipPart(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == QLatin1String("t"))
            shared << strings.readElementText();
    }
    QVector<QStringList> rows;
    QXmlStreamReader sheet(zipPart(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    // A v element belongs to the c element opened last, so ref and type keep that cell's reference
    // and type until the next c.
    QString ref, type;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        if (sheet.name() == QLatin1String("c")) {
            ref = sheet.attributes().value("r").toString();
            type = sheet.attributes().value("t").toString();
        } else if (sheet.name() == QLatin1String("v")) {
            const QString v = sheet.readElementText();
            // Column letters are read in base 26 with A as 1, so "D" gives 4 and "AB" gives 1 × 26
            // + 2 = 28; the row is made zero-based, so "D3" lands at rows[2][3].
            const QRegularExpressionMatch m = QRegularExpression("^([A-Z]+)(\\d+)$").match(ref);
            int col = 0;
            for (QChar ch : m.captured(1))
                col = col * 26 + (ch.unicode() - 'A' + 1);
            const int row = m.captured(2).toInt() - 1;
            // Rows and cells are padded with empty strings up to the one being set, so a cell the
            // writer left out reads as empty and a blank row still takes its place.
            while (rows.size() <= row)
                rows.append(QStringList());
            while (rows[row].size() < col)
                rows[row].append(QString());
            // A shared-string cell is looked up by index, and any other cell gets a leading "#". A
            // number stored as a number therefore never equals the text it came from: a "007"
            // stored as a number would read "#7".
            rows[row][col - 1] =
                type == QLatin1String("s") ? shared.value(v.toInt()) : QStringLiteral("#") + v;
        }
    }
    return rows;
}

// A main window whose save dialog is replaced: it records what was proposed
// and answers with a chosen path.
class ExportWindow : public MainWindow
{
public:
    // Records each path the window proposes and returns answer in place of the user's choice;
    // tests clear answer to act as a cancelled dialog.
    QString askSavePath(const QString &proposedPath) override
    {
        proposed << proposedPath;
        return answer;
    }
    QStringList proposed;
    QString answer;
};

} // namespace

// Tests the text and workbook writers and the export name builders directly, then drives the
// window's export buttons. ExportWindow replaces the save dialog, a timer records and answers
// every visible message box, and file URLs reach openFile rather than a desktop program.
class TestTableExport : public QObject
{
    Q_OBJECT
public slots:
    // The desktop's handler for file URLs, replaced so that nothing opens.
    void openFile(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void text_data();
    void text();
    void outsideGb2312();
    void names();
    void workbook_data();
    void workbook();
    void unwritablePath();

    void historyButton_data();
    void historyButton();
    void answerNoOpensNothing();
    void cancelledDialogWritesNothing();
    void unwritableShowsError();
    void exportOverALink();
    void cellsButton();
    void translationButton_data();
    void translationButton();

private:
    // Finds a named child of the current window; findChild gives null when no child of type T has
    // that name.
    template <typename T = QWidget> T *child(const char *name) { return m_window->findChild<T *>(name); }
    static void fill(QTableWidget *table, const QStringList &header, const QVector<QStringList> &rows);

    // One temporary folder serves every test function, so files from earlier functions stay in it.
    QTemporaryDir m_dir;
    ExportWindow *m_window = nullptr;
    // Polls for message boxes, whose modal loops would otherwise block the test until a user
    // answered.
    QTimer m_boxCloser;
    // One "title|text" entry for each box the timer answered, cleared by init.
    QStringList m_boxes;
    // The button the timer clicks; init sets it back to Yes.
    QMessageBox::StandardButton m_reply = QMessageBox::Yes;
    // Each URL the window asked the desktop to open.
    QList<QUrl> m_opened;
};

void TestTableExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QDesktopServices then calls the openFile slot by name for every file URL, so that slot must
    // stay public with a QUrl parameter.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        // A box without the button named in m_reply is closed with done(0), so it is still
        // dismissed.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            if (QAbstractButton *b = box->button(m_reply))
                b->click();
            else
                box->done(0);
        }
    });
    // The timer fires every 20 ms whenever an event loop runs, including a box's modal loop,
    // QTRY_COMPARE's waits and qWait.
    m_boxCloser.start(20);
}

void TestTableExport::init()
{
    // Each test function gets a new window, so the proposed paths, the answer and the table
    // contents start empty.
    m_window = new ExportWindow;
    m_window->link()->setEndpoint(QStringLiteral("127.0.0.1"), 1); // nothing here connects
    m_boxes.clear();
    m_opened.clear();
    m_reply = QMessageBox::Yes;
}

void TestTableExport::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestTableExport::fill(QTableWidget *table, const QStringList &header, const QVector<QStringList> &rows)
{
    // Spans and items left from the window's own setup are cleared before the size changes, so
    // only the given rows reach the export.
    table->clearSpans();
    table->clearContents();
    table->setColumnCount(header.size());
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isNull()) // a null text stands for a cell without an item
                table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

void TestTableExport::text_data()
{
    // Each cell is followed by a tab, the last column too. Rows end with a newline except the
    // last, and a table without rows gives just the header line. The third row checks the exact
    // encoded bytes of non-ASCII text.
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QVector<QStringList>>("rows");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("date and empty code")
        << QStringList{"Date&Time", "Code"} << QVector<QStringList>{{"2024-12-31 23:59:59", ""}}
        << QByteArray("Date&Time\tCode\t\n2024-12-31 23:59:59\t\t");
    QTest::newRow("header only") << QStringList{"Date&Time", "Code"} << QVector<QStringList>{}
                                 << QByteArray("Date&Time\tCode\t");
    QTest::newRow("chinese and degrees")
        << QStringList{QString::fromUtf8("温度℃")} << QVector<QStringList>{{QString::fromUtf8("中文")}}
        << QByteArray::fromHex("cec2b6c8a1e6"
                               "09"
                               "0a"
                               "d6d0cec4"
                               "09");
}

void TestTableExport::text()
{
    QFETCH(QStringList, header);
    QFETCH(QVector<QStringList>, rows);
    QFETCH(QByteArray, bytes);
    // The text form is expected for .xls, .txt and no suffix alike; only .xlsx gives a workbook,
    // as the workbook test shows.
    for (const char *suffix : {".xls", ".txt", ""}) {
        const QString path = m_dir.filePath(QStringLiteral("text") + QLatin1String(suffix));
        // The folder is shared, so a file from an earlier row is removed and cannot pass for this
        // write.
        QFile::remove(path);
        QString error;
        QVERIFY(writeTableFile(path, {header, rows}, &error));
        QCOMPARE(fileBytes(path), bytes);
    }
}

void TestTableExport::outsideGb2312()
{
    // a-umlaut and an emoji have no code in GB2312 (nor in its Windows
    // extension); the codec writes one replacement character for each.
    QCOMPARE(gb2312Bytes(QString::fromUtf8("1ä2😀3")), QByteArray("1?2?3"));
    // Characters that do have codes come out as two bytes each, four bytes for these two.
    QCOMPARE(gb2312Bytes(QString::fromUtf8("é℃")), QByteArray::fromHex("a8a6a1e6"));
}

void TestTableExport::names()
{
    // The time is written as the date, a space, then hours, minutes and seconds without
    // separators, so 23:05:09 gives 230509.
    QCOMPARE(exportTimeText(QDateTime(QDate(2024, 12, 31), QTime(23, 5, 9))),
             QStringLiteral("2024-12-31 230509"));
    const QString time = QStringLiteral("2024-12-31 230509");
    // Device 0 names the BMU, and any other number n names BMSn. Every name begins with a slash so
    // the window can append it to a folder.
    QCOMPARE(historyExportName(0, "T03RXA2405150017", time),
             QStringLiteral("/T03RXA2405150017+BMU Historical Data+2024-12-31 230509"));
    QCOMPARE(historyExportName(3, "T03RXA2405150017", time),
             QStringLiteral("/T03RXA2405150017+BMS3 Historical Data+2024-12-31 230509"));
    // Serial numbers are taken as plain text, placeholders and all.
    QCOMPARE(historyExportName(12, "A%1B%3", time),
             QStringLiteral("/A%1B%3+BMS12 Historical Data+2024-12-31 230509"));
    // The cells name puts a space before the time, while the translation name puts none after the
    // closing parenthesis.
    QCOMPARE(cellsExportName("BMS2", "S123", time),
             QStringLiteral("/S123+BMS2 Cells Information 2024-12-31 230509"));
    QCOMPARE(translationExportName(true, "T02X", time),
             QStringLiteral("/BMU Historical Info (T02X)2024-12-31 230509"));
    QCOMPARE(translationExportName(false, "T02X", time),
             QStringLiteral("/BMS Historical Info (T02X)2024-12-31 230509"));
    // A serial number is what the device reported: it never leaves the
    // folder nor holds what a file name cannot.
    QCOMPARE(historyExportName(0, "../T03:x*", time),
             QStringLiteral("/.._T03_x_+BMU Historical Data+2024-12-31 230509"));
    QCOMPARE(cellsExportName("BMS2", "S1\\2\n", time),
             QStringLiteral("/S1_2_+BMS2 Cells Information 2024-12-31 230509"));
    QCOMPARE(translationExportName(true, "T02/<?>", time),
             QStringLiteral("/BMU Historical Info (T02____)2024-12-31 230509"));
    // A 300-character serial number is cut so that the name after the leading slash takes at most
    // MaxFileNameBytes bytes of UTF-8.
    QCOMPARE(historyExportName(1, QString(300, 'S'), time).toUtf8().size(), 1 + MaxFileNameBytes);
}

void TestTableExport::workbook_data()
{
    // The suffix is matched regardless of case, so TABLE.XLSX also gives a workbook.
    QTest::addColumn<QString>("name");
    QTest::newRow(".xlsx") << "table.xlsx";
    QTest::newRow(".XLSX") << "TABLE.XLSX";
}

void TestTableExport::workbook()
{
    QFETCH(QString, name);
    const QStringList header{"Date&Time", "Code", "Description", "Log Data"};
    const QVector<QStringList> rows{{"2024-12-31 23:59:59", "00", "Power ON", "01 02 "},
                                    {"2025-01-01 00:00:00", "120", "", QString::fromUtf8("温度 35℃ & <x>")},
                                    {"", "", "", ""},
                                    {"2025-01-02 00:00:00", "007", "Stop DisCharging", "ff "}};
    const QString path = m_dir.filePath(name);
    QString error;
    QVERIFY2(writeTableFile(path, {header, rows}, &error), qPrintable(error));
    // A workbook is a zip archive, and a zip file begins with the bytes PK.
    QVERIFY(fileBytes(path).startsWith("PK"));
    const QVector<QStringList> cells = workbookCells(path);
    // A header plus four data rows. The blank third data row still takes index 3, because the
    // padding in workbookCells fills it when the row after it is read.
    QCOMPARE(cells.size(), 5);
    QCOMPARE(cells[0], header);
    // Trailing spaces, such as the one in "01 02 ", are kept.
    QCOMPARE(cells[1], rows[0]);
    // Texts that look like numbers stay texts ("007" keeps its zeros).
    QCOMPARE(cells[4], rows[3]);
    // The ampersand, angle brackets, degree sign and Chinese text come back unchanged from the
    // workbook XML.
    QCOMPARE(cells[2].value(3), rows[1][3]);
    QCOMPARE(cells[2].value(2), QString());
    // The blank row reads as nothing, whether the writer left its cells out or wrote them empty.
    QCOMPARE(cells[3].join(QString()), QString());
}

void TestTableExport::unwritablePath()
{
    const QString path = m_dir.filePath(QStringLiteral("missing/folder/table.xls"));
    // The same failure is expected for the text form in a missing folder, for the workbook form
    // (.xlsx) there, and for a path that is an existing folder; each must fill error.
    for (const QString &p : {path, path + QLatin1Char('x'), m_dir.path()}) {
        QString error;
        QVERIFY(!writeTableFile(p, {{"A"}, {{"1"}}}, &error));
        QVERIFY(!error.isEmpty());
    }
    // The writer does not create the missing folders.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
}

void TestTableExport::historyButton_data()
{
    // device is the combo index, table is the widget whose rows are exported, and source is the
    // device name expected in the proposed name.
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("source");
    QTest::newRow("BMU") << 0 << "tableWidget_HistoryInfo_BMU"
                         << "BMU";
    QTest::newRow("BMS3") << 3 << "tableWidget_HistoryInfo_BMS_3"
                          << "BMS3";
}

void TestTableExport::historyButton()
{
    QFETCH(int, device);
    QFETCH(QString, table);
    QFETCH(QString, source);
    // A refresh of a system of three BMS fills the device list.
    LiveTest::showSystem(*m_window, "T03RXA2405150017", 0x35, 2);
    auto *combo = child<QComboBox>("comboBox_ReadHistoryInfo");
    // The selected device decides which history table the button exports.
    combo->setCurrentIndex(device);
    auto *shown = m_window->findChild<QTableWidget *>(table);
    // Row 1 has only column 3 set; cells without items are written as empty fields.
    shown->setRowCount(2);
    shown->setItem(0, 0, new QTableWidgetItem("2024-12-31 23:59:59"));
    shown->setItem(0, 1, new QTableWidgetItem("00"));
    shown->setItem(1, 3, new QTableWidgetItem("ff "));
    // Another table's rows must not end up in the file.
    child<QTableWidget>(device == 0 ? "tableWidget_HistoryInfo_BMS_3" : "tableWidget_HistoryInfo_BMU")
        ->setRowCount(5);

    m_window->answer = m_dir.filePath(QStringLiteral("history.xls"));
    // pushButton_2 is the history export button.
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(m_boxes, QStringList{"Done|Data export successfully. Do you want to open it now?"});

    // Four header columns, each field ending in a tab, with rows joined by newlines and none after
    // the last.
    QCOMPARE(fileBytes(m_window->answer), QByteArray("Date&Time\tCode\tDescription\tLog Data\t\n"
                                                     "2024-12-31 23:59:59\t00\t\t\t\n"
                                                     "\t\t\tff \t"));
    // The dialog is asked once, proposing the desktop folder joined to the name historyExportName
    // builds from the serial number, the device and the current time.
    QCOMPARE(m_window->proposed.size(), 1);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QRegularExpression name(
        QStringLiteral("^%1/T03RXA2405150017\\+%2 Historical Data\\+\\d{4}-\\d\\d-\\d\\d \\d{6}$")
            .arg(QRegularExpression::escape(desktop), source));
    QVERIFY2(name.match(m_window->proposed.first()).hasMatch(), qPrintable(m_window->proposed.first()));
    // The timer answered Yes, so the window opens the written file, and that request reaches
    // openFile.
    QTRY_COMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_window->answer)});
}

void TestTableExport::answerNoOpensNothing()
{
    // No system is shown, so the history table holds only its header.
    m_reply = QMessageBox::No;
    m_window->answer = m_dir.filePath(QStringLiteral("no.txt"));
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(fileBytes(m_window->answer), QByteArray("Date&Time\tCode\tDescription\tLog Data\t"));
    // Lets any late open request arrive before checking that none came.
    QTest::qWait(50);
    QVERIFY(m_opened.isEmpty());
}

void TestTableExport::cancelledDialogWritesNothing()
{
    // An empty answer acts as a cancelled dialog.
    m_window->answer.clear();
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_window->proposed.size(), 1);
    // Gives any box time to appear before checking that none did.
    QTest::qWait(100);
    QVERIFY(m_boxes.isEmpty());
    // Only files are listed, since a write would add one; the listing taken before the click
    // includes files from earlier test functions.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
}

void TestTableExport::unwritableShowsError()
{
    // The folder "gone" does not exist.
    m_window->answer = m_dir.filePath(QStringLiteral("gone/history.xlsx"));
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().startsWith(QStringLiteral("Error|")), qPrintable(m_boxes.first()));
    // The message names the missing folder with native separators.
    QVERIFY(m_boxes.first().contains(QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("gone")))));
    QVERIFY(m_boxes.first().contains(QStringLiteral("does not exist")));
    QTest::qWait(100);
    QCOMPARE(m_boxes.size(), 1); // no "Done" question
    // The missing folder is not created either.
    QVERIFY(!QFileInfo::exists(m_window->answer));
    QVERIFY(m_opened.isEmpty());
}

// The save dialog asked before the name was taken: the link there is
// replaced by the table, and the file it pointed to is not touched.
void TestTableExport::exportOverALink()
{
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a table");
    file.close();
    m_window->answer = m_dir.filePath(QStringLiteral("linked.xls"));
    // By the time the dialog returns, the chosen name is a symbolic link to outside.txt.
    QVERIFY(QFile::link(outside, m_window->answer));
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(m_boxes, QStringList{"Done|Data export successfully. Do you want to open it now?"});
    // The link itself is replaced by a regular file that holds an empty table.
    QVERIFY(!QFileInfo(m_window->answer).isSymLink());
    QCOMPARE(fileBytes(m_window->answer), QByteArray("Date&Time\tCode\tDescription\tLog Data\t"));
    // The link's target keeps its content.
    QCOMPARE(fileBytes(outside), QByteArray("not a table"));
}

void TestTableExport::cellsButton()
{
    // A BMS read reports the tower's serial number.
    QByteArray block(420, '\0');
    // The eight characters at offset 66 of the block are what the proposed name later shows as the
    // tower's serial number.
    block.replace(66, 8, "B0000042");
    emit m_window->bmsExchange()->blockRead(BmsBlock::decode(block), 0);
    auto *cells = child<QTableWidget>("tableWidget_BMS_Cells");
    // M2's Cell 1 is null and so has no item; it is exported as an empty cell.
    fill(cells, {"Module", "Cell 1", "Cell 2"}, {{"M1", "3301", "3302"}, {"M2", QString(), "3299"}});
    auto *bms = child<QComboBox>("comboBox_BMSInfo");
    // The selected BMS text is what the proposed name shows.
    bms->clear();
    bms->addItems({"BMS1", "BMS2"});
    bms->setCurrentIndex(1);
    m_window->answer = m_dir.filePath(QStringLiteral("cells.xlsx"));
    QTest::mouseClick(child<QPushButton>("Btn_CellInfo_Export"), Qt::LeftButton);
    QTRY_COMPARE(m_boxes.size(), 1);
    QVERIFY(m_window->proposed.first().contains(
        QRegularExpression("/B0000042\\+BMS2 Cells Information \\d{4}-")));
    const QVector<QStringList> sheet = workbookCells(m_window->answer);
    QCOMPARE(sheet, (QVector<QStringList>{
                        {"Module", "Cell 1", "Cell 2"}, {"M1", "3301", "3302"}, {"M2", "", "3299"}}));

    // Columns without a label are headed by the numbers the table shows.
    cells->setColumnCount(4);
    m_window->answer = m_dir.filePath(QStringLiteral("cells.txt"));
    QTest::mouseClick(child<QPushButton>("Btn_CellInfo_Export"), Qt::LeftButton);
    // m_boxes is not cleared between the two clicks, so the second export shows up as the second
    // box.
    QTRY_COMPARE(m_boxes.size(), 2);
    // Only the header line is compared. The fourth column has no label and takes the header number
    // 4.
    QCOMPARE(fileBytes(m_window->answer).split('\n').first(), QByteArray("Module\tCell 1\tCell 2\t4\t"));
}

void TestTableExport::translationButton_data()
{
    QTest::addColumn<bool>("bmu");
    QTest::newRow("BMU log") << true;
    QTest::newRow("BMS log") << false;
}

void TestTableExport::translationButton()
{
    QFETCH(bool, bmu);
    // The serial number shown here is what the translation name puts in parentheses.
    LiveTest::showSystem(*m_window, "T02RYB2311080042", 0x01, 0);
    fill(child<QTableWidget>("table_Trans"), {"Date&Time", "Code", "Description", "Details"},
         {{"a", "b", "c", "d"}});
    auto *bmsTable = child<QTableWidget>("tableWidget_Trans_BMS");
    bmsTable->setRowCount(1);
    // Column 17 is the eighteenth and last column of the BMS translation table.
    bmsTable->setItem(0, 17, new QTableWidgetItem("remark"));
    // The checked radio button picks which of the two tables the slot exports.
    child<QRadioButton>(bmu ? "radioBtn_BMU" : "radioBtn_BMS")->setChecked(true);
    m_window->answer = m_dir.filePath(QStringLiteral("trans.txt"));
    // The page is kept disabled and hidden; its slot works all the same.
    m_window->on_pushBtn_Trans_to_Excel_clicked();
    QTRY_COMPARE(m_boxes.size(), 1);
    QVERIFY(m_window->proposed.first().contains(QRegularExpression(
        QStringLiteral("/%1 Historical Info \\(T02RYB2311080042\\)\\d{4}-\\d\\d-\\d\\d \\d{6}$")
            .arg(bmu ? "BMU" : "BMS"))));
    const QList<QByteArray> lines = fileBytes(m_window->answer).split('\n');
    // The header and one row, with no newline after the last.
    QCOMPARE(lines.size(), 2);
    if (bmu) {
        QCOMPARE(lines[1], QByteArray("a\tb\tc\td\t"));
    } else {
        // The BMS header has 18 columns, each ending with a tab; its last labels are compared as
        // encoded bytes.
        QCOMPARE(lines[0].count('\t'), 18);
        QVERIFY(lines[0].endsWith("Cell_Max_T(\xa1\xe6)\tCell_Min_T(\xa1\xe6)\tRemarks\t"));
        // Seventeen empty fields, then the remark in the eighteenth column.
        QCOMPARE(lines[1], QByteArray(17, '\t') + "remark\t");
    }
}

QTEST_MAIN(TestTableExport)
#include "tst_tableexport.moc"
