/*
 * Sets up the history tables and carries a log page from raw chunk replies to table rows. A
 * reading calls startReading, then appendHistoryChunk on each read step until pageComplete holds,
 * then one page decoder, then showHistoryRows; historyPageBuffer, historyRows and eventRows carry
 * the state between these calls. The detail methods decode one translated log row, reading
 * recordCode and recordBytes as the caller left them.
 */
#include "history/history.h"

#include "history/bmurecords.h"
#include "history/historypage.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>

namespace {
// Strings per row in historyRows and eventRows; showHistoryRows cuts the flat lists into rows by
// these counts.
constexpr int HistoryColumns = 4;
constexpr int EventColumns = 3;

const char *const HeaderStyle = "QHeaderView::section{background:skyblue;}";
const char *const SelectionStyle = "selection-background-color:lightblue;";
// %1 takes the bar's thickness: a height for the horizontal bar, a width for the vertical one.
const char *const ScrollBarStyle =
    "QScrollBar{background:transparent; %1}QScrollBar::handle{background:lightgray; border:2px solid "
    "transparent; "
    "border-radius:5px;}QScrollBar::handle:hover{background:gray;}QScrollBar::sub-line{background:"
    "transparent;}QScrollBar::add-line{background:transparent;}";
} // namespace

void formatHistoryTable(QTableWidget *table)
{
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnCount(HistoryColumns);
    table->setColumnWidth(0, 200);
    table->setColumnWidth(1, 50);
    table->setColumnWidth(2, 200);
    // Rows take the height of their contents; History::showHistoryRows fits
    // each row as it is added.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setHorizontalHeaderLabels({QStringLiteral("Date&Time"), QStringLiteral("Code"),
                                      QStringLiteral("Description"), QStringLiteral("Log Data")});
    QHeaderView *header = table->horizontalHeader();
    header->setStyleSheet(QString::fromLatin1(HeaderStyle));
    QFont bold = header->font();
    bold.setWeight(QFont::Bold);
    header->setFont(bold);
    table->setStyleSheet(QString::fromLatin1(SelectionStyle));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(ScrollBarStyle).arg("height:10px;"));
    table->verticalScrollBar()->setStyleSheet(QString::fromLatin1(ScrollBarStyle).arg("width: 10px;"));
}

History::History(const QList<QTableWidget *> &tables, QTableWidget *events, QObject *parent)
    : QObject(parent), historyTables(tables), eventsTable(events)
{
}

void History::startReading()
{
    historyPageBuffer.clear();
    historyRows.clear();
    eventRows.clear();
}

// historyRows is emptied here and in startReading, not in showHistoryRows, so the rows of the last
// page stay in place until the next page starts arriving.
void History::appendHistoryChunk(const QByteArray &frame, int step)
{
    historyRows.clear();
    historyPageBuffer.append(historyChunk(frame, step));
}

// A page is done only on the last read step with at least 600 bytes in hand; the decoders take
// left(PageSize), so extra bytes are ignored.
bool History::pageComplete(int step) const
{
    return step == HistoryPage::ChunksPerPage && historyPageBuffer.size() >= HistoryPage::PageSize;
}

void History::appendRows(const TextRows &rows, QStringList &flat)
{
    for (const QStringList &row : rows)
        flat += row;
}

void History::decodeBmuHistoryPage(const QString &serialNumber)
{
    appendRows(::decodeBmuHistoryPage(historyPageBuffer.left(HistoryPage::PageSize), serialNumber),
               historyRows);
}

void History::decodeBmsHistoryPage()
{
    const BmsPageRows rows = ::decodeBmsHistoryPage(historyPageBuffer.left(HistoryPage::PageSize));
    appendRows(rows.history, historyRows);
    appendRows(rows.events, eventRows);
}

void History::showHistoryRows(int deviceIndex)
{
    // value() gives nullptr for an index outside the list, so an unknown device skips the table
    // but can still raise the message below.
    QTableWidget *table = historyTables.value(deviceIndex);
    if (table) {
        const int first = table->rowCount();
        // Whole rows only: 80 strings give 20 rows, and a trailing one to three strings are left
        // out.
        const int count = historyRows.size() / HistoryColumns;
        table->setRowCount(first + count);
        for (int k = 0; k < count; ++k) {
            for (int c = 0; c < HistoryColumns; ++c)
                table->setItem(first + k, c, new QTableWidgetItem(historyRows.at(HistoryColumns * k + c)));
            // Only the new rows are fitted to their contents: fitting the
            // whole table on every page would make long logs slow to read.
            table->resizeRowToContents(first + k);
        }
    }
    if (historyRows.isEmpty()) {
        QMessageBox box;
        box.setText(tr("There is No Information!! "));
        box.exec();
    }
    // Row k is taken only while all three of its strings exist: with 7 strings, k runs 0 and 1
    // (index 5 < 7, index 8 is not) and the seventh string is dropped. Rows beyond the table's row
    // count are dropped too.
    if (eventsTable && eventRows.size() >= EventColumns) {
        // Every page writes its events from the first row on; the table keeps
        // its fixed number of rows.
        for (int k = 0; EventColumns * k + 2 < eventRows.size() && k < eventsTable->rowCount(); ++k) {
            for (int c = 0; c < EventColumns; ++c)
                eventsTable->setItem(k, c, new QTableWidgetItem(eventRows.at(EventColumns * k + c)));
        }
    }
    // Events are cleared after each show, while historyRows waits for the next appendHistoryChunk.
    eventRows.clear();
}

// detailText always takes the decoded text, but it joins detailColumns only when the row had data
// bytes, so a row without data adds no column.
void History::decodeBmuDetailsHv()
{
    detailText = ::decodeBmuDetailsHv(recordCode, recordBytes);
    if (!recordBytes.isEmpty())
        detailColumns.append(detailText);
}

void History::decodeBmuDetailsLv()
{
    detailText = ::decodeBmuDetailsLv(recordCode, recordBytes);
    if (!recordBytes.isEmpty())
        detailColumns.append(detailText);
}

// Appends instead of replacing, so the status block lands after whatever text the last detail
// decode left in detailText.
void History::formatStatusBlockLv()
{
    detailText += ::formatStatusBlockLv(recordBytes);
}

void History::decodeBmsWords()
{
    const BmsWords words = ::decodeBmsWords(recordBytes);
    warning1Text = words.warning1;
    warning2Text = words.warning2;
    warning3Text = words.warning3;
    faultText = words.fault;
}

// The warning and fault texts are set first; the detail columns are then appended to
// detailColumns, which nothing here empties, so it grows row by row until the caller clears it.
void History::decodeBmsDetails(BatteryFamily family)
{
    decodeBmsWords();
    detailColumns += ::decodeBmsDetails(recordCode, recordBytes, family);
}
