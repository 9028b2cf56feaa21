// The Translation page in the window: a history exported from the History
// page read back and decoded again, the choice of device and battery family,
// the early ends that change no table and leave nothing for the next
// translation, an unreadable file, and Clear per device.
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historypage.h"
#include "link/bmulink.h"
#include "pagewindowsupport.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray testData(const char *name)
{
    QFile f(QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList historyHeader{"Date&Time", "Code", "Description", "Log Data"};

// 23 data bytes of a code-5 record (LV: charging stopped).
const QString stopData =
    QStringLiteral("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

// Everything a table shows: header labels, then the rows; a cell without an
// item is a null text, so "empty item" and "no item" differ.
QVector<QStringList> snapshot(const QTableWidget *t)
{
    QVector<QStringList> all;
    QStringList header;
    for (int c = 0; c < t->columnCount(); ++c)
        header << (t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    all << header;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t->columnCount(); ++c)
            row << (t->item(r, c) ? t->item(r, c)->text() : QString());
        all << row;
    }
    return all;
}

QStringList rowTexts(const QTableWidget *t, int r)
{
    QStringList row;
    for (int c = 0; c < t->columnCount(); ++c)
        row << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return row;
}

// Cells past the given count, as a row of that table shows them when empty.
QStringList padded(QStringList cells, int columns)
{
    while (cells.size() < columns)
        cells << QString();
    return cells;
}

} // namespace

class TestTranslationWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportedHistoryTranslatesBack_data();
    void exportedHistoryTranslatesBack();
    void familyIsReadAtTranslationTime_data();
    void familyIsReadAtTranslationTime();
    void headerOnlyLeavesNoRows();
    void earlyEndChangesNothingAndNextStartsClean_data();
    void earlyEndChangesNothingAndNextStartsClean();
    void unreadableFileWarnsAndChangesNothing_data();
    void unreadableFileWarnsAndChangesNothing();
    void cancelledDialogDoesNothing();
    void fewerDetailsLeaveNoStaleCells();
    void clearEmptiesOnlyTheChosenTable_data();
    void clearEmptiesOnlyTheChosenTable();

private:
    template <typename T> T *child(const char *name)
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        Q_ASSERT(c);
        return c;
    }
    QTableWidget *bmuTable() { return child<QTableWidget>("table_Trans"); }
    QTableWidget *bmsTable() { return child<QTableWidget>("tableWidget_Trans_BMS"); }
    QString writeSheet(const QString &name, const QVector<QStringList> &rows);
    QString writeRaw(const QString &name, const QByteArray &bytes);
    void choose(const char *radio, const QString &family);
    void translate(const QString &path);

    QTemporaryDir m_dir;
    QByteArray m_page;
    QVector<QStringList> m_exported; // the page as the BMU history table shows it
    PageTest::PickerWindow *m_window = nullptr;
    PageTest::BoxWatch *m_boxes = nullptr;
};

void TestTranslationWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_page = testData("bmu_page.bin");
    QCOMPARE(m_page.size(), HistoryPage::PageSize);
    m_exported = decodeBmuHistoryPage(m_page, QStringLiteral("T02A1234567890"));
    QCOMPARE(m_exported.size(), HistoryPage::RecordsPerPage);
}

void TestTranslationWindow::init()
{
    m_window = new PageTest::PickerWindow;
    QVERIFY(PageTest::showHistoryPage(*m_window, "tab_7"));
    m_boxes = new PageTest::BoxWatch;
}

void TestTranslationWindow::cleanup()
{
    delete m_boxes;
    m_boxes = nullptr;
    delete m_window;
    m_window = nullptr;
}

// A table as the History page's "Export To File" writes it (our ".xls" text
// or ".xlsx" workbook, by the name).
QString TestTranslationWindow::writeSheet(const QString &name, const QVector<QStringList> &rows)
{
    TableContent table;
    table.header = historyHeader;
    table.rows = rows;
    const QString path = m_dir.filePath(name);
    QString error;
    if (!writeTableFile(path, table, &error))
        qWarning() << error;
    return path;
}

QString TestTranslationWindow::writeRaw(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qWarning() << f.errorString();
    return path;
}

// Clicks a device's radio button (null: neither is checked) and picks the family.
void TestTranslationWindow::choose(const char *radio, const QString &family)
{
    auto *bmu = child<QRadioButton>("radioBtn_BMU");
    auto *bms = child<QRadioButton>("radioBtn_BMS");
    if (radio) {
        QTest::mouseClick(child<QRadioButton>(radio), Qt::LeftButton);
    } else {
        for (QRadioButton *b : {bmu, bms}) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    }
    child<QComboBox>("comboBox_Trans")->setCurrentText(family);
}

void TestTranslationWindow::translate(const QString &path)
{
    m_window->answer = path;
    QTest::mouseClick(child<QPushButton>("Btn_TransFromFile"), Qt::LeftButton);
}

void TestTranslationWindow::exportedHistoryTranslatesBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("family");
    QTest::newRow(".xls text as BMU, Tessel LV") << "bmu.xls"
                                                 << "radioBtn_BMU"
                                                 << "Tessel LV";
    QTest::newRow(".xlsx workbook as BMU, Tessel HV") << "bmu.xlsx"
                                                      << "radioBtn_BMU"
                                                      << "Tessel HV";
    QTest::newRow(".xls text as BMS, Tessel HV") << "bms.xls"
                                                 << "radioBtn_BMS"
                                                 << "Tessel HV";
    QTest::newRow(".xlsx workbook as BMS, Tessel LV") << "bms.xlsx"
                                                      << "radioBtn_BMS"
                                                      << "Tessel LV";
}

// Every row comes back with its date, code and name; the details are decoded
// from the record's own bytes. The BMS table shows every row as well (the
// last record was left out before), and the other device's table is left
// alone.
void TestTranslationWindow::exportedHistoryTranslatesBack()
{
    QFETCH(QString, name);
    QFETCH(QString, radio);
    QFETCH(QString, family);
    const bool bmu = radio == QLatin1String("radioBtn_BMU");
    const BatteryFamily fam =
        family == QLatin1String("Tessel LV") ? BatteryFamily::TesselLv : BatteryFamily::TesselHv;
    const QString path = writeSheet(name, m_exported);
    if (!bmu) // from the other page, so that the click really switches
        choose("radioBtn_BMU", family);
    choose(qPrintable(radio), family);
    QCOMPARE(child<QStackedWidget>("stackedWidget_Trans")->currentIndex(), bmu ? 0 : 1);
    QTableWidget *other = bmu ? bmsTable() : bmuTable();
    const auto otherBefore = snapshot(other);

    translate(path);

    QCOMPARE(m_window->asked, QStringList{"Choose Excel file|Exel file(*.xls *.xlsx)"});
    QCOMPARE(m_boxes->titles, QStringList());
    QTableWidget *t = bmu ? bmuTable() : bmsTable();
    QCOMPARE(t->rowCount(), HistoryPage::RecordsPerPage);
    for (int i = 0; i < t->rowCount(); ++i) {
        const QStringList row = rowTexts(t, i);
        const QStringList &exported = m_exported.at(i);
        if (exported[0].size() == 19) // the page's one broken date is cut, not kept
            QCOMPARE(row[0], exported[0]);
        QCOMPARE(row[1], exported[1]);
        QCOMPARE(row[2], exported[2]);
        const int code = quint8(m_page.at(i * HistoryPage::RecordSize));
        const QByteArray data =
            m_page.mid(i * HistoryPage::RecordSize + HistoryPage::DataOffset, HistoryPage::DataSize);
        if (bmu) {
            const QString details = fam == BatteryFamily::TesselLv ? decodeBmuDetailsLv(code, data)
                                                                   : decodeBmuDetailsHv(code, data);
            QCOMPARE(row[3], details);
        } else {
            const QStringList details = decodeBmsDetails(code, data, fam);
            QVERIFY(!details.isEmpty());
            QCOMPARE(row.mid(3), padded(details, t->columnCount() - 3));
        }
    }
    QVERIFY(t->alternatingRowColors());
    QCOMPARE(snapshot(other), otherBefore);
}

void TestTranslationWindow::familyIsReadAtTranslationTime_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("details");
    QTest::newRow("Tessel LV") << "Tessel LV"
                               << " | Stop Charging |";
    QTest::newRow("Tessel HV") << "Tessel HV"
                               << "| Not defined. |";
}

// The same code-5 row decodes by the family chosen when Translate is
// pressed; its ISO date (with "T") shows with a blank.
void TestTranslationWindow::familyIsReadAtTranslationTime()
{
    QFETCH(QString, family);
    QFETCH(QString, details);
    const QString path =
        writeSheet(QStringLiteral("code5.xls"), {{"2024-03-05T08:09:10", "5", "Stop Charging", stopData}});
    const QString otherFamily =
        family == QLatin1String("Tessel LV") ? QStringLiteral("Tessel HV") : QStringLiteral("Tessel LV");
    choose("radioBtn_BMU", otherFamily);
    translate(path);
    const QString otherDetails = bmuTable()->item(0, 3)->text();
    QVERIFY(otherDetails != details);

    child<QComboBox>("comboBox_Trans")->setCurrentText(family);
    translate(path);
    QCOMPARE(bmuTable()->rowCount(), 1);
    QCOMPARE(rowTexts(bmuTable(), 0), (QStringList{"2024-03-05 08:09:10", "5", "Stop Charging", details}));
}

void TestTranslationWindow::headerOnlyLeavesNoRows()
{
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(writeSheet(QStringLiteral("full.xlsx"), m_exported));
    QCOMPARE(bmuTable()->rowCount(), HistoryPage::RecordsPerPage);

    translate(writeSheet(QStringLiteral("header.xlsx"), {}));
    QCOMPARE(m_boxes->titles, QStringList());
    QCOMPARE(bmuTable()->rowCount(), 0);
    QCOMPARE(bmuTable()->columnCount(), 4);
}

void TestTranslationWindow::earlyEndChangesNothingAndNextStartsClean_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<bool>("deviceChosen");
    QTest::addColumn<QString>("message");
    // The used range is only three columns wide: every data row is short.
    QTest::newRow("row with three cells")
        << QByteArray("Date&Time,Code,Description\n2024-03-05 08:09:10,5,Stop Charging\n") << true
        << "Please choose the correct data file!!";
    QTest::newRow("no device chosen") << QByteArray("Date&Time,Code,Description,Log Data\n"
                                                    "2024-03-05 08:09:10,5,Stop Charging,01 00\n")
                                      << false << "Please choose BMU or BMS first.";
}

// A translation that ends early warns once with a single Apply button,
// changes neither table, and the next translation shows its own rows only.
void TestTranslationWindow::earlyEndChangesNothingAndNextStartsClean()
{
    QFETCH(QByteArray, sheet);
    QFETCH(bool, deviceChosen);
    QFETCH(QString, message);
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(writeSheet(QStringLiteral("full.xls"), m_exported));
    const auto bmuBefore = snapshot(bmuTable());
    const auto bmsBefore = snapshot(bmsTable());
    QCOMPARE(bmuBefore.size(), 1 + HistoryPage::RecordsPerPage);

    choose(deviceChosen ? "radioBtn_BMU" : nullptr, QStringLiteral("Tessel LV"));
    translate(writeRaw(QStringLiteral("early.csv"), sheet));
    QCOMPARE(m_boxes->titles, QStringList{"Remind"});
    QCOMPARE(m_boxes->texts, QStringList{message});
    QCOMPARE(m_boxes->buttons.value(0), QMessageBox::StandardButtons(QMessageBox::Apply));
    QCOMPARE(snapshot(bmuTable()), bmuBefore);
    QCOMPARE(snapshot(bmsTable()), bmsBefore);

    const QVector<QStringList> next = {{"2025-01-02 03:04:05", "5", "Stop Charging", stopData},
                                       {"2025-01-02 03:04:06", "5", "Stop Charging", QString()}};
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(writeSheet(QStringLiteral("next.xls"), next));
    QCOMPARE(m_boxes->titles.size(), 1);
    QCOMPARE(bmuTable()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList row = rowTexts(bmuTable(), i);
        QCOMPARE(row.mid(0, 3), next[i].mid(0, 3));
        QCOMPARE(row[3], decodeBmuDetailsLv(5, QByteArray::fromHex(next[i][3].toLatin1())));
    }
}

void TestTranslationWindow::unreadableFileWarnsAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QByteArray zip;
    {
        TableContent t;
        t.header = historyHeader;
        t.rows = {{"2024-03-05 08:09:10", "5", "Stop Charging", "01"}};
        QString error;
        zip = workbookBytes(t, &error);
    }
    QTest::newRow("workbook cut in half") << zip.left(zip.size() / 2);
    QTest::newRow("OLE2 signature and nothing else")
        << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
}

// A file the reader cannot take: a "Remind" box that names the file and the
// reason, and no table changes.
void TestTranslationWindow::unreadableFileWarnsAndChangesNothing()
{
    QFETCH(QByteArray, bytes);
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(writeSheet(QStringLiteral("full.xls"), m_exported));
    const auto bmuBefore = snapshot(bmuTable());
    const auto bmsBefore = snapshot(bmsTable());

    const QString path = writeRaw(QStringLiteral("broken.xlsx"), bytes);
    const SheetRead read = readFirstSheet(path);
    QVERIFY(!read.ok());
    translate(path);
    QCOMPARE(m_boxes->titles, QStringList{"Remind"});
    QCOMPARE(m_boxes->texts, QStringList{sheetFailureText(path, read.error)});
    QVERIFY(m_boxes->texts.value(0).contains(QStringLiteral("broken.xlsx")));
    QVERIFY(m_boxes->texts.value(0).contains(read.error));
    QCOMPARE(m_boxes->buttons.value(0), QMessageBox::StandardButtons(QMessageBox::Apply));
    QCOMPARE(snapshot(bmuTable()), bmuBefore);
    QCOMPARE(snapshot(bmsTable()), bmsBefore);
}

void TestTranslationWindow::cancelledDialogDoesNothing()
{
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(writeSheet(QStringLiteral("full.xls"), m_exported));
    const auto before = snapshot(bmuTable());
    translate(QString());
    QCOMPARE(m_window->asked.size(), 2);
    QCOMPARE(m_boxes->titles, QStringList());
    QCOMPARE(snapshot(bmuTable()), before);
}

// A BMS row whose data give fewer detail columns than the row that stood
// there before shows empty cells, not the earlier row's details.
void TestTranslationWindow::fewerDetailsLeaveNoStaleCells()
{
    choose("radioBtn_BMS", QStringLiteral("Tessel HV"));
    translate(writeSheet(QStringLiteral("full.xls"), m_exported));
    QTableWidget *t = bmsTable();
    QCOMPARE(t->rowCount(), HistoryPage::RecordsPerPage);
    QVERIFY(!t->item(0, 3)->text().isEmpty());

    // The same rows without their data: no detail columns at all.
    QVector<QStringList> bare = m_exported;
    for (QStringList &row : bare)
        row[3].clear();
    translate(writeSheet(QStringLiteral("bare.xls"), bare));
    QCOMPARE(t->rowCount(), HistoryPage::RecordsPerPage);
    for (int i = 0; i < t->rowCount(); ++i) {
        const QStringList row = rowTexts(t, i);
        QCOMPARE(row[2], m_exported[i][2]);
        QCOMPARE(row.mid(3), padded({}, t->columnCount() - 3));
    }
}

void TestTranslationWindow::clearEmptiesOnlyTheChosenTable_data()
{
    QTest::addColumn<QString>("radio");
    QTest::newRow("BMU chosen") << "radioBtn_BMU";
    QTest::newRow("BMS chosen") << "radioBtn_BMS";
}

// Clear removes the items and header labels of the chosen device's table,
// keeps its row and column counts, and leaves the other table as it was.
void TestTranslationWindow::clearEmptiesOnlyTheChosenTable()
{
    QFETCH(QString, radio);
    const QString path = writeSheet(QStringLiteral("full.xls"), m_exported);
    choose("radioBtn_BMU", QStringLiteral("Tessel LV"));
    translate(path);
    choose("radioBtn_BMS", QStringLiteral("Tessel LV"));
    translate(path);
    choose(qPrintable(radio), QStringLiteral("Tessel LV"));
    const bool bmu = radio == QLatin1String("radioBtn_BMU");
    QTableWidget *cleared = bmu ? bmuTable() : bmsTable();
    QTableWidget *kept = bmu ? bmsTable() : bmuTable();
    const int rows = cleared->rowCount();
    const int columns = cleared->columnCount();
    QVERIFY(rows > 0);
    const auto keptBefore = snapshot(kept);

    QTest::mouseClick(child<QPushButton>("Btn_clear"), Qt::LeftButton);

    QCOMPARE(cleared->rowCount(), rows);
    QCOMPARE(cleared->columnCount(), columns);
    const auto after = snapshot(cleared);
    for (const QStringList &row : after)
        for (const QString &cell : row)
            QVERIFY(cell.isNull());
    QCOMPARE(snapshot(kept), keptBefore);
}

QTEST_MAIN(TestTranslationWindow)
#include "tst_translationwindow.moc"
