// History reading end to end: the Read, Clear and combo box of the History
// page against the simulated BMU on loopback, page by page.
#include "app/mainwindow.h"
#include "fastwindow.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "link/hexcommand.h"
#include "sim/simserver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

using TestTiming::limit;
using TestTiming::span;

// Turns hex text into raw bytes, so frames in the tests can be written as readable hex strings.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The rows a table shows from row `first` on, cell texts in column order.
TextRows tableRows(QTableWidget *table, int first = 0)
{
    TextRows rows;
    for (int r = first; r < table->rowCount(); ++r) {
        QStringList row;
        // A missing cell becomes an empty string, so every row has columnCount entries and
        // compares position by position with the decoders' output.
        for (int c = 0; c < table->columnCount(); ++c)
            row << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows.append(row);
    }
    return rows;
}

} // namespace

// One window and one simulator serve every test function, and QtTest runs the private slots in
// declaration order, so state carries over between them. Rows accumulate in the tables and the
// simulator's history cursors advance. clearEmptiesTheShownTableOnly relies on the BMS3 and events
// tables that readsTheSelectedBms filled, so reordering the slots or running one alone changes
// what the checks see.
class TestHistoryReading : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void rejectsBadQuantity_data();
    void rejectsBadQuantity();
    void readsWholePagesAndAppends();
    void readsTheSelectedBms();
    void clearEmptiesTheShownTableOnly();
    void cancelStopsBetweenPages();
    void neverReadyGivesButtonsBack();

private:
    // Finds a widget anywhere under the main window by object name; a misspelt name gives a null
    // pointer that fails at its first use.
    template <typename T = QWidget> T *child(const char *name) { return m_window->findChild<T *>(name); }
    // Types the quantity, presses Read and waits for the rows of all pages.
    void read(const QString &quantity);
    // The Read button being enabled again is taken as the sign that the history exchange has
    // finished or given up.
    void waitForButtons();
    int pageRequests(int device) const;
    int polls() const;

    SimServer *m_sim = nullptr;
    MainWindow *m_window = nullptr;
    QTimer m_boxCloser;
    QStringList m_boxes; // "title|text" of every message box closed
    // Every request frame the simulator received, in arrival order and CRC included; init empties
    // it so the counts belong to one test function.
    QList<QByteArray> m_requests;
};

void TestHistoryReading::initTestCase()
{
    SimOptions options;
    options.profile = QStringLiteral("lv"); // three BMS, serial not "T03"
    m_sim = new SimServer(options, this);
    // Port 0 lets the system pick a free port, which serverPort() then hands to the window.
    QVERIFY(m_sim->listen(0));
    connect(m_sim, &SimServer::requestReceived, this, [this](const QByteArray &r) { m_requests.append(r); });

    // Message boxes are answered as soon as they open; the progress dialog
    // is left alone.
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                // Each box is recorded as "title|text" and closed with Cancel, so a modal box
                // cannot stall a test; tests compare m_boxes with the exact list they expect.
                m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                box->done(QMessageBox::Cancel);
            }
        }
    });
    m_boxCloser.start(20);

    m_window = new TestTiming::FastWindow;
    m_window->link()->setEndpoint(QStringLiteral("127.0.0.1"), m_sim->serverPort());
    m_window->show();
    QTest::mouseClick(child<QPushButton>("Btn_ConnectTCP"), Qt::LeftButton);
    QTRY_VERIFY(m_window->link()->isConnected());
    QTest::mouseClick(child<QPushButton>("Btn_Refresh"), Qt::LeftButton);
    // Four entries are the BMU plus the three BMS of the "lv" profile; waiting for them makes sure
    // the refresh finished before any test picks an index.
    QTRY_COMPARE(child<QComboBox>("comboBox_ReadHistoryInfo")->count(), 4);
    // The serial shown is what the tests pass to the BMU decoder, where a "T03" prefix changes
    // record names, so it must match the simulator's.
    QCOMPARE(child<QLabel>("label_SN")->text(), QString::fromLatin1(m_sim->device().profile().serial));
    // Leaves the first test starting with Read enabled.
    waitForButtons();
}

void TestHistoryReading::cleanupTestCase()
{
    // m_sim is a child of the test object and goes with it; the window has no parent and is
    // deleted here.
    delete m_window;
}

void TestHistoryReading::init()
{
    m_boxes.clear();
    m_requests.clear();
}

void TestHistoryReading::waitForButtons()
{
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("Btn_HistoryInfo")->isEnabled(), limit(8000));
}

int TestHistoryReading::pageRequests(int device) const
{
    // Builds the page-select frame for one device: a fixed prefix, the device number as two bytes
    // high byte first, then a fixed tail; device 3 gives 011005a0000204 0003 8100, the frame
    // readsTheSelectedBms checks.
    QByteArray request = hex("011005a0000204");
    request.append(char(device >> 8)).append(char(device)).append(hex("8100"));
    // The last two bytes of each received frame are dropped before comparing, so the CRC plays no
    // part in the count.
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const QByteArray &r) { return r.left(r.size() - 2) == request; }));
}

int TestHistoryReading::polls() const
{
    // Counts exact matches of one complete frame, CRC included, which the tests treat as one
    // readiness poll.
    return m_requests.count(hexTextToBytes("01 03 05 A1 00 01 D5 24"));
}

void TestHistoryReading::read(const QString &quantity)
{
    child<QLineEdit>("lineEdit_His_Data_Qty")->setText(quantity);
    QTest::mouseClick(child<QPushButton>("Btn_HistoryInfo"), Qt::LeftButton);
}

void TestHistoryReading::rejectsBadQuantity_data()
{
    // Each row is text the quantity field must reject; "4294967296" is one past the largest 32-bit
    // unsigned value.
    QTest::addColumn<QString>("quantity");
    QTest::newRow("empty") << "";
    QTest::newRow("0") << "0";
    QTest::newRow("leading blank") << " 5";
    QTest::newRow("trailing letter") << "5a";
    QTest::newRow("4294967296") << "4294967296";
}

void TestHistoryReading::rejectsBadQuantity()
{
    QFETCH(QString, quantity);
    read(quantity);
    // Exactly one box with this title and text must appear; a second box or none fails the
    // comparison.
    QTRY_COMPARE(m_boxes, QStringList{"Error|Please input the correct Number."});
    // Gives any request sent despite the error time to reach the simulator before checking there
    // was none.
    QTest::qWait(100);
    QVERIFY(m_requests.isEmpty());
    QVERIFY(child<QPushButton>("Btn_HistoryInfo")->isEnabled());
    QCOMPARE(m_window->historyExchange()->state(), HistoryReadExchange::State::Idle);
}

void TestHistoryReading::readsWholePagesAndAppends()
{
    auto *combo = child<QComboBox>("comboBox_ReadHistoryInfo");
    combo->setCurrentIndex(0);
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    auto *table = child<QTableWidget>("tableWidget_HistoryInfo_BMU");
    // Earlier tests may have left rows in the BMU table, so counts and comparisons start from the
    // row count taken here.
    const int before = table->rowCount();
    // The first page handed out is historyPage(0, cursor), and each further page uses the next
    // cursor value.
    const int cursor = m_sim->device().historyCursor(0);
    const QString serial = child<QLabel>("label_SN")->text();

    read("20");
    QVERIFY(!child<QPushButton>("Btn_HistoryInfo")->isEnabled());
    // One page is 20 records, so a reading of "20" adds exactly 20 rows.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), before + 20, limit(8000));
    QCOMPARE(tableRows(table, before), decodeBmuHistoryPage(m_sim->device().historyPage(0, cursor), serial));
    waitForButtons();
    QCOMPARE(pageRequests(0), 1);

    // 21 records are two whole pages, appended below the first reading.
    read("21");
    // 21 records round up to two pages, 40 rows, making 60 rows beyond the start.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), before + 60, limit(15000));
    const TextRows expected = decodeBmuHistoryPage(m_sim->device().historyPage(0, cursor + 1), serial) +
                              decodeBmuHistoryPage(m_sim->device().historyPage(0, cursor + 2), serial);
    QCOMPARE(tableRows(table, before + 20), expected);
    waitForButtons();
    // One page request from the first reading plus two from this one.
    QCOMPARE(pageRequests(0), 3);
    QTRY_VERIFY(!m_window->findChild<QProgressDialog *>()->isVisible());
    QVERIFY(m_boxes.isEmpty());
}

void TestHistoryReading::readsTheSelectedBms()
{
    auto *combo = child<QComboBox>("comboBox_ReadHistoryInfo");
    // Index 3 is BMS3 because index 0 is the BMU; choosing it must also switch the stacked widget
    // to that BMS's table.
    combo->setCurrentIndex(3);
    QCOMPARE(combo->currentText(), QStringLiteral("BMS3"));
    QCOMPARE(
        child<QStackedWidget>("stackedWidget")->currentWidget()->findChild<QTableWidget *>()->objectName(),
        QStringLiteral("tableWidget_HistoryInfo_BMS_3"));
    auto *table = child<QTableWidget>("tableWidget_HistoryInfo_BMS_3");
    auto *bmu = child<QTableWidget>("tableWidget_HistoryInfo_BMU");
    auto *events = child<QTableWidget>("tableWidget_Events");
    const int bmuRows = bmu->rowCount();
    const int cursor = m_sim->device().historyCursor(3);

    read("20");
    // Compared with 20 rather than a starting count because no earlier test reads BMS3, so its
    // table starts empty.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 20, limit(8000));
    QVERIFY(!m_requests.isEmpty());
    // The first frame sent is the page select for device 3, identical to the BMS3 row of
    // pageRequest_data in the record tests.
    QCOMPARE(m_requests.first(), hex("011005a000020400038100"
                                     "56d7"));

    const BmsPageRows expected = decodeBmsHistoryPage(m_sim->device().historyPage(3, cursor));
    QCOMPARE(tableRows(table), expected.history);
    // The simulated tower's newest records are an alarm episode.
    QVERIFY(!expected.events.isEmpty());
    // The events table holds 250 rows whatever the number of decoded events, and the decoded
    // events fill it from the top.
    QCOMPARE(events->rowCount(), 250);
    QCOMPARE(tableRows(events).mid(0, expected.events.size()), expected.events);
    QCOMPARE(bmu->rowCount(), bmuRows);
    waitForButtons();
}

void TestHistoryReading::clearEmptiesTheShownTableOnly()
{
    auto *combo = child<QComboBox>("comboBox_ReadHistoryInfo");
    combo->setCurrentIndex(3);
    auto *bms3 = child<QTableWidget>("tableWidget_HistoryInfo_BMS_3");
    auto *bmu = child<QTableWidget>("tableWidget_HistoryInfo_BMU");
    auto *events = child<QTableWidget>("tableWidget_Events");
    // Relies on readsTheSelectedBms having filled the BMS3 and events tables.
    QVERIFY(bms3->rowCount() > 0);
    QVERIFY(bmu->rowCount() > 0);
    QVERIFY(events->item(0, 0));
    const QString firstEvent = events->item(0, 2)->text();

    QTest::mouseClick(child<QPushButton>("Btn_HistoryInfo_Clear"), Qt::LeftButton);
    // Clear acts at once, with no wait, and only on the table of the page shown.
    QCOMPARE(bms3->rowCount(), 0);
    QVERIFY(bmu->rowCount() > 0);
    // The events table keeps its 250 rows and its contents, checked through the first row's third
    // cell.
    QCOMPARE(events->rowCount(), 250);
    QCOMPARE(events->item(0, 2)->text(), firstEvent);
    QVERIFY(m_requests.isEmpty());
}

void TestHistoryReading::cancelStopsBetweenPages()
{
    child<QComboBox>("comboBox_ReadHistoryInfo")->setCurrentIndex(0);
    auto *table = child<QTableWidget>("tableWidget_HistoryInfo_BMU");
    const int before = table->rowCount();

    // 60 records are three pages, and progress->maximum() shows the dialog counts pages, not
    // records.
    read("60");
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), before + 20, limit(8000));
    auto *progress = m_window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 3);
    // The user cancels while the first page is shown.
    progress->cancel();
    waitForButtons();
    // The extra wait lets a second page request, if one were sent, be recorded before the count is
    // checked.
    QTest::qWait(span(1500));
    QCOMPARE(pageRequests(0), 1);
    QCOMPARE(table->rowCount(), before + 20);
    // No pacing remains active for a later page after the cancel.
    QVERIFY(!m_window->historyExchange()->isPacing());
    // The dialog the user dismissed does not come back (it is window-modal
    // and would block the window again).
    QVERIFY(progress->wasCanceled());
    QVERIFY(!progress->isVisible());
}

void TestHistoryReading::neverReadyGivesButtonsBack()
{
    // Index 1 is BMS1; the simulator is then made never to report the page ready.
    child<QComboBox>("comboBox_ReadHistoryInfo")->setCurrentIndex(1);
    auto *table = child<QTableWidget>("tableWidget_HistoryInfo_BMS_1");
    const int before = table->rowCount();
    m_sim->device().setNeverReady(true);

    read("20");
    QVERIFY(!child<QPushButton>("Btn_HistoryInfo")->isEnabled());
    // After two seconds of unanswered polling the button is still disabled, so the exchange keeps
    // waiting at least that long.
    QTest::qWait(span(2000));
    QVERIFY(!child<QPushButton>("Btn_HistoryInfo")->isEnabled());
    // The exchange then gives the buttons back without any page having arrived.
    waitForButtons();
    QCOMPARE(table->rowCount(), before);
    // The mailbox is polled all along, every 500 ms.
    QVERIFY2(polls() >= 6, qPrintable(QString::number(polls())));

    // Once the device is ready after all, the page comes through.
    m_sim->device().setNeverReady(false);
    // No second Read click is made: the page arrives through the same exchange once readiness
    // returns, even though the buttons came back earlier.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), before + 20, limit(8000));
    QCOMPARE(pageRequests(1), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->historyExchange()->isPacing(), limit(3000));
}

// QTEST_MAIN rather than the GUI-less form, because these tests create and click widgets.
QTEST_MAIN(TestHistoryReading)
#include "tst_historyreading.moc"
