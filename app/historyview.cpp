#include "app/historyview.h"

#include "history/bmurecords.h"
#include "history/historypage.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>

namespace {
constexpr int HistoryColumns = 4;
constexpr int EventColumns = 3;

const char *const HeaderStyle = "QHeaderView::section{background:skyblue;}";
const char *const SelectionStyle = "selection-background-color:lightblue;";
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
    // Rows take the height of their contents; HistoryView::showPage fits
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

HistoryView::HistoryView(const QList<QTableWidget *> &tables, QTableWidget *events, QObject *parent)
    : QObject(parent), historyTables(tables), eventsTable(events)
{
}

bool HistoryView::showPage(const HistoryPageRows &page)
{
    if (QTableWidget *table = historyTables.value(page.device)) {
        const int first = table->rowCount();
        const int count = page.history.size();
        table->setRowCount(first + count);
        for (int k = 0; k < count; ++k) {
            const QStringList &row = page.history.at(k);
            for (int c = 0; c < HistoryColumns; ++c)
                table->setItem(first + k, c, new QTableWidgetItem(row.value(c)));
            // Only the new rows are fitted to their contents: fitting the
            // whole table on every page would make long logs slow to read.
            table->resizeRowToContents(first + k);
        }
    }
    if (eventsTable) {
        // Every page writes its events from the first row on; the table keeps
        // its fixed number of rows.
        for (int k = 0; k < page.events.size() && k < eventsTable->rowCount(); ++k) {
            const QStringList &row = page.events.at(k);
            for (int c = 0; c < EventColumns; ++c)
                eventsTable->setItem(k, c, new QTableWidgetItem(row.value(c)));
        }
    }
    return !page.history.isEmpty();
}

void HistoryView::tellNoInformation(QWidget *parent)
{
    QMessageBox box(parent);
    box.setText(tr("There is No Information!! "));
    box.exec();
}

void HistoryView::decodeBmuDetailsHv()
{
    detailText = ::decodeBmuDetailsHv(recordCode, recordBytes);
    if (!recordBytes.isEmpty())
        detailColumns.append(detailText);
}

void HistoryView::decodeBmuDetailsLv()
{
    detailText = ::decodeBmuDetailsLv(recordCode, recordBytes);
    if (!recordBytes.isEmpty())
        detailColumns.append(detailText);
}

void HistoryView::formatStatusBlockLv()
{
    detailText += ::formatStatusBlockLv(recordBytes);
}

void HistoryView::decodeBmsWords()
{
    const BmsWords words = ::decodeBmsWords(recordBytes);
    warning1Text = words.warning1;
    warning2Text = words.warning2;
    warning3Text = words.warning3;
    faultText = words.fault;
}

void HistoryView::decodeBmsDetails(BatteryFamily family)
{
    decodeBmsWords();
    detailColumns += ::decodeBmsDetails(recordCode, recordBytes, family);
}
