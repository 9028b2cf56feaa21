// The history view: how decoded rows reach the history and events tables,
// and the state it keeps for one translated log row.
#include "app/historyview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>
#include <QtTest>

namespace {

// Builds one three-cell event row whose first and last cells carry k, so a row's position in the
// events table shows which page and index wrote it; for k = 10 it gives "date 10", "Alarm", "x10".
QStringList eventRow(int k)
{
    return {QStringLiteral("date %1").arg(k), QStringLiteral("Alarm"), QStringLiteral("x%1").arg(k)};
}

QStringList cellTexts(QTableWidget *t, int row)
{
    QStringList texts;
    // A cell with no item reads as an empty string, so an unwritten cell compares equal to ""
    // rather than failing on a null item.
    for (int c = 0; c < t->columnCount(); ++c)
        texts << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return texts;
}

} // namespace

class TestHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void historyTableFormat();
    void rowsAppendBelow();
    void eventsStartAtTheTopAndKeepTheRest();
    void noRowsTellsTheUser();

private:
    QTableWidget *m_bmu = nullptr;
    QTableWidget *m_bms = nullptr;
    QTableWidget *m_events = nullptr;
    HistoryView *m_history = nullptr;
};

void TestHistoryView::init()
{
    m_bmu = new QTableWidget;
    m_bms = new QTableWidget;
    formatHistoryTable(m_bmu);
    formatHistoryTable(m_bms);
    // The events table is made with a fixed 250 rows and 3 columns, which the overflow check later
    // relies on.
    m_events = new QTableWidget(250, 3);
    // The list order maps a page's device number to a table: device 0 writes to m_bmu and device 1
    // to m_bms.
    m_history = new HistoryView({m_bmu, m_bms}, m_events);
}

void TestHistoryView::cleanup()
{
    // The view goes first, so none of the tables it was handed is deleted while it still exists.
    delete m_history;
    delete m_bmu;
    delete m_bms;
    delete m_events;
}

void TestHistoryView::historyTableFormat()
{
    QCOMPARE(m_bmu->columnCount(), 4);
    QStringList labels;
    for (int c = 0; c < 4; ++c)
        labels << m_bmu->horizontalHeaderItem(c)->text();
    QCOMPARE(labels, (QStringList{"Date&Time", "Code", "Description", "Log Data"}));
    QCOMPARE(m_bmu->columnWidth(0), 200);
    QCOMPARE(m_bmu->columnWidth(1), 50);
    QCOMPARE(m_bmu->columnWidth(2), 200);
    QVERIFY(m_bmu->horizontalHeader()->stretchLastSection());
    QCOMPARE(m_bmu->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(m_bmu->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(m_bmu->horizontalHeader()->font().bold());
}

namespace {
HistoryPageRows pageOf(int device, const TextRows &history, const TextRows &events = {})
{
    HistoryPageRows page;
    page.device = device;
    page.history = history;
    page.events = events;
    return page;
}

TextRows eventRows(int first, int count)
{
    TextRows rows;
    for (int k = first; k < first + count; ++k)
        rows.append(eventRow(k));
    return rows;
}
} // namespace

void TestHistoryView::rowsAppendBelow()
{
    QVERIFY(m_history->showPage(
        pageOf(1, {{"d1", "01", "Power OFF", "00 "}, {"d2", "02", "Events record", "ff "}})));
    QVERIFY(m_history->showPage(pageOf(1, {{"d3", "04", "Start Charging", "01 "}})));
    // Two pages of two and one rows add up to 3 rows, with the second page placed after the first.
    QCOMPARE(m_bms->rowCount(), 3);
    QCOMPARE(cellTexts(m_bms, 0), (QStringList{"d1", "01", "Power OFF", "00 "}));
    QCOMPARE(cellTexts(m_bms, 2), (QStringList{"d3", "04", "Start Charging", "01 "}));
    // Device 1 pages leave the device 0 table untouched.
    QCOMPARE(m_bmu->rowCount(), 0);
    // Each row takes the height of its contents.
    m_history->showPage(pageOf(1, {{"d4", "05", "two\nlines", ""}}));
    // The multi-line description makes row 3 taller than the single-line row 2.
    QVERIFY(m_bms->rowHeight(3) > m_bms->rowHeight(2));
}

void TestHistoryView::eventsStartAtTheTopAndKeepTheRest()
{
    const TextRows one = {{"d", "02", "Events record", ""}};
    m_history->showPage(pageOf(1, one, eventRows(0, 3)));

    // A second page with one event row overwrites the first row only.
    m_history->showPage(pageOf(1, one, eventRows(10, 1)));
    QCOMPARE(cellTexts(m_events, 0), eventRow(10));
    // Rows 1 and 2 still hold eventRows(0, 3) from the first page, because the shorter second page
    // writes from row 0 and clears nothing.
    QCOMPARE(cellTexts(m_events, 1), eventRow(1));
    QCOMPARE(cellTexts(m_events, 2), eventRow(2));

    // More than 250 event rows: the table keeps its 250 rows.
    m_history->showPage(pageOf(1, one, eventRows(0, 260)));
    QCOMPARE(m_events->rowCount(), 250);
    // Of rows 0..259, only the first 250 fit, so the last kept row is 249.
    QCOMPARE(cellTexts(m_events, 249), eventRow(249));
}

void TestHistoryView::noRowsTellsTheUser()
{
    QStringList seen;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            box->done(0);
        }
    });
    // The message box's exec blocks this test, so the timer, polling every 20 ms inside that modal
    // loop, records the box's title and text and closes it.
    closer.start(20);
    // A page without rows still writes its events; the caller tells the user.
    QVERIFY(!m_history->showPage(pageOf(0, {}, eventRows(7, 1))));
    QCOMPARE(m_bmu->rowCount(), 0);
    QCOMPARE(cellTexts(m_events, 0), eventRow(7));
    // A null parent still shows the box; the title is empty, which gives the leading "|" in the
    // expected text.
    HistoryView::tellNoInformation(nullptr);
    QCOMPARE(seen, QStringList{"|There is No Information!! "});
}

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
